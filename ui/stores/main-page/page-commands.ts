// What the main window's keys and its application menu do on the page.

import type { MENU_EVENTS, EventMap } from "../events";
import type { KeyItem, KeyboardContext } from "../keyboard-manager";
import type { MainPage } from "../main-page.svelte";

export type MenuHandlers = { [K in (typeof MENU_EVENTS)[number]]: (payload: EventMap[K]) => void };

export function keyboardContext(page: MainPage): KeyboardContext {
    const active = () => page.active;
    return {
        hasActiveTab: () => active() !== null,
        items: () => page.view.logs as unknown as readonly KeyItem[],
        focusedIndex: () => page.view.focusedLogIndex,
        setFocusedIndex: (index) => page.logs.setFocusedIndex(index),
        vimMode: () => true,
        toggleKeyboardHelp: () => page.modals.toggleKeyboardHelp(),
        scrollContainer: () => page.scroll.handle?.scrollElement?.() ?? document.querySelector("main"),
        actions: {
            openSettings: () => page.modals.openSettings(),
            clearLog: () => void page.logs.clearLogs(),
            scrollToLog: (index) => {
                if (index >= 0) page.scroll.handle?.scrollToIndex(index);
            },
            togglePinLog: (id) => void page.pins.togglePinLog(id),
            switchToTab: (index) => page.tabActions.switchToNumber(index + 1),
            newTab: () => page.modals.openNewTabDialog(),
            closeTab: () => page.tabActions.requestCloseActiveTab(),
            nextTab: () => page.tabActions.switchRelative(1),
            prevTab: () => page.tabActions.switchRelative(-1),
            toggleAutoScroll: () => page.scroll.toggleAutoScroll(),
            toggleSidebar: () => page.sidebar.toggle(),
            toggleViewMode: () => page.logs.toggleViewMode(),
            openTabSettings: () => page.tabActions.openActiveTabSettings(),
            saveQuery: () => page.queryBar?.openSaveQueryDialog?.(),
            openSavedQueries: () => page.queryBar?.openSavedQueriesModal?.(),
            openHistory: () => page.queryBar?.openHistoryModal?.(),
            expandLog: (id) => active()?.expand(id),
            collapseLog: (id) => active()?.collapse(id),
            toggleExpandLog: (id) => active()?.toggleExpand(id),
            addMarkerAbove: (id) => void page.markers.addMarkerAbove(id),
            getFirstVisibleIndex: () => Math.max(0, page.scroll.handle?.getVisibleRange().start ?? 0),
            isPinOrMarker: (id) => {
                const state = active();
                return !!state && (state.pinnedLogs.has(id) || state.isMarker(id));
            },
            focusSearch: () => page.queryBar?.focus(),
        },
    };
}

export function menuHandlers(page: MainPage): MenuHandlers {
    return {
        "menu-settings": () => page.modals.openSettings(),
        "menu-clear-logs": () => void page.logs.clearLogs(),
        "menu-toggle-autoscroll": () => page.scroll.toggleAutoScroll(),
        "menu-toggle-view-mode": () => page.logs.toggleViewMode(),
        "menu-new-tab": () => page.modals.openNewTabDialog(),
        "menu-close-tab": () => page.tabActions.requestCloseActiveTab(),
        "menu-tab-settings": () => page.tabActions.openActiveTabSettings(),
        "menu-next-tab": () => page.tabActions.switchRelative(1),
        "menu-prev-tab": () => page.tabActions.switchRelative(-1),
        "menu-switch-tab": (n) => page.tabActions.switchToNumber(Number(n)),
    };
}
