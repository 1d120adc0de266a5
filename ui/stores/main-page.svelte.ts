// The main window's page as logic: its parts, built once, and its fixed
// start-up order. Each concern is a module of its own under main-page/; the
// page component only lays this out.

import { errorText, listen, onWindowLost, plugin } from "./backend";
import { deletedTabsStore } from "./deleted-tabs.svelte";
import { MENU_EVENTS, type EventMap } from "./events";
import { KeyboardManager } from "./keyboard-manager";
import { ListenerManager } from "./listener-manager";
import { log } from "./logger";
import { ModalState } from "./modal-state.svelte";
import { PageMenus } from "./page-menus.svelte";
import { ProfileManager } from "./profile-manager";
import { settingsService } from "./settings-service";
import { captureMenuKeys } from "./shortcut-editor.svelte";
import { shortcutRegistry } from "./shortcuts.svelte";
import { getTabStateManager, type TabState, type TabStateManager } from "./tab-log-state.svelte";
import { tabsStore, type TabsStore } from "./tabs.svelte";
import { initializeThemeAsync } from "./theme";
import { AggregationController } from "./log-controllers/aggregation-controller";
import { FieldFilterController } from "./log-controllers/field-filter-controller";
import { MarkerController } from "./log-controllers/marker-controller";
import { PinController } from "./log-controllers/pin-controller";
import { QueryHistoryController } from "./log-controllers/query-history-controller";
import { ScrollController } from "./log-controllers/scroll-controller";
import { SidebarController } from "./log-controllers/sidebar-controller.svelte";
import { ActiveTabSync } from "./main-page/active-tab-sync.svelte";
import { NO_TAB, type ActiveView } from "./main-page/active-view";
import { subscribeBackendEvents } from "./main-page/backend-events";
import { DetectionEvents } from "./main-page/detection-events";
import { FieldDisplay } from "./main-page/field-display";
import { LogActions } from "./main-page/log-actions";
import { MainCommands } from "./main-page/main-commands";
import { followPageState } from "./main-page/page-effects.svelte";
import { PageSettingsStore, type PageSettings } from "./main-page/page-settings.svelte";
import { ParserInfoDialog } from "./main-page/parser-info.svelte";
import { profilePage } from "./main-page/profile-adapter";
import { followScrollInput } from "./main-page/scroll-input";
import { TabActions } from "./main-page/tab-actions";
import { TabSwitch } from "./main-page/tab-switch";
import { uiSnapshot } from "./main-page/ui-snapshot";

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

export class MainPage {
    ready = $state(false);
    readonly listeners = new ListenerManager();
    readonly modals = new ModalState();
    readonly pageSettings = new PageSettingsStore();
    readonly manager: TabStateManager;
    readonly sync: ActiveTabSync;
    readonly tabSwitch: TabSwitch;
    readonly menus: PageMenus;
    readonly scroll: ScrollController;
    readonly markers: MarkerController;
    readonly pins: PinController;
    readonly history: QueryHistoryController;
    readonly sidebar: SidebarController;
    readonly filters: FieldFilterController;
    readonly aggregation: AggregationController;
    readonly fields: FieldDisplay;
    readonly logs: LogActions;
    readonly tabActions: TabActions;
    readonly parserInfo: ParserInfoDialog;
    readonly detection: DetectionEvents;
    readonly profiles: ProfileManager;
    /** Every command of the window: what its keys, its menu events and its context menus run. */
    readonly commands: MainCommands;
    readonly keyboard: KeyboardManager;
    queryBar: QueryBarHandle | null = null;
    private stopEffects: (() => void) | null = null;
    /** Counts starts and stops: a start that a stop overtook ends at its next step. */
    private runs = 0;

    constructor(
        private readonly tabs: TabsStore = tabsStore,
        manager?: TabStateManager,
    ) {
        this.manager = manager ?? getTabStateManager();
        const active = () => this.manager.activeState;
        const save = () => this.saveUiSnapshot();
        this.sync = new ActiveTabSync(tabs, this.manager);
        this.scroll = new ScrollController(active, {
            viewportIds: (ids) => this.sync.sendViewportGuard([...ids]),
            pauseChanged: (paused) => this.sync.sendViewportGuard(undefined, paused),
        });
        this.tabSwitch = new TabSwitch(tabs, this.manager, this.sync, () => this.scroll.handle);
        this.markers = new MarkerController(active, () => this.scroll.disableAutoScroll());
        this.pins = new PinController(active);
        this.history = new QueryHistoryController(active, save);
        this.sidebar = new SidebarController(save);
        this.filters = new FieldFilterController(active, save, (text) => this.history.addQueryToHistory(text));
        this.aggregation = new AggregationController(active, this.manager);
        this.fields = new FieldDisplay({
            active,
            activeTabId: () => tabs.activeTabId,
            saveUiSnapshot: save,
            requestQuerySync: (immediate) => this.sync.requestQuerySync(immediate),
        });
        this.logs = new LogActions({
            active,
            updateTabStats: (tabId) => this.manager.updateTabStats(tabId),
            saveUiSnapshot: save,
            view: () => this.scroll.handle,
            userMovesView: () => this.scroll.userMovesView(),
        });
        this.tabActions = new TabActions(tabs, this.manager, this.modals);
        this.parserInfo = new ParserInfoDialog(active);
        this.detection = new DetectionEvents(tabs);
        this.profiles = new ProfileManager(
            profilePage({
                settings: this.pageSettings,
                sidebar: this.sidebar,
                activeState: active,
                saveUiSnapshot: save,
            }),
        );
        this.commands = new MainCommands(this);
        this.menus = new PageMenus(this.commands.registry);
        this.keyboard = new KeyboardManager(this.commands.registry, {
            hasActiveTab: () => this.active !== null,
            vimMode: () => true,
        });
    }

    /** The active tab's log state, or none. */
    get active(): TabState | null {
        return this.manager.activeState;
    }

    /** What the page shows: the active state, or the values of a window without tabs. */
    get view(): ActiveView {
        return this.active ?? NO_TAB;
    }

    /** The four page settings. */
    get settings(): PageSettings {
        return this.pageSettings.values;
    }

    /** Loads the page settings, the interface state and the sidebar from the settings object. */
    async loadSettings(): Promise<void> {
        const loaded = await this.pageSettings.load();
        this.sidebar.loadState({ sidebarExpanded: loaded.sidebarExpanded, sidebarWidth: loaded.sidebarWidth });
    }

    /** The start-up order of the main window; no failing step stops the ones after it. */
    async start(hooks: StartupHooks = {}): Promise<void> {
        const run = ++this.runs;
        // Whether this start is still the page's: after a stop nothing more is subscribed or followed.
        const current = () => run === this.runs;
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
        if (!current()) return;
        hooks.startUpdateCheck?.();

        const subscribe = this.subscribe.bind(this);
        subscribeBackendEvents(subscribe, this.tabs, this.manager);
        this.listeners.add(onWindowLost((tabId) => this.manager.reloadWindow(tabId)));
        this.detection.subscribe(subscribe);
        void this.listeners.addAsync(this.aggregation.init());

        await this.aggregation.setAggregationInterval(5);
        if (!current()) return;
        const stopPolling = hooks.startSourcePolling?.();
        if (stopPolling) this.listeners.add(stopPolling);
        await step("recently closed tabs", () => deletedTabsStore.initialize());
        if (!current()) return;

        // Log states start once the restored tabs exist in the backend: a state's
        // first load asks the backend for its tab.
        this.tabs
            .initialize()
            .catch((error) => log.error(`[Page] Failed to initialize tabs: ${errorText(error)}`))
            .finally(() => {
                if (!current()) return;
                this.manager.watch();
                this.followPageState();
                this.ready = true;
            });

        this.listeners.add(this.keyboard.attachUniversal());
        this.listeners.add(followScrollInput(this.scroll));
        // The system's colour scheme is followed by the root layout of every window.

        for (const name of MENU_EVENTS)
            this.subscribe(name, ({ payload }) => {
                // The menu's keys are its commands' default keys; while a new combination is
                // captured they are that combination, and the command does not run.
                const id = this.commands.registry.forMenu(name, payload)?.id;
                if (captureMenuKeys(id ? shortcutRegistry.getShortcut(id)?.defaultKeys : undefined)) return;
                this.commands.registry.runMenu(name, payload);
            });

        plugin("window", "set_min_size", { width: 800, height: 600 }).catch((error) =>
            log.debug(`[Page] Failed to set the minimum window size: ${errorText(error)}`),
        );
        this.sidebar.ensureMinimumWidth();
        this.scroll.scrollToBottom();
    }

    subscribe<K extends keyof EventMap>(event: K, handler: (e: { payload: EventMap[K] }) => void): void {
        void this.listeners.addAsync(listen(event, handler));
    }

    stop(): void {
        this.runs++;
        this.keyboard.detachAll();
        this.commands.stop();
        this.stopEffects?.();
        this.stopEffects = null;
        this.sync.stop();
        this.tabSwitch.cancel();
        this.listeners.cleanup();
    }

    private followPageState(): void {
        this.stopEffects?.();
        this.stopEffects = followPageState({
            ready: () => this.ready,
            activeTabId: () => this.tabs.activeTabId,
            tabIds: () => this.tabs.tabs.map((t) => t.id),
            active: () => this.active,
            syncingFromFilters: () => this.filters.syncingFromFilters,
            tabSwitched: (id) => this.tabSwitch.follow(id),
            offerNewTab: () => this.modals.openNewTabDialog(),
            tabsChanged: (ids) => this.detection.keepTabs(ids),
            requestQuerySync: (immediate) => this.sync.requestQuerySync(immediate),
            saveViewSettings: () => {
                this.saveUiSnapshot();
                const id = this.tabs.activeTabId;
                if (id) this.manager.persistFilterState(id);
            },
        });
    }

    /** The view settings of the active tab written into the settings object as one patch. */
    saveUiSnapshot(): void {
        settingsService.savePatch(
            uiSnapshot(this.view, this.settings, { expanded: this.sidebar.expanded, width: this.sidebar.width }),
        );
    }
}

async function step(name: string, run: () => Promise<unknown>): Promise<void> {
    try {
        await run();
    } catch (error) {
        log.error(`[Page] Start-up step "${name}" failed: ${errorText(error)}`);
    }
}
