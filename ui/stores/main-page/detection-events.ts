// The backend's format detection as the main page meets it: a status change
// per tab of the window (kept by the auto-detection store until the tab
// closes), a tab with enough samples to detect (once per cycle: the backend
// reports every new sample from the tenth on), and a finished detection,
// whose pipeline goes to the tab's record and whose outcome is a toast.

import { autoDetect } from "../auto-detect.svelte";
import { errorText } from "../backend";
import { listPipelines } from "../definitions";
import type { EventMap, Subscribe } from "../events";
import { log } from "../logger";
import type { TabsStore } from "../tabs.svelte";
import { toast } from "../toast";

export class DetectionEvents {
    private readonly detection = autoDetect;

    constructor(private readonly tabs: TabsStore) {}

    subscribe(subscribe: Subscribe): void {
        // A late report of a tab closed meanwhile would be kept for good.
        const known = (tabId: string) => this.tabs.getTab(tabId) !== null;
        subscribe("auto-detect-status-changed", ({ payload }) => {
            if (known(payload.tabId)) this.detection.handleStatusChanged(payload);
        });
        subscribe("auto-detect-ready", ({ payload }) => {
            if (known(payload.tabId)) this.onReady(payload);
        });
        subscribe("auto-detect-completed", ({ payload }) => void this.onCompleted(payload));
    }

    /** The window's tabs now: what is kept for the others goes. */
    keepTabs(tabIds: ReadonlySet<string>): void {
        this.detection.keepOnly(tabIds);
    }

    private onReady(payload: EventMap["auto-detect-ready"]): void {
        log.info(`[AutoDetect] Ready to trigger for tab ${payload.tabId} (${payload.sampleCount} samples)`);
        this.detection
            .triggerOnReady(payload.tabId)
            ?.catch((error) => log.error(`[AutoDetect] Auto-trigger failed: ${errorText(error)}`));
    }

    private async onCompleted(payload: EventMap["auto-detect-completed"]): Promise<void> {
        const result = this.detection.handleCompleted(payload);
        if (result.success && result.pipelineId) {
            try {
                const pipelines = await listPipelines();
                const found = pipelines.find((p) => p.id === result.pipelineId);
                if (found) {
                    this.tabs.updateTab(payload.tabId, {
                        pipelineId: found.id,
                        pipeline: {
                            id: found.id,
                            name: found.name,
                            steps: found.steps.map((s) => ({ ...s })),
                            multilineRule: found.multilineRule ? { ...found.multilineRule } : null,
                        },
                    });
                    log.info(`[AutoDetect] Synced pipeline '${found.name}' to tab ${payload.tabId}`);
                }
            } catch (error) {
                log.error(`[AutoDetect] Failed to sync the detected pipeline: ${errorText(error)}`);
            }
        }
        const name = result.processorName ?? "Unknown";
        if (!result.success) toast.error(`Format detection failed: ${result.error ?? "Unknown error"}`);
        else if (typeof result.matchRate === "number" && result.matchRate < 100)
            toast.warning(`Format detected: ${name} (${result.matchRate}% match - some logs may not parse)`);
        else toast.success(`Format detected: ${name}`);
    }
}
