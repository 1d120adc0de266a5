// The main window's page as logic: its fixed start-up order, the tab switch,
// the query kept in step with the backend, the saving of view settings, the
// backend's and the menu's events, and the page-level actions. The page
// component only lays this out.

import { untrack } from "svelte";
import { errorText, invoke, listen, plugin, emit } from "./backend";
import { listPipelines } from "./definitions";
import { deletedTabsStore } from "./deleted-tabs.svelte";
import { MENU_EVENTS, type EventMap } from "./events";
import { KeyboardManager, type KeyItem, type KeyboardContext } from "./keyboard-manager";
import { ListenerManager } from "./listener-manager";
import { defaultAliases, type Aliases } from "./log-presentation";
import { log } from "./logger";
import { ModalState } from "./modal-state.svelte";
import { PageMenus, valueText, type JsonContextMenuRequest, type ValueMenuState } from "./page-menus.svelte";
import { filtersFromQuery } from "./query-filters";
import { QuerySync } from "./query-sync";
import { read, settingsService } from "./settings-service";
import { shortcutRegistry } from "./shortcuts.svelte";
import {
    filterParams,
    filtersToPairs,
    getTabStateManager,
    type DisplayItem,
    type TabState,
    type TabStateManager,
} from "./tab-log-state.svelte";
import type { TabViewState, ViewMode } from "./tab-record";
import { tabsStore, type TabsStore } from "./tabs.svelte";
import { initializeThemeAsync } from "./theme";
import { toast } from "./toast";
import type { AutoDetectResult, LogPipeline, StoredLogEntry, TabWindowUpdated } from "./types";
import { applyLogFont, uiStore } from "./ui-state.svelte";
import { AggregationController } from "./log-controllers/aggregation-controller";
import { FieldFilterController } from "./log-controllers/field-filter-controller";
import { MarkerController } from "./log-controllers/marker-controller";
import { PinController } from "./log-controllers/pin-controller";
import { QueryHistoryController } from "./log-controllers/query-history-controller";
import { ScrollController } from "./log-controllers/scroll-controller";
import { SidebarController } from "./log-controllers/sidebar-controller.svelte";

export type MenuHandlers = { [K in (typeof MENU_EVENTS)[number]]: (payload: EventMap[K]) => void };

/** The four settings of the page the settings dialog edits. */
export interface PageSettings {
    fontSize: number;
    fontFamily: string;
    syncFrequency: number;
    saveWindowSize: boolean;
}

/**
 * What the auto-detection store does for the page; until it exists, the
 * automatic trigger tries the stored pipelines and processors only.
 */
export interface AutoDetectHooks {
    handleStatusChanged(payload: EventMap["auto-detect-status-changed"]): void;
    trigger(tabId: string): Promise<unknown>;
    handleCompleted(payload: EventMap["auto-detect-completed"]): AutoDetectResult;
}

const storedOnlyDetection: AutoDetectHooks = {
    handleStatusChanged: () => {},
    trigger: (tabId) => invoke("trigger_auto_detect", { tabId, parserType: null, llmConfig: null }),
    handleCompleted: ({ result }) => ({ ...result }),
};

/** Steps of the start-up that other parts of the window bring; each is optional. */
export interface StartupHooks {
    /** The LLM settings, the MCP store and the on-device model check. */
    initializeStores?: () => Promise<void>;
    /** The update check, started without waiting. */
    startUpdateCheck?: () => void;
    /** The source status polling (every 2 s); returns the function that stops it. */
    startSourcePolling?: () => () => void;
}

/** What the page asks of its query bar. */
export interface QueryBarHandle {
    focus(): void;
    openSaveQueryDialog?(): void;
    openSavedQueriesModal?(): void;
    openHistoryModal?(): void;
}

export const VIEW_SAVE_DELAY_MS = 1000;
const SCROLL_RESTORE_DELAY_MS = 30;
const SCROLL_RESTORE_RETRIES = 10;

/** What the page shows without an active tab. */
const NO_TAB = Object.freeze({
    logs: [] as DisplayItem[],
    searchTerm: "",
    queryHistory: [] as string[],
    pinnedLogs: new Set<string>() as ReadonlySet<string>,
    markers: new Set<string>() as ReadonlySet<string>,
    expandedLogs: new Set<string>() as ReadonlySet<string>,
    fieldFilters: new Map() as ReadonlyMap<string, ReadonlySet<string>>,
    fieldExcludeFilters: new Map() as ReadonlyMap<string, ReadonlySet<string>>,
    visibleFields: new Set<string>() as ReadonlySet<string>,
    knownFields: new Set<string>() as ReadonlySet<string>,
    favoriteFields: new Set<string>() as ReadonlySet<string>,
    hiddenFields: new Set<string>() as ReadonlySet<string>,
    fieldOrder: [] as string[],
    fieldColors: new Map<string, string>() as ReadonlyMap<string, string>,
    fieldAggregation: new Map() as ReadonlyMap<string, ReadonlyMap<string, number>>,
    autoScroll: true,
    focusedLogIndex: -1,
    maxLogLimit: 5000,
    hasMoreBefore: false,
    fieldAliases: defaultAliases() as Aliases,
    viewMode: "list" as ViewMode,
    columnWidths: new Map([
        ["$severity", 50],
        ["$timestamp", 140],
        ["$summary", 500],
    ]) as ReadonlyMap<string, number>,
});

export type ActiveView = Pick<TabState, keyof typeof NO_TAB>;

export class MainPage {
    ready = $state(false);
    settings = $state<PageSettings>({ fontSize: 12, fontFamily: "monospace", syncFrequency: 100, saveWindowSize: true });
    isFiltering = $state(false);
    /** The log whose parser detail dialog is open. */
    parserInfoLog = $state.raw<StoredLogEntry | null>(null);
    readonly listeners = new ListenerManager();
    readonly modals = new ModalState();
    readonly manager: TabStateManager;
    readonly menus: PageMenus;
    readonly scroll: ScrollController;
    readonly markers: MarkerController;
    readonly pins: PinController;
    readonly history: QueryHistoryController;
    readonly sidebar: SidebarController;
    readonly filters: FieldFilterController;
    readonly aggregation: AggregationController;
    readonly keyboard: KeyboardManager;
    queryBar: QueryBarHandle | null = null;

    lastActiveTabId: string | null = null;
    viewportGuardIds: string[] = [];
    private readonly querySync = new QuerySync((on) => (this.isFiltering = on));
    private autoDetect: AutoDetectHooks = storedOnlyDetection;
    private stopEffects: (() => void) | null = null;
    private scrollRestore: ReturnType<typeof setTimeout> | null = null;
    private viewSave: ReturnType<typeof setTimeout> | null = null;

    constructor(
        private readonly tabs: TabsStore = tabsStore,
        manager?: TabStateManager,
    ) {
        this.manager = manager ?? getTabStateManager();
        const active = () => this.manager.activeState;
        const save = () => this.saveUiSnapshot();
        this.scroll = new ScrollController(active, {
            viewportIds: (ids) => this.sendViewportGuard([...ids]),
            pauseChanged: (paused) => this.sendViewportGuard(undefined, paused),
        });
        this.markers = new MarkerController(active, () => this.scroll.disableAutoScroll());
        this.pins = new PinController(active);
        this.history = new QueryHistoryController(active, save);
        this.sidebar = new SidebarController(save);
        this.filters = new FieldFilterController(active, save, (text) => this.history.addQueryToHistory(text));
        this.aggregation = new AggregationController(active, this.manager);
        this.menus = new PageMenus({
            showParserDetail: (id) => this.showParserDetail(id),
            addMarkerAbove: (id) => void this.markers.addMarkerAbove(id),
            addMarkerBelow: (id) => void this.markers.addMarkerBelow(id),
            filterBy: (field, value) => this.filters.handleFieldClick(field, value),
            exclude: (field, value) => this.filters.handleFieldExclude(field, value),
            displayInHeader: (path) => this.displayInHeader(path),
            removeFromDisplay: (field) => this.removeFromDisplay(field),
        });
        this.keyboard = new KeyboardManager(this.keyboardContext());
    }

    /** The active tab's log state, or none. */
    get active(): TabState | null {
        return this.manager.activeState;
    }

    /** What the page shows: the active state, or the values of a window without tabs. */
    get view(): ActiveView {
        return this.active ?? NO_TAB;
    }

    /** Loads the page settings, the interface state and the sidebar from the settings object. */
    async loadSettings(): Promise<void> {
        const { data } = settingsService.load();
        const fontSize = read.number(data, "fontSize", 12);
        const fontFamily = read.text(data, "fontFamily", "monospace");
        const syncFrequency = read.number(data, "syncFrequency", 100);
        applyLogFont(fontSize, fontFamily);
        await uiStore.loadFromPersistenceAsync();
        uiStore.sidebarExpanded = read.flag(data, "sidebarExpanded", false);
        if (typeof data.sidebarWidth === "number") uiStore.sidebarWidth = data.sidebarWidth;
        this.sidebar.loadState({ sidebarExpanded: uiStore.sidebarExpanded, sidebarWidth: data.sidebarWidth });
        this.settings = { fontSize, fontFamily, syncFrequency, saveWindowSize: uiStore.saveWindowSize };
    }

    /** The start-up order of the main window; no failing step stops the ones after it. */
    async start(menu: Partial<MenuHandlers> = {}, hooks: StartupHooks & { autoDetect?: AutoDetectHooks } = {}): Promise<void> {
        if (hooks.autoDetect) this.autoDetect = hooks.autoDetect;
        // The vim-style keys are the main window's from the start.
        this.listeners.add(this.keyboard.attachVim());
        await step("settings", () => settingsService.init());
        await step("page settings", async () => {
            await settingsService.loadProfilesAsync();
            await this.loadSettings();
        });
        await step("theme", () => initializeThemeAsync());
        await step("stores", async () => {
            await hooks.initializeStores?.();
            await shortcutRegistry.loadFromPersistenceAsync();
        });
        hooks.startUpdateCheck?.();

        this.subscribe("tab-window-updated", ({ payload }) => this.onWindowUpdated(payload));
        this.subscribe("pipeline-updated", ({ payload }) => this.onPipelineUpdated(payload.pipeline));
        this.subscribe("auto-detect-status-changed", ({ payload }) => this.autoDetect.handleStatusChanged(payload));
        this.subscribe("auto-detect-ready", ({ payload }) => this.onAutoDetectReady(payload));
        this.subscribe("auto-detect-completed", ({ payload }) => void this.onAutoDetectCompleted(payload));
        void this.listeners.addAsync(this.aggregation.init());
        this.subscribe("request-active-tab", () => {
            const tabId = this.tabs.activeTabId;
            if (tabId && this.tabs.activeTab) emit("active-tab-changed", { tabId }).catch(() => {});
        });

        await this.aggregation.setAggregationInterval(5);
        const stopPolling = hooks.startSourcePolling?.();
        if (stopPolling) this.listeners.add(stopPolling);
        await step("recently closed tabs", () => deletedTabsStore.initialize());

        // Log states start once the restored tabs exist in the backend: a state's
        // first load asks the backend for its tab.
        this.tabs
            .initialize()
            .catch((error) => log.error(`[Page] Failed to initialize tabs: ${errorText(error)}`))
            .finally(() => {
                this.manager.watch();
                this.followPageState();
                this.ready = true;
            });

        this.listeners.add(this.keyboard.attachUniversal());
        this.listeners.add(this.followUserInput());
        // The system's colour scheme is followed by the root layout of every window.

        const handlers = { ...this.menuHandlers(), ...menu };
        for (const name of MENU_EVENTS) {
            const handler = handlers[name] as (payload: unknown) => void;
            this.subscribe(name, ({ payload }) => handler(payload));
        }

        plugin("window", "set_min_size", { width: 800, height: 600 }).catch((error) =>
            log.debug(`[Page] Failed to set the minimum window size: ${errorText(error)}`),
        );
        this.sidebar.ensureMinimumWidth();
        if (uiStore.sidebarWidth < 100) uiStore.sidebarWidth = 280;
        this.scroll.scrollToBottom();
    }

    subscribe<K extends keyof EventMap>(event: K, handler: (e: { payload: EventMap[K] }) => void): void {
        void this.listeners.addAsync(listen(event, handler));
    }

    stop(): void {
        this.keyboard.detachAll();
        this.stopEffects?.();
        this.stopEffects = null;
        this.querySync.cancel();
        for (const timer of [this.scrollRestore, this.viewSave]) if (timer !== null) clearTimeout(timer);
        this.listeners.cleanup();
    }

    // ---- What the page follows ----

    private followPageState(): void {
        this.stopEffects?.();
        this.stopEffects = $effect.root(() => {
            // The tab switch.
            $effect(() => {
                const id = this.tabs.activeTabId;
                untrack(() => {
                    if (id && id !== this.lastActiveTabId) this.onTabSwitch(id);
                });
            });
            // A window without tabs offers a new one.
            $effect(() => {
                if (this.ready && this.tabs.tabs.length === 0) untrack(() => this.modals.openNewTabDialog());
            });
            // A typed query text gives the filters, unless the filters just wrote the text.
            $effect(() => {
                const state = this.active;
                const text = state?.searchTerm;
                untrack(() => {
                    if (!state || text === undefined || this.filters.syncingFromFilters) return;
                    const { include, exclude } = filtersFromQuery(text);
                    if (!sameFilters(state.fieldFilters, include)) state.fieldFilters = include;
                    if (!sameFilters(state.fieldExcludeFilters, exclude)) state.fieldExcludeFilters = exclude;
                });
            });
            // Typing and filtering reach the backend 200 ms after the last change.
            let seen: { state: TabState; text: string; filters: unknown } | null = null;
            $effect(() => {
                const state = this.active;
                const text = state?.searchTerm ?? "";
                const filters = state?.fieldFilters;
                untrack(() => {
                    if (state && seen?.state === state && (seen.text !== text || seen.filters !== filters))
                        this.requestQuerySync(false);
                    seen = state ? { state, text, filters } : null;
                });
            });
            // View settings reach the settings file and the tab record 1 s after the last change.
            let lastKey: string | null = null;
            $effect(() => {
                const key = this.viewSettingsKey();
                untrack(() => {
                    if (lastKey === null || key === lastKey) {
                        lastKey = key;
                        return;
                    }
                    lastKey = key;
                    if (this.viewSave !== null) clearTimeout(this.viewSave);
                    this.viewSave = setTimeout(() => {
                        this.viewSave = null;
                        this.saveUiSnapshot();
                        const id = this.tabs.activeTabId;
                        if (id) this.manager.persistFilterState(id);
                    }, VIEW_SAVE_DELAY_MS);
                });
            });
        });
    }

    private viewSettingsKey(): string {
        const s = this.active;
        if (!s) return JSON.stringify([this.tabs.activeTabId]);
        return JSON.stringify([
            this.tabs.activeTabId,
            s.searchTerm,
            filtersToPairs(s.fieldFilters),
            s.queryHistory,
            s.viewMode,
            [...s.columnWidths],
        ]);
    }

    private onTabSwitch(tabId: string): void {
        this.lastActiveTabId = tabId;
        this.viewportGuardIds = [];
        const state = this.manager.getState(tabId);
        if (state) {
            this.requestQuerySync(true);
            this.sendViewportGuard([], state.isPaused, tabId);
        }
        if (this.scrollRestore !== null) clearTimeout(this.scrollRestore);
        let attempts = 0;
        const restore = () => {
            this.scrollRestore = null;
            if (this.tabs.activeTabId !== tabId) return;
            const view = this.scroll.handle;
            const current = this.manager.states.get(tabId);
            if (!view || !view.isReady()) {
                if (attempts++ < SCROLL_RESTORE_RETRIES) this.scrollRestore = setTimeout(restore, SCROLL_RESTORE_DELAY_MS);
                return;
            }
            if (!current) return;
            if (!current.autoScroll && current.savedScrollTop > 0) view.setScrollTop(current.savedScrollTop);
            else if (current.autoScroll) view.scrollToBottom();
        };
        this.scrollRestore = setTimeout(restore, SCROLL_RESTORE_DELAY_MS);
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

    // ---- Saving ----

    /** The view settings of the active tab written into the settings object as one patch. */
    saveUiSnapshot(): void {
        const v = this.view;
        settingsService.savePatch({
            fontSize: this.settings.fontSize,
            fontFamily: this.settings.fontFamily,
            visibleFields: [...v.visibleFields],
            knownFields: [...v.knownFields],
            favoriteFields: [...v.favoriteFields],
            hiddenFields: [...v.hiddenFields],
            fieldOrder: [...v.fieldOrder],
            fieldColors: [...v.fieldColors],
            fieldAliases: { ...v.fieldAliases },
            sidebarExpanded: this.sidebar.expanded,
            sidebarWidth: this.sidebar.width,
            queryHistory: [...v.queryHistory],
            searchTerm: v.searchTerm,
            fieldFilters: filtersToPairs(v.fieldFilters),
        });
    }

    /** What the settings dialog saves: the four page settings. */
    saveSettings(fontSize: number, fontFamily: string, saveWindowSize: boolean, syncFrequency: number): void {
        this.settings = { fontSize, fontFamily, saveWindowSize, syncFrequency };
        applyLogFont(fontSize, fontFamily);
        settingsService.savePatch({ fontSize, fontFamily, syncFrequency });
        uiStore.setSaveWindowSize(saveWindowSize);
    }

    // ---- Page actions ----

    async clearLogs(): Promise<void> {
        const state = this.active;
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
        this.manager.updateTabStats(state.tabId);
        toast.info("Tab logs cleared (kept pinned)");
    }

    toggleHidden(field: string): void {
        const state = this.active;
        const tabId = this.tabs.activeTabId;
        if (!state || !tabId) return;
        state.toggleHidden(field);
        this.saveUiSnapshot();
        invoke("set_hidden_fields", { tabId, fields: [...state.hiddenFields] }).then(
            () => this.requestQuerySync(true),
            (error) => log.error(`Failed to update hidden fields in backend: ${errorText(error)}`),
        );
    }

    toggleFavorite(field: string): void {
        const state = this.active;
        if (!state) return;
        state.toggleFavorite(field);
        this.saveUiSnapshot();
    }

    displayInHeader(path: string): void {
        const state = this.active;
        if (!state) return;
        state.visibleFields = new Set([...state.visibleFields, path]);
        if (!state.fieldOrder.includes(path)) state.fieldOrder = [...state.fieldOrder, path];
        this.saveUiSnapshot();
        toast.success(`Added "${path}" to header display`);
    }

    removeFromDisplay(field: string): void {
        const state = this.active;
        if (!state) return;
        const visible = new Set(state.visibleFields);
        visible.delete(field);
        state.visibleFields = visible;
        state.fieldOrder = state.fieldOrder.filter((f) => f !== field);
        this.saveUiSnapshot();
        toast.success(`Removed "${field}" from header display`);
    }

    reorderColumns(ids: string[]): void {
        const state = this.active;
        if (!state) return;
        state.fieldOrder = [...ids];
        this.saveUiSnapshot();
    }

    resizeColumn(id: string, width: number): void {
        this.active?.setColumnWidth(id, width);
    }

    toggleExpand(id: string): void {
        this.active?.toggleExpand(id);
    }

    /** The user focuses an entry (a key, a click on its row): the view stops following, so the entry stays. */
    setFocusedIndex(index: number): void {
        const state = this.active;
        if (!state) return;
        if (index >= 0) this.scroll.userMovesView();
        state.focusedLogIndex = index;
    }

    /**
     * A person's input over the log list, for the scroll controller: a wheel,
     * a touch, a press on the list's scrollbar, and keys outside a text field.
     * Returns the disposer.
     */
    private followUserInput(): () => void {
        const inList = (target: EventTarget | null) => target instanceof Element && target.closest("[data-log-list]") !== null;
        const onWheel = (event: WheelEvent) => {
            if (inList(event.target)) this.scroll.userInput(event.deltaY < 0 ? "wheel-up" : "wheel-down");
        };
        const onTouch = (event: TouchEvent) => {
            if (inList(event.target)) this.scroll.userInput("touch");
        };
        const onPress = (event: MouseEvent) => {
            const list = this.scroll.handle?.scrollElement?.();
            // A press on the list's own box beyond its content is one on its scrollbar.
            if (list && event.target === list && (event.offsetX >= list.clientWidth || event.offsetY >= list.clientHeight))
                this.scroll.userInput("scrollbar");
        };
        const onKey = (event: KeyboardEvent) => {
            const el = event.target as HTMLElement | null;
            if (!el || !["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName)) this.scroll.userInput("key");
        };
        const options = { capture: true, passive: true };
        document.addEventListener("wheel", onWheel, options);
        document.addEventListener("touchstart", onTouch, options);
        document.addEventListener("mousedown", onPress, options);
        document.addEventListener("keydown", onKey, options);
        return () => {
            document.removeEventListener("wheel", onWheel, options);
            document.removeEventListener("touchstart", onTouch, options);
            document.removeEventListener("mousedown", onPress, options);
            document.removeEventListener("keydown", onKey, options);
        };
    }

    setSearchText(text: string): void {
        const state = this.active;
        if (state) state.searchTerm = text;
    }

    deleteHistoryItem(text: string): void {
        const state = this.active;
        if (!state) return;
        const index = state.queryHistory.indexOf(text);
        if (index < 0) return;
        state.queryHistory = state.queryHistory.filter((_, i) => i !== index);
        this.saveUiSnapshot();
    }

    resumeAutoScroll(): void {
        const state = this.active;
        if (!state) return;
        state.autoScroll = true;
        state.focusedLogIndex = -1;
        requestAnimationFrame(() => this.scroll.handle?.scrollToBottom());
    }

    setViewMode(mode: ViewMode): void {
        this.active?.setViewMode(mode);
    }

    showParserDetail(logId: string): void {
        const item = this.active?.logs.find((i) => i.id === logId);
        if (item && !("Marker" in item)) this.parserInfoLog = item as StoredLogEntry;
    }

    openValueMenu(request: JsonContextMenuRequest): void {
        const state: Omit<ValueMenuState, "visible"> = { ...request };
        this.menus.openValueMenu(state);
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

    private keyboardContext(): KeyboardContext {
        const active = () => this.active;
        return {
            hasActiveTab: () => active() !== null,
            items: () => this.view.logs as unknown as readonly KeyItem[],
            focusedIndex: () => this.view.focusedLogIndex,
            setFocusedIndex: (index) => this.setFocusedIndex(index),
            vimMode: () => true,
            toggleKeyboardHelp: () => this.modals.toggleKeyboardHelp(),
            scrollContainer: () => this.scroll.handle?.scrollElement?.() ?? document.querySelector("main"),
            actions: {
                openSettings: () => this.modals.openSettings(),
                clearLog: () => void this.clearLogs(),
                scrollToLog: (index) => {
                    if (index < 0) return;
                    this.scroll.userMovesView();
                    this.scroll.handle?.scrollToIndex(index);
                },
                togglePinLog: (id) => void this.pins.togglePinLog(id),
                switchToTab: (index) => this.switchToNumber(index + 1),
                newTab: () => this.modals.openNewTabDialog(),
                closeTab: () => this.requestCloseActiveTab(),
                nextTab: () => this.switchRelative(1),
                prevTab: () => this.switchRelative(-1),
                toggleAutoScroll: () => this.scroll.toggleAutoScroll(),
                toggleSidebar: () => this.sidebar.toggle(),
                toggleViewMode: () => active()?.toggleViewMode(),
                openTabSettings: () => {
                    const id = this.tabs.activeTabId;
                    if (id && this.tabs.activeTab) this.modals.openTabSettings(id);
                },
                saveQuery: () => this.queryBar?.openSaveQueryDialog?.(),
                openSavedQueries: () => this.queryBar?.openSavedQueriesModal?.(),
                openHistory: () => this.queryBar?.openHistoryModal?.(),
                expandLog: (id) => active()?.expand(id),
                collapseLog: (id) => active()?.collapse(id),
                toggleExpandLog: (id) => active()?.toggleExpand(id),
                addMarkerAbove: (id) => void this.markers.addMarkerAbove(id),
                getFirstVisibleIndex: () => Math.max(0, this.scroll.handle?.getVisibleRange().start ?? 0),
                isPinOrMarker: (id) => {
                    const state = active();
                    return !!state && (state.pinnedLogs.has(id) || state.isMarker(id));
                },
                focusSearch: () => this.queryBar?.focus(),
            },
        };
    }

    /** The tab's log count as its statistics hold it. */
    private logCountOf(tabId: string): number {
        return this.tabs.getTab(tabId)?.stats?.logCount ?? 0;
    }

    /** The close-tab confirmation for the active tab, when it is not the only one. */
    requestCloseActiveTab(): void {
        const tab = this.tabs.activeTab;
        if (!tab || this.tabs.tabs.length < 2) return;
        this.modals.openCloseTabConfirm(tab.id, this.logCountOf(tab.id));
    }

    async confirmCloseTab(): Promise<void> {
        const id = this.modals.closeTabConfirmId;
        this.modals.closeCloseTabConfirm();
        if (id) await this.tabs.deleteTab(id);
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

    private menuHandlers(): MenuHandlers {
        return {
            "menu-settings": () => this.modals.openSettings(),
            "menu-clear-logs": () => void this.clearLogs(),
            "menu-toggle-autoscroll": () => this.scroll.toggleAutoScroll(),
            "menu-toggle-view-mode": () => this.active?.toggleViewMode(),
            "menu-new-tab": () => this.modals.openNewTabDialog(),
            "menu-close-tab": () => this.requestCloseActiveTab(),
            "menu-tab-settings": () => {
                const id = this.tabs.activeTabId;
                if (id && this.tabs.activeTab) this.modals.openTabSettings(id);
            },
            "menu-next-tab": () => this.switchRelative(1),
            "menu-prev-tab": () => this.switchRelative(-1),
            "menu-switch-tab": (n) => this.switchToNumber(Number(n)),
        };
    }

    // ---- Backend events ----

    private onWindowUpdated(payload: TabWindowUpdated): void {
        this.manager.applyWindowSnapshot(payload);
    }

    private onPipelineUpdated(pipeline: EventMap["pipeline-updated"]["pipeline"]): void {
        if (!pipeline?.id) return;
        log.info(`[Pipeline] Updated: ${pipeline.name}, reparsing affected tabs...`);
        const record: LogPipeline = {
            id: pipeline.id,
            name: pipeline.name,
            steps: pipeline.steps,
            multilineRule: pipeline.multilineRule ?? null,
        };
        void this.tabs.updatePipelineAndReparse(pipeline.id, record);
    }

    private onAutoDetectReady(payload: EventMap["auto-detect-ready"]): void {
        log.info(`[AutoDetect] Ready to trigger for tab ${payload.tabId} (${payload.sampleCount} samples)`);
        this.autoDetect
            .trigger(payload.tabId)
            .catch((error) => log.error(`[AutoDetect] Auto-trigger failed: ${errorText(error)}`));
    }

    private async onAutoDetectCompleted(payload: EventMap["auto-detect-completed"]): Promise<void> {
        const result = this.autoDetect.handleCompleted(payload);
        if (result.success && result.pipelineId) {
            try {
                const pipelines = await listPipelines();
                const found = pipelines.find((p) => p.id === result.pipelineId);
                if (found) {
                    this.tabs.updateTab(payload.tabId, {
                        pipelineId: found.id,
                        pipeline: {
                            id: found.id,
                            name: found.name,
                            steps: found.steps.map((s) => ({ ...s })),
                            multilineRule: found.multilineRule ? { ...found.multilineRule } : null,
                        },
                    });
                    log.info(`[AutoDetect] Synced pipeline '${found.name}' to tab ${payload.tabId}`);
                }
            } catch (error) {
                log.error(`[AutoDetect] Failed to sync the detected pipeline: ${errorText(error)}`);
            }
        }
        const name = result.processorName ?? "Unknown";
        if (!result.success) toast.error(`Format detection failed: ${result.error ?? "Unknown error"}`);
        else if (typeof result.matchRate === "number" && result.matchRate < 100)
            toast.warning(`Format detected: ${name} (${result.matchRate}% match - some logs may not parse)`);
        else toast.success(`Format detected: ${name}`);
    }
}

function sameFilters(a: ReadonlyMap<string, ReadonlySet<string>>, b: ReadonlyMap<string, ReadonlySet<string>>): boolean {
    if (a.size !== b.size) return false;
    for (const [field, values] of a) {
        const other = b.get(field);
        if (!other || other.size !== values.size) return false;
        for (const v of values) if (!other.has(v)) return false;
    }
    return true;
}

async function step(name: string, run: () => Promise<unknown>): Promise<void> {
    try {
        await run();
    } catch (error) {
        log.error(`[Page] Start-up step "${name}" failed: ${errorText(error)}`);
    }
}

export { valueText };
