// The tabs of the window in display order and which one is active. Every
// change is written under "tarnwick_tabs_state", and at every start each
// stored tab is registered with the backend again with its pipeline and
// sources: the backend keeps tabs only in memory.

import { emit, errorText, invoke } from "./backend";
import { setTabPipeline, reparseTabLogs } from "./definitions";
import { deletedTabsStore } from "./deleted-tabs.svelte";
import { log } from "./logger";
import { storeService } from "./store-service";
import { toast } from "./toast";
import {
    DEFAULT_LOG_LIMIT,
    describeSource,
    toLogSourceType,
    type TabRecord,
    type TabSourceConfig,
    type TabViewState,
} from "./tab-record";
import type { LogPipeline, TabStats } from "./types";
import { generateUUID } from "./uuid";

export const TABS_KEY = "tarnwick_tabs_state";

interface StoredTabs {
    tabs: Array<[string, TabRecord]>;
    activeTabId: string | null;
}

function sameName(a: string, b: string): boolean {
    return a.trim().toLowerCase() === b.trim().toLowerCase();
}

export class TabsStore {
    tabMap = $state.raw(new Map<string, TabRecord>());
    activeTabId = $state<string | null>(null);

    tabs = $derived([...this.tabMap.values()]);
    activeTab = $derived(this.activeTabId ? (this.tabMap.get(this.activeTabId) ?? null) : null);

    getTab(id: string): TabRecord | null {
        return this.tabMap.get(id) ?? null;
    }

    isNameTaken(name: string, ignoreId?: string): boolean {
        for (const tab of this.tabMap.values()) {
            if (tab.id !== ignoreId && sameName(tab.name, name)) return true;
        }
        return false;
    }

    generateUniqueName(name: string): string {
        if (!this.isNameTaken(name)) return name;
        for (let n = 1; ; n++) {
            const candidate = `${name} (${n})`;
            if (!this.isNameTaken(candidate)) return candidate;
        }
    }

    async initialize(): Promise<void> {
        try {
            if (!(await this.load())) return;
            for (const tab of this.tabMap.values()) {
                try {
                    await invoke("create_tab", { tabId: tab.id, name: tab.name, maxLogs: tab.maxLogs });
                } catch (error) {
                    const text = errorText(error);
                    // After a page reload the backend still has the tab.
                    if (!text.includes("already exists"))
                        log.error(`[TabsStore] Failed to sync tab to backend: ${text}`);
                }
            }
            await invoke("set_tab_order", { order: [...this.tabMap.keys()] }).catch((error) =>
                log.error(`[TabsStore] Failed to sync tab order: ${errorText(error)}`),
            );
            await this.syncPipelines();
            await this.restoreSources();
        } catch (error) {
            log.error(`[TabsStore] Failed to initialize tabs: ${errorText(error)}`);
        }
    }

    /** Rebuilds the map from the stored value; false when there is nothing to restore. */
    private async load(): Promise<boolean> {
        try {
            const stored = await storeService.get<StoredTabs>(TABS_KEY);
            if (!stored) return false;
            if (!Array.isArray(stored.tabs)) throw new Error("the stored tabs are not a list");
            const map = new Map<string, TabRecord>();
            for (const pair of stored.tabs) {
                if (!Array.isArray(pair) || typeof pair[0] !== "string" || typeof pair[1] !== "object" || !pair[1])
                    continue;
                map.set(pair[0], normaliseRecord(pair[0], pair[1]));
            }
            this.tabMap = map;
            this.activeTabId = typeof stored.activeTabId === "string" ? stored.activeTabId : null;
            return map.size > 0;
        } catch (error) {
            log.error(`[TabsStore] Failed to load tabs: ${errorText(error)}`);
            this.tabMap = new Map();
            this.activeTabId = null;
            return false;
        }
    }

    private async syncPipelines(): Promise<void> {
        log.info("[TabsStore] Syncing pipelines to backend for all tabs...");
        for (const tab of this.tabMap.values()) {
            if (!tab.pipeline || tab.pipeline.steps.length === 0) continue;
            try {
                await setTabPipeline(tab.id, tab.pipeline);
                log.info(`[TabsStore] Synced pipeline for tab ${tab.id} (${tab.name})`);
            } catch (error) {
                log.error(`[TabsStore] Failed to sync pipeline for tab ${tab.id}: ${errorText(error)}`);
            }
        }
        log.info("[TabsStore] Pipeline sync complete");
    }

    private async restoreSources(): Promise<void> {
        log.info("[TabsStore] Restoring sources for all tabs...");
        for (const tab of this.tabMap.values()) {
            log.info(`[TabsStore] Restoring ${tab.sources.length} sources for tab ${tab.name}`);
            const failed = new Map<number, string>();
            for (const [index, source] of tab.sources.entries()) {
                if (!source.enabled) {
                    log.info(`[TabsStore] Skipping disabled source: ${JSON.stringify(source)}`);
                    continue;
                }
                const sourceType = toLogSourceType(source);
                if (!sourceType) continue;
                log.info(`[TabsStore] Starting source: ${JSON.stringify(sourceType)}`);
                try {
                    await invoke("add_tab_source", { tabId: tab.id, sourceType });
                    log.info("[TabsStore] Source started successfully");
                } catch (error) {
                    log.error(`[TabsStore] Failed to restore source: ${errorText(error)}`);
                    // A source that no longer starts (its port taken, its file gone) collects nothing:
                    // the user must know.
                    toast.error(`[${tab.name}] ${describeSource(source)} did not start: ${errorText(error)}`, 8000);
                    failed.set(index, errorText(error));
                }
            }
            // The record keeps why: the status bar and the tab settings show it.
            const current = this.tabMap.get(tab.id);
            if (failed.size > 0 && current)
                this.updateTab(tab.id, {
                    sources: current.sources.map((s, i) =>
                        failed.has(i) ? { ...s, status: "error", error: failed.get(i) } : s,
                    ),
                });
        }
        log.info("[TabsStore] Source restoration complete");
    }

    /** Creates the tab in the backend and here, and makes it active. The caller starts its sources. */
    async createTab(name?: string, sources?: TabSourceConfig[], maxLogs?: number): Promise<TabRecord> {
        const now = new Date().toISOString();
        const tab: TabRecord = {
            id: generateUUID(),
            name: name ?? `Tab ${this.tabMap.size + 1}`,
            createdAt: now,
            sources: sources ?? [],
            maxLogs: maxLogs ?? DEFAULT_LOG_LIMIT,
            stats: { logCount: 0, memoryUsage: 0, lastActivity: now },
        };
        try {
            await invoke("create_tab", { tabId: tab.id, name: tab.name, maxLogs: tab.maxLogs });
        } catch (error) {
            log.error(`[TabsStore] Failed to create tab in backend: ${errorText(error)}`);
            throw error;
        }
        const map = new Map(this.tabMap);
        map.set(tab.id, tab);
        this.tabMap = map;
        this.activeTabId = tab.id;
        this.persist();
        return tab;
    }

    updateTab(id: string, patch: Partial<TabRecord>): void {
        const tab = this.tabMap.get(id);
        if (!tab) return;
        if (typeof patch.maxLogs === "number") {
            invoke("set_tab_log_limit", { tabId: id, limit: patch.maxLogs }).catch((error) =>
                log.error(`[TabsStore] Failed to update tab log limit: ${errorText(error)}`),
            );
        }
        if (typeof patch.name === "string") {
            invoke("set_tab_name", { tabId: id, name: patch.name }).catch((error) =>
                log.error(`[TabsStore] Failed to update tab name: ${errorText(error)}`),
            );
        }
        this.replace(id, { ...tab, ...patch });
        this.persist();
    }

    /** Merges statistics; not persisted by itself. */
    updateStats(id: string, stats: Partial<TabStats>): void {
        const tab = this.tabMap.get(id);
        if (!tab) return;
        this.replace(id, { ...tab, stats: { ...tab.stats, ...stats, lastActivity: new Date().toISOString() } });
    }

    async deleteTab(id: string, viewState?: TabViewState): Promise<void> {
        const tab = this.tabMap.get(id);
        if (tab) {
            deletedTabsStore.addDeletedTab(
                tab,
                viewState ?? {
                    visibleFields: [],
                    fieldOrder: [],
                    fieldColors: [],
                    fieldAliases: {},
                    queryHistory: tab.queryHistory ?? [],
                    knownFields: [],
                    favoriteFields: [],
                    hiddenFields: [],
                },
            );
        }
        try {
            await invoke("close_tab", { tabId: id });
        } catch (error) {
            log.error(`[TabsStore] Failed to close tab in backend: ${errorText(error)}`);
        }
        const map = new Map(this.tabMap);
        map.delete(id);
        this.tabMap = map;
        if (this.activeTabId === id) this.activeTabId = map.keys().next().value ?? null;
        this.persist();
    }

    switchTab(id: string): void {
        if (!this.tabMap.has(id)) return;
        this.activeTabId = id;
        this.persist();
        emit("active-tab-changed", { tabId: id }).catch(() => {});
    }

    /** The new display order; a tab the list leaves out leaves the store. */
    reorderTabs(ids: string[]): void {
        const map = new Map<string, TabRecord>();
        for (const id of ids) {
            const tab = this.tabMap.get(id);
            if (tab) map.set(id, tab);
        }
        this.tabMap = map;
        this.persist();
    }

    async restoreDeletedTab(index: number): Promise<TabRecord | null> {
        const entry = deletedTabsStore.removeFromHistory(index);
        if (!entry) return null;
        const old = entry.tab;
        const name = this.generateUniqueName(old.name);
        const tab = await this.createTab(name, old.sources, old.maxLogs);
        const restored: TabRecord = {
            ...tab,
            fieldAliases: entry.tabState.fieldAliases,
            visibleFields: entry.tabState.visibleFields,
            fieldOrder: entry.tabState.fieldOrder,
            fieldColors: entry.tabState.fieldColors,
            queryHistory: entry.tabState.queryHistory,
            pipeLogsEnabled: old.pipeLogsEnabled,
            pipeLogsPath: old.pipeLogsPath,
        };
        if (old.pipeline) {
            restored.pipeline = old.pipeline;
            try {
                await setTabPipeline(tab.id, old.pipeline);
            } catch (error) {
                log.error(`[TabsStore] Failed to restore pipeline: ${errorText(error)}`);
            }
        }
        this.replace(tab.id, restored);
        this.persist();
        log.info(`[TabsStore] Restored deleted tab: ${old.name}${name !== old.name ? ` as "${name}"` : ""}`);
        return restored;
    }

    /** Gives every tab that runs the stored pipeline its new version and re-parses its logs. */
    async updatePipelineAndReparse(pipelineId: string, pipeline: LogPipeline): Promise<void> {
        for (const tab of [...this.tabMap.values()]) {
            if (tab.pipelineId !== pipelineId) continue;
            try {
                const current = this.tabMap.get(tab.id);
                if (!current) continue;
                this.replace(tab.id, { ...current, pipeline });
                this.persist();
                await setTabPipeline(tab.id, pipeline);
                const count = await reparseTabLogs(tab.id);
                log.info(`[TabsStore] Reparsed ${count} logs for tab ${tab.name}`);
            } catch (error) {
                log.error(`[TabsStore] Failed to update pipeline for tab ${tab.id}: ${errorText(error)}`);
            }
        }
    }

    private replace(id: string, record: TabRecord): void {
        const map = new Map(this.tabMap);
        map.set(id, record);
        this.tabMap = map;
    }

    private persist(): void {
        const value: StoredTabs = { tabs: [...this.tabMap.entries()], activeTabId: this.activeTabId };
        storeService.set(TABS_KEY, value).catch((error) => log.error(`Failed to save tabs: ${errorText(error)}`));
        invoke("set_tab_order", { order: [...this.tabMap.keys()] }).catch((error) =>
            log.error(`Failed to sync tab order: ${errorText(error)}`),
        );
    }
}

/** A stored record with the values that must be there: an older or edited file may lack them. */
function normaliseRecord(id: string, stored: Partial<TabRecord>): TabRecord {
    const now = new Date().toISOString();
    const stats = (typeof stored.stats === "object" && stored.stats) || {
        logCount: 0,
        memoryUsage: 0,
        lastActivity: now,
    };
    return {
        ...stored,
        id,
        name: typeof stored.name === "string" ? stored.name : "Tab",
        createdAt: typeof stored.createdAt === "string" ? stored.createdAt : now,
        sources: Array.isArray(stored.sources) ? stored.sources : [],
        maxLogs: typeof stored.maxLogs === "number" && stored.maxLogs > 0 ? stored.maxLogs : DEFAULT_LOG_LIMIT,
        stats,
    } as TabRecord;
}

export const tabsStore = new TabsStore();
