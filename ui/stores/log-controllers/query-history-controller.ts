// The active tab's query history.

import { errorText } from "../backend";
import { log } from "../logger";
import { QUERY_HISTORY_SIZE } from "../tab-log-state.svelte";
import { toast } from "../toast";
import type { ActiveState } from "./active-state";

export class QueryHistoryController {
    constructor(
        private readonly active: ActiveState,
        private readonly saveUiSnapshot: () => void,
    ) {}

    private state() {
        const state = this.active();
        if (!state) log.error("[QueryHistoryController] No active state!");
        return state;
    }

    addQueryToHistory(text: string): void {
        const state = this.state();
        if (!state) return;
        const query = text.trim();
        if (query === "") return;
        state.addQueryToHistory(query);
        this.saveUiSnapshot();
    }

    clearQueryHistory(): void {
        const state = this.state();
        if (!state) return;
        state.clearQueryHistory();
        this.saveUiSnapshot();
        try {
            toast.info("Query history cleared");
        } catch (error) {
            log.error(`[QueryHistoryController] Failed to show toast: ${errorText(error)}`);
        }
    }

    getQueryHistory(): string[] {
        return this.active()?.queryHistory ?? [];
    }

    getHistorySize(): number {
        return this.active()?.historySize ?? QUERY_HISTORY_SIZE;
    }
}
