// The steps that run when another tab becomes active: its query reaches the
// backend at once, its viewport guard starts empty, and its scroll position
// comes back once the log view is ready.

import type { LogViewHandle } from "../log-view-handle";
import type { TabStateManager } from "../tab-log-state.svelte";
import type { TabsStore } from "../tabs.svelte";
import type { ActiveTabSync } from "./active-tab-sync.svelte";

const SCROLL_RESTORE_DELAY_MS = 30;
const SCROLL_RESTORE_RETRIES = 10;

export class TabSwitch {
    /** The tab for which the switch steps last ran. */
    lastActiveTabId: string | null = null;
    private scrollRestore: ReturnType<typeof setTimeout> | null = null;

    constructor(
        private readonly tabs: TabsStore,
        private readonly manager: TabStateManager,
        private readonly sync: ActiveTabSync,
        private readonly view: () => LogViewHandle | null,
    ) {}

    /** Runs the switch steps when the active tab is another than the last one. */
    follow(tabId: string | null): void {
        if (tabId && tabId !== this.lastActiveTabId) this.switched(tabId);
    }

    private switched(tabId: string): void {
        this.lastActiveTabId = tabId;
        this.sync.viewportGuardIds = [];
        const state = this.manager.getState(tabId);
        if (state) {
            this.sync.requestQuerySync(true);
            this.sync.sendViewportGuard([], state.isPaused, tabId);
        }
        this.cancel();
        let attempts = 0;
        const restore = () => {
            this.scrollRestore = null;
            if (this.tabs.activeTabId !== tabId) return;
            const view = this.view();
            const current = this.manager.states.get(tabId);
            if (!view || !view.isReady()) {
                if (attempts++ < SCROLL_RESTORE_RETRIES)
                    this.scrollRestore = setTimeout(restore, SCROLL_RESTORE_DELAY_MS);
                return;
            }
            if (!current) return;
            if (!current.autoScroll && current.savedScrollTop > 0) view.setScrollTop(current.savedScrollTop);
            else if (current.autoScroll) view.scrollToBottom();
        };
        this.scrollRestore = setTimeout(restore, SCROLL_RESTORE_DELAY_MS);
    }

    cancel(): void {
        if (this.scrollRestore !== null) clearTimeout(this.scrollRestore);
        this.scrollRestore = null;
    }
}
