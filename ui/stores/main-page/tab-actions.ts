// The main page's actions on its tabs: the next, previous or n-th tab, the
// close question for the active tab, its settings, and the view settings kept
// with a tab closed from the tab bar.

import type { ModalState } from "../modal-state.svelte";
import type { TabStateManager } from "../tab-log-state.svelte";
import type { TabViewState } from "../tab-record";
import type { TabsStore } from "../tabs.svelte";

export class TabActions {
    constructor(
        private readonly tabs: TabsStore,
        private readonly manager: TabStateManager,
        private readonly modals: ModalState,
    ) {}

    /** The close-tab confirmation for the active tab, when it is not the only one. */
    requestCloseActiveTab(): void {
        const tab = this.tabs.activeTab;
        if (!tab || this.tabs.tabs.length < 2) return;
        this.modals.openCloseTabConfirm(tab.id, this.tabs.getTab(tab.id)?.stats?.logCount ?? 0);
    }

    async confirmCloseTab(): Promise<void> {
        const id = this.modals.closeTabConfirmId;
        this.modals.closeCloseTabConfirm();
        if (id) await this.tabs.deleteTab(id);
    }

    openActiveTabSettings(): void {
        const id = this.tabs.activeTabId;
        if (id && this.tabs.activeTab) this.modals.openTabSettings(id);
    }

    switchRelative(step: 1 | -1): void {
        const tabs = this.tabs.tabs;
        if (tabs.length < 2) return;
        const index = tabs.findIndex((t) => t.id === this.tabs.activeTabId);
        const next = tabs[(index + step + tabs.length) % tabs.length];
        this.tabs.switchTab(next.id);
    }

    switchToNumber(n: number): void {
        const tab = this.tabs.tabs[n - 1];
        if (Number.isInteger(n) && tab) this.tabs.switchTab(tab.id);
    }

    /** The view settings kept with a tab closed from the tab bar. */
    viewStateOf(tabId: string): TabViewState | undefined {
        const s = this.manager.states.get(tabId);
        if (!s) return undefined;
        return {
            visibleFields: [...s.visibleFields],
            fieldOrder: [...s.fieldOrder],
            fieldColors: [...s.fieldColors],
            fieldAliases: { ...s.fieldAliases },
            queryHistory: [...s.queryHistory],
            knownFields: [...s.knownFields],
            favoriteFields: [...s.favoriteFields],
            hiddenFields: [...s.hiddenFields],
        };
    }
}
