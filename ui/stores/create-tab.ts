// Creating a tab from the new-tab form: the tab itself (the only step whose
// failure stops the flow), then its pipeline, its sources, the current
// content of chosen files and, without a pipeline, format detection.

import { errorText, invoke } from "./backend";
import { log } from "./logger";
import { tabsStore } from "./tabs.svelte";
import { toLogSourceType, type TabRecord, type TabSourceConfig } from "./tab-record";
import type { LogPipeline } from "./types";

export interface NewTabForm {
    name: string;
    sources: TabSourceConfig[];
    maxLogs: number;
    pipeline: LogPipeline | null;
    pipelineId: string | null;
}

export async function createTabFromForm(
    form: NewTabForm,
    triggerAutoDetect?: (tabId: string) => Promise<unknown>,
): Promise<TabRecord> {
    const name = form.name.trim();
    const tab = await tabsStore.createTab(name === "" ? undefined : name, form.sources, form.maxLogs);
    tabsStore.updateTab(tab.id, { pipeline: form.pipeline ?? undefined, pipelineId: form.pipelineId ?? undefined });
    if (form.pipeline) {
        try {
            await invoke("set_tab_pipeline", { tabId: tab.id, pipeline: form.pipeline });
        } catch (error) {
            log.error(`[NewTabDialog] Failed to set pipeline: ${errorText(error)}`);
        }
    }
    const imports: string[] = [];
    for (const source of form.sources) {
        if (!source.enabled) continue;
        const sourceType = toLogSourceType(source);
        if (!sourceType) continue;
        if (sourceType.type === "file" && sourceType.load_existing) imports.push(sourceType.path);
        try {
            await invoke("add_tab_source", { tabId: tab.id, sourceType });
        } catch (error) {
            log.error(`[NewTabDialog] Failed to add source: ${errorText(error)}`);
        }
    }
    let total = 0;
    for (const path of imports) {
        try {
            const n = await invoke<number>("import_file_content", { tabId: tab.id, path });
            total += n;
            log.info(`[NewTabDialog] Imported ${n} lines from ${path}`);
        } catch (error) {
            log.error(`[NewTabDialog] Failed to import file content: ${errorText(error)}`);
        }
    }
    if (!form.pipeline && total > 0 && triggerAutoDetect) {
        log.info(`[NewTabDialog] Triggering auto-detect for tab ${tab.id}`);
        try {
            await triggerAutoDetect(tab.id);
        } catch (error) {
            log.error(`[NewTabDialog] Auto-detect failed: ${errorText(error)}`);
        }
    }
    return tabsStore.getTab(tab.id) ?? tab;
}
