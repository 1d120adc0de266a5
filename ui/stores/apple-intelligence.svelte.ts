// Whether an on-device assistant can write grok patterns. This program's
// backend always answers that it cannot, so the cloud LLM is used; the
// store keeps the question and its answer in one place.

import { errorText, invoke } from "./backend";
import { log } from "./logger";

export const APPLE_INTELLIGENCE_PREFERRED_KEY = "apple-intelligence-preferred";

export class AppleIntelligenceStore {
    available = $state(false);
    reason = $state<string | null>(null);
    checked = $state(false);
    preferred = $state(true);
    shouldUse = $derived(this.available && this.preferred);

    private check: Promise<boolean> | null = null;

    /** Asks once per window; later calls answer what the first learned. */
    checkAvailability(): Promise<boolean> {
        this.check ??= this.ask();
        return this.check;
    }

    private async ask(): Promise<boolean> {
        try {
            const answer = await invoke<{ available: boolean; reason?: string | null }>(
                "check_apple_intelligence_available",
            );
            this.available = answer.available === true;
            this.reason = answer.reason ?? null;
            this.checked = true;
            try {
                const stored = globalThis.localStorage?.getItem(APPLE_INTELLIGENCE_PREFERRED_KEY);
                if (stored === "true" || stored === "false") this.preferred = stored === "true";
            } catch {
                // no browser storage: the default preference stays
            }
        } catch (error) {
            log.error(`Failed to check Apple Intelligence: ${errorText(error)}`);
            this.available = false;
            this.reason = "Failed to check availability";
            this.checked = true;
        }
        return this.available;
    }

    async inferGrokPattern(samples: string[]): Promise<{ pattern?: string | null; [key: string]: unknown }> {
        if (!this.available) throw new Error("Apple Intelligence is not available");
        return invoke("infer_grok_pattern_ai", { logSamples: samples, context: null });
    }
}

export const appleIntelligence = new AppleIntelligenceStore();
