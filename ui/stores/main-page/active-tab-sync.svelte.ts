// Keeps the backend's view of the active tab in step with the page: its query
// and include filters, and the viewport guard (the ids in view and whether
// its store is paused).

import { errorText, invoke } from "../backend";
import { log } from "../logger";
import { QuerySync } from "../query-sync";
import { filterParams, type TabState, type TabStateManager } from "../tab-log-state.svelte";
import type { TabsStore } from "../tabs.svelte";

export class ActiveTabSync {
    /** Shown by the query bar as a spinner while a sync runs. */
    isFiltering = $state(false);
    /** The log ids last sent as the active tab's viewport guard. */
    viewportGuardIds: string[] = [];
    private readonly querySync = new QuerySync((on) => (this.isFiltering = on));

    constructor(
        private readonly tabs: TabsStore,
        private readonly manager: TabStateManager,
    ) {}

    private get active(): TabState | null {
        return this.manager.activeState;
    }

    /** Syncs the active tab's query at once or 200 ms after the last request. */
    requestQuerySync(immediate: boolean): void {
        const tabId = this.tabs.activeTabId;
        const state = this.active;
        if (!tabId || !state) return;
        const args = [tabId, state.searchTerm, filterParams(state.fieldFilters)] as const;
        if (immediate) void this.querySync.sync(...args);
        else this.querySync.later(...args);
    }

    /** The active (or given) tab's viewport guard: the ids in view and whether its store is paused. */
    sendViewportGuard(ids?: string[], paused?: boolean, tabId?: string): void {
        const state = tabId ? this.manager.states.get(tabId) : this.active;
        if (!state) return;
        if (ids) this.viewportGuardIds = ids;
        invoke("set_tab_viewport_guard", {
            tabId: state.tabId,
            logIds: ids ?? this.viewportGuardIds,
            paused: paused ?? state.isPaused,
        }).catch((error) => log.error(`[Scroll] Failed to update viewport guard: ${errorText(error)}`));
    }

    stop(): void {
        this.querySync.cancel();
    }
}
