// The pipeline editor window: it edits the pipeline of the tab named in its
// address, gives every change to the tab at once and tells the other windows.

import { emit, errorText } from "./backend";
import { buildDefaultLogPipeline, setTabPipeline } from "./definitions";
import { llmSettings } from "./llm-settings.svelte";
import { log } from "./logger";
import { processorsStore } from "./processors.svelte";
import { tabsStore } from "./tabs.svelte";
import type { LogPipeline } from "./types";

export class PipelineEditorPage {
    loading = $state(true);
    error = $state<string | null>(null);
    pipeline = $state.raw<LogPipeline | null>(null);
    showProcessorManager = $state(false);
    tabId: string | null = null;

    async open(tabId: string | null): Promise<void> {
        this.tabId = tabId;
        llmSettings.loadFromPersistence();
        await llmSettings.loadApiKeyForProvider(llmSettings.provider);
        await processorsStore.refresh();
        await tabsStore.initialize();
        if (!tabId) {
            this.error = "No tab ID provided";
        } else {
            const tab = tabsStore.getTab(tabId);
            if (!tab) this.error = `Tab not found: ${tabId}`;
            else
                this.pipeline = tab.pipeline
                    ? structuredClone($state.snapshot(tab.pipeline))
                    : buildDefaultLogPipeline();
        }
        this.loading = false;
    }

    /** Keeps the edit, gives it to the tab and, once the tab has it, tells every window. */
    async apply(pipeline: LogPipeline): Promise<void> {
        this.pipeline = pipeline;
        const tabId = this.tabId;
        if (!tabId) return;
        try {
            await setTabPipeline(tabId, pipeline);
        } catch (error) {
            log.error(`[PipelineEditor] Failed to set tab pipeline: ${errorText(error)}`);
            return;
        }
        emit("pipeline-updated", { tabId, pipeline }).catch((error) =>
            log.error(`[PipelineEditor] Failed to announce the pipeline: ${errorText(error)}`),
        );
    }

    openProcessorManager(): void {
        this.showProcessorManager = true;
    }

    /** A processor was chosen in the manager: back to the editor, with the new processors offered. */
    processorChosen(): void {
        this.showProcessorManager = false;
        void processorsStore.refresh();
    }
}
