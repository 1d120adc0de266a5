// The backend's and the other windows' events the main page follows: a tab's
// new window of entries, a changed pipeline, and a request for the active tab.

import { emit } from "../backend";
import type { EventMap, Subscribe } from "../events";
import { log } from "../logger";
import type { TabStateManager } from "../tab-log-state.svelte";
import type { TabsStore } from "../tabs.svelte";
import type { LogPipeline } from "../types";

export function subscribeBackendEvents(subscribe: Subscribe, tabs: TabsStore, manager: TabStateManager): void {
    subscribe("tab-window-updated", ({ payload }) => manager.applyWindowSnapshot(payload));
    subscribe("pipeline-updated", ({ payload }) => onPipelineUpdated(tabs, payload.pipeline));
    subscribe("request-active-tab", () => {
        const tabId = tabs.activeTabId;
        if (tabId && tabs.activeTab) emit("active-tab-changed", { tabId }).catch(() => {});
    });
}

function onPipelineUpdated(tabs: TabsStore, pipeline: EventMap["pipeline-updated"]["pipeline"]): void {
    if (!pipeline?.id) return;
    log.info(`[Pipeline] Updated: ${pipeline.name}, reparsing affected tabs...`);
    const record: LogPipeline = {
        id: pipeline.id,
        name: pipeline.name,
        steps: pipeline.steps,
        multilineRule: pipeline.multilineRule ?? null,
    };
    void tabs.updatePipelineAndReparse(pipeline.id, record);
}
