// Following the newest logs, pausing the tab's store while the user reads
// older ones, and telling the backend which entries are on screen. A user's
// scroll always wins: the view marks the scrolls it makes itself, and every
// other scroll that follows the user's input stops following, at any rate of
// traffic.

import { log } from "../logger";
import type { LogViewHandle } from "../log-view-handle";
import type { ActiveState } from "./active-state";

export interface ScrollReports {
    /** The ids of the items in view, once the scrolling has come to rest. */
    viewportIds(ids: Set<string>): void;
    pauseChanged(paused: boolean): void;
}

/** A person's input that may scroll the list. */
export type ScrollInput = "wheel-up" | "wheel-down" | "touch" | "key" | "scrollbar";

/** How recent a user's input must be for a scroll away from the bottom to count as the user's. */
export const USER_SCROLL_INTENT_MS = 1000;
export const SCROLL_SETTLE_MS = 500;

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

    /** The view's scroll event; `own` when the view made the scroll itself (following, keeping the place). */
    handleScroll(own = false): void {
        const state = this.state();
        if (!state) return;
        const before = state.savedScrollTop;
        if (this.viewer) state.savedScrollTop = this.viewer.getScrollTop();
        const atBottom = this.viewer ? this.viewer.isAtBottom() : true;
        // The view's own scrolls only say whether it is away from the bottom.
        if (own) {
            this.setPaused(state, !atBottom);
            return;
        }
        if (state.scrollTimeout !== null) clearTimeout(state.scrollTimeout);
        state.isUserScrolling = true;
        this.setPaused(state, !atBottom);
        // One notch of the wheel up stays within the bottom's margin: moving up is never a return to the bottom.
        const movedUp = state.savedScrollTop < before;
        if (atBottom && !movedUp) {
            if (!state.autoScroll) {
                state.autoScroll = true;
                state.focusedLogIndex = -1;
            }
        } else if (state.autoScroll && this.now() - state.lastUserScrollIntentAt < USER_SCROLL_INTENT_MS) {
            // The list moving by itself (content that shrank) pauses the store but keeps following.
            state.autoScroll = false;
        }
        state.scrollTimeout = setTimeout(() => {
            state.scrollTimeout = null;
            state.isUserScrolling = false;
            this.updateViewportLogIds();
        }, SCROLL_SETTLE_MS);
    }

    private setPaused(state: NonNullable<ReturnType<ActiveState>>, paused: boolean): void {
        if (state.isPaused === paused) return;
        state.isPaused = paused;
        this.reports.pauseChanged(paused);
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

    /** The newest entry in view at the next frame: the view's own scroll. */
    scrollToBottom(): void {
        const state = this.state();
        const viewer = this.viewer;
        if (!state || !viewer) return;
        requestAnimationFrame(() => viewer.scrollToBottom());
    }

    /**
     * A person's input over the list. Its time makes the scrolls that follow
     * it the user's; a wheel turned up, or a press on the scrollbar, stops
     * following at once, before the next window can take the list back down.
     */
    userInput(kind: ScrollInput): void {
        const state = this.active();
        if (!state) return;
        this.markUserScrollIntent();
        if ((kind === "wheel-up" || kind === "scrollbar") && state.autoScroll && !(this.viewer?.getScrollTop() === 0))
            state.autoScroll = false;
    }

    /** The user moves the focus or the view to an entry (a key, a click on a row, a jump): following stops. */
    userMovesView(): void {
        const state = this.active();
        if (!state) return;
        state.lastUserScrollIntentAt = this.now();
        state.autoScroll = false;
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
