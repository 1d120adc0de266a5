// The main window's start-up and its page-wide state: the fixed start-up
// order, the dialogs that are open, and the subscriptions undone when the
// page goes away.

import { errorText, invoke, listen, plugin, emit } from "./backend";
import { MENU_EVENTS, type EventMap } from "./events";
import { ListenerManager } from "./listener-manager";
import { log } from "./logger";
import { read, settingsService } from "./settings-service";
import { shortcutRegistry } from "./shortcuts.svelte";
import { tabsStore } from "./tabs.svelte";
import { deletedTabsStore } from "./deleted-tabs.svelte";
import { initializeThemeAsync } from "./theme";
import { applyLogFont, uiStore } from "./ui-state.svelte";
import type { LogPipeline } from "./types";

export type MenuHandlers = { [K in (typeof MENU_EVENTS)[number]]: (payload: EventMap[K]) => void };

/** The four settings of the page the settings dialog edits. */
export interface PageSettings {
    fontSize: number;
    fontFamily: string;
    syncFrequency: number;
    saveWindowSize: boolean;
}

export class MainPage {
    ready = $state(false);
    settings = $state<PageSettings>({ fontSize: 12, fontFamily: "monospace", syncFrequency: 100, saveWindowSize: true });
    readonly listeners = new ListenerManager();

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
        this.settings = { fontSize, fontFamily, syncFrequency, saveWindowSize: uiStore.saveWindowSize };
    }

    /** The start-up order of the main window; no failing step stops the ones after it. */
    async start(menu: Partial<MenuHandlers> = {}): Promise<void> {
        await step("settings", () => settingsService.init());
        await step("page settings", async () => {
            await settingsService.loadProfilesAsync();
            await this.loadSettings();
        });
        await step("theme", () => initializeThemeAsync());
        await step("shortcuts", () => shortcutRegistry.loadFromPersistenceAsync());

        this.subscribe("pipeline-updated", ({ payload }) => this.onPipelineUpdated(payload.pipeline));
        this.subscribe("request-active-tab", () => {
            const tabId = tabsStore.activeTabId;
            if (tabId && tabsStore.activeTab) emit("active-tab-changed", { tabId }).catch(() => {});
        });

        await step("aggregation interval", () => invoke("set_aggregation_interval", { seconds: 5 }));
        await step("recently closed tabs", () => deletedTabsStore.initialize());

        tabsStore
            .initialize()
            .catch((error) => log.error(`[Page] Failed to initialize tabs: ${errorText(error)}`))
            .finally(() => (this.ready = true));

        for (const name of MENU_EVENTS) {
            const handler = menu[name] as ((payload: unknown) => void) | undefined;
            if (handler) this.subscribe(name, ({ payload }) => handler(payload));
        }

        plugin("window", "set_min_size", { width: 800, height: 600 }).catch((error) =>
            log.debug(`[Page] Failed to set the minimum window size: ${errorText(error)}`),
        );
        if (uiStore.sidebarWidth < 100) uiStore.sidebarWidth = 280;
    }

    subscribe<K extends keyof EventMap>(event: K, handler: (e: { payload: EventMap[K] }) => void): void {
        void this.listeners.addAsync(listen(event, handler));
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
        void tabsStore.updatePipelineAndReparse(pipeline.id, record);
    }

    stop(): void {
        this.listeners.cleanup();
    }
}

async function step(name: string, run: () => Promise<unknown>): Promise<void> {
    try {
        await run();
    } catch (error) {
        log.error(`[Page] Start-up step "${name}" failed: ${errorText(error)}`);
    }
}
