// Following the newest logs, pausing the tab's store while the user reads
// older ones, and telling the backend which entries are on screen.

import { log } from "../logger";
import type { LogViewHandle } from "../log-view-handle";
import type { ActiveState } from "./active-state";

export interface ScrollReports {
    /** The ids of the items in view, once the scrolling has come to rest. */
    viewportIds(ids: Set<string>): void;
    pauseChanged(paused: boolean): void;
}

/** How recent a wheel movement must be for a scroll away from the bottom to count as the user's. */
export const USER_SCROLL_INTENT_MS = 1000;
export const SCROLL_SETTLE_MS = 500;
export const PROGRAMMATIC_SCROLL_MS = 300;

export class ScrollController {
    private viewer: LogViewHandle | null = null;

    constructor(
        private readonly active: ActiveState,
        private readonly reports: ScrollReports,
        private readonly now: () => number = () => Date.now(),
    ) {}

    setViewer(handle: LogViewHandle | null): void {
        this.viewer = handle;
    }

    get handle(): LogViewHandle | null {
        return this.viewer;
    }

    private state(): ReturnType<ActiveState> {
        const state = this.active();
        if (!state) log.warn("[ScrollController] No active state!");
        return state;
    }

    handleScroll(): void {
        const state = this.state();
        if (!state) return;
        if (this.viewer) state.savedScrollTop = this.viewer.getScrollTop();
        if (state.isProgrammaticScroll) return;
        if (state.scrollTimeout !== null) clearTimeout(state.scrollTimeout);
        state.isUserScrolling = true;
        const atBottom = this.viewer ? this.viewer.isAtBottom() : true;
        if (atBottom) {
            if (state.isPaused) {
                state.isPaused = false;
                this.reports.pauseChanged(false);
            }
            if (!state.autoScroll) {
                state.autoScroll = true;
                state.focusedLogIndex = -1;
            }
        } else {
            if (!state.isPaused) {
                state.isPaused = true;
                this.reports.pauseChanged(true);
            }
            // The list moving by itself pauses the store but keeps following.
            if (state.autoScroll && this.now() - state.lastUserScrollIntentAt < USER_SCROLL_INTENT_MS)
                state.autoScroll = false;
        }
        state.scrollTimeout = setTimeout(() => {
            state.scrollTimeout = null;
            state.isUserScrolling = false;
            this.updateViewportLogIds();
        }, SCROLL_SETTLE_MS);
    }

    updateViewportLogIds(): void {
        const state = this.state();
        if (!state || !this.viewer) return;
        const { start, end } = this.viewer.getVisibleRange();
        const ids = new Set<string>();
        const items = state.logs;
        for (let i = Math.max(0, start); i <= end && i < items.length; i++) {
            const id = items[i]?.id;
            if (id) ids.add(id);
        }
        this.reports.viewportIds(ids);
    }

    scrollToBottom(): void {
        const state = this.state();
        if (!state) return;
        state.isProgrammaticScroll = true;
        const viewer = this.viewer;
        if (!viewer) {
            state.isProgrammaticScroll = false;
            return;
        }
        requestAnimationFrame(() => {
            viewer.scrollToBottom();
            setTimeout(() => (state.isProgrammaticScroll = false), PROGRAMMATIC_SCROLL_MS);
        });
    }

    toggleAutoScroll(): void {
        const state = this.state();
        if (state) state.autoScroll = !state.autoScroll;
    }
    enableAutoScroll(): void {
        const state = this.state();
        if (state) state.autoScroll = true;
    }
    disableAutoScroll(): void {
        const state = this.state();
        if (state) state.autoScroll = false;
    }
    markUserScrollIntent(): void {
        const state = this.active();
        if (state) state.lastUserScrollIntentAt = this.now();
    }
    isAutoScrollEnabled(): boolean {
        return this.active()?.autoScroll ?? true;
    }
}
