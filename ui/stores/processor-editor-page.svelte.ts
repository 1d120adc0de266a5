// The processor editor window: what it loads before the editor shows, and
// what follows a save or a cancel.

import { appleIntelligence } from "./apple-intelligence.svelte";
import { emit, errorText } from "./backend";
import { closeCurrentWindow } from "./current-window";
import { llmSettings } from "./llm-settings.svelte";
import { log } from "./logger";
import { processorsStore } from "./processors.svelte";
import type { LogProcessor } from "./types";

export class ProcessorEditorPage {
    loading = $state(true);
    processor = $state.raw<LogProcessor | null>(null);
    error = $state<string | null>(null);

    /** Loads the LLM settings and the processors, then finds the processor named by `id`. */
    async open(id: string | null): Promise<void> {
        llmSettings.loadFromPersistence();
        await llmSettings.loadApiKeyForProvider(llmSettings.provider);
        void appleIntelligence.checkAvailability();
        await processorsStore.refresh();
        if (id) {
            const found = processorsStore.getProcessor(id);
            if (found) this.processor = found;
            else this.error = `Processor not found: ${id}`;
        }
        this.loading = false;
    }

    /** A new processor was created: tell every window, then close this one. */
    async created(processor: LogProcessor): Promise<void> {
        try {
            await emit("processor-updated", { processor });
        } catch (error) {
            log.error(`[ProcessorEditor] Failed to announce the processor: ${errorText(error)}`);
        }
        closeCurrentWindow();
    }

    cancel(): void {
        closeCurrentWindow();
    }
}
