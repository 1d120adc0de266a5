// What the main page does to the active tab's list: clearing it, the focused
// entry, the query text and its history, following the newest entries, the
// view mode and an entry's expansion. Without an active tab nothing happens.

import { errorText, invoke } from "../backend";
import type { ActiveState } from "../log-controllers/active-state";
import type { LogViewHandle } from "../log-view-handle";
import { log } from "../logger";
import type { ViewMode } from "../tab-record";
import { toast } from "../toast";

export interface LogActionsPage {
    active: ActiveState;
    updateTabStats(tabId: string): void;
    saveUiSnapshot(): void;
    view(): LogViewHandle | null;
    /** The user moved the focus or the view to an entry: the view stops following. */
    userMovesView(): void;
}

export class LogActions {
    constructor(private readonly page: LogActionsPage) {}

    async clearLogs(): Promise<void> {
        const state = this.page.active();
        if (!state) return;
        try {
            await invoke("clear_tab_logs", { tabId: state.tabId, keepPinned: true });
        } catch (error) {
            log.error(`Failed to clear logs: ${errorText(error)}`);
            toast.error("Failed to clear logs");
            return;
        }
        state.clearLogs(true);
        state.clearFieldFilters();
        state.autoScroll = true;
        state.focusedLogIndex = -1;
        this.page.updateTabStats(state.tabId);
        toast.info("Tab logs cleared (kept pinned)");
    }

    toggleExpand(id: string): void {
        this.page.active()?.toggleExpand(id);
    }

    /** The user focuses an entry (a key, a click on its row): the view stops following, so the entry stays. */
    setFocusedIndex(index: number): void {
        const state = this.page.active();
        if (!state) return;
        if (index >= 0) this.page.userMovesView();
        state.focusedLogIndex = index;
    }

    setSearchText(text: string): void {
        const state = this.page.active();
        if (state) state.searchTerm = text;
    }

    deleteHistoryItem(text: string): void {
        const state = this.page.active();
        if (!state) return;
        const index = state.queryHistory.indexOf(text);
        if (index < 0) return;
        state.queryHistory = state.queryHistory.filter((_, i) => i !== index);
        this.page.saveUiSnapshot();
    }

    resumeAutoScroll(): void {
        const state = this.page.active();
        if (!state) return;
        state.autoScroll = true;
        state.focusedLogIndex = -1;
        requestAnimationFrame(() => this.page.view()?.scrollToBottom());
    }

    setViewMode(mode: ViewMode): void {
        this.page.active()?.setViewMode(mode);
    }

    toggleViewMode(): void {
        this.page.active()?.toggleViewMode();
    }
}
