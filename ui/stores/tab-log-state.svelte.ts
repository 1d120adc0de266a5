// Each tab's view of its logs: the newest window the backend pushed, with the
// tab's markers placed between the entries, its pins, and what the user set
// for the view. The backend filters; nothing here filters or polls.

import { untrack } from "svelte";
import { errorText, invoke } from "./backend";
import { freshEntries } from "./window-cache";
import { defaultAliases, type Aliases } from "./log-presentation";
import { log } from "./logger";
import type { TabRecord, ViewMode } from "./tab-record";
import { tabsStore, type TabsStore } from "./tabs.svelte";
import type {
    FieldFilterParam,
    FieldValueCount,
    JsonValue,
    StoredLogEntry,
    TabMarker,
    TabWindowUpdated,
    WindowedLogs,
} from "./types";

/** A marker as it stands in a tab's list between the entries. */
export interface MarkerRow {
    id: string;
    Marker: { label: string; createdAt: string; color: string | null; insertedAfterLogId: string | null };
}

export type DisplayItem = StoredLogEntry | MarkerRow;

export function isMarkerRow(item: DisplayItem): item is MarkerRow {
    return (item as MarkerRow).Marker !== undefined;
}

/** Whether a list holds marker rows, for the lists this module made: no need to look through them. */
const holdsMarkers = new WeakMap<readonly DisplayItem[], boolean>();

/** Whether a list holds marker rows; a list of a tab's state is known without a look through it. */
export function hasMarkerRows(items: readonly DisplayItem[]): boolean {
    let known = holdsMarkers.get(items);
    if (known === undefined) {
        known = items.some(isMarkerRow);
        holdsMarkers.set(items, known);
    }
    return known;
}

export const DEFAULT_COLUMN_WIDTHS: ReadonlyArray<[string, number]> = [
    ["$severity", 32],
    ["$timestamp", 140],
    ["$_source", 100],
    ["$summary", 500],
];
export const MIN_COLUMN_WIDTH = 30;
export const QUERY_HISTORY_SIZE = 50;
export const INITIAL_PAGE_SIZE = 200;
const FIELD_DISCOVERY_DEPTH = 3;

/** The include filters as the backend takes them: only fields with values. */
export function filterParams(filters: ReadonlyMap<string, ReadonlySet<string>>): FieldFilterParam[] {
    const out: FieldFilterParam[] = [];
    for (const [field, values] of filters) if (values.size > 0) out.push({ field, values: [...values] });
    return out;
}

export function filtersToPairs(filters: ReadonlyMap<string, ReadonlySet<string>>): Array<[string, string[]]> {
    return [...filters].map(([field, values]) => [field, [...values]]);
}

export function filtersFromPairs(pairs: unknown): Map<string, Set<string>> {
    const map = new Map<string, Set<string>>();
    if (!Array.isArray(pairs)) return map;
    for (const pair of pairs) {
        if (Array.isArray(pair) && typeof pair[0] === "string" && Array.isArray(pair[1]))
            map.set(pair[0], new Set(pair[1].filter((v: unknown): v is string => typeof v === "string")));
    }
    return map;
}

function markerRow(marker: TabMarker): MarkerRow {
    return {
        id: marker.id,
        Marker: {
            label: marker.label ?? "",
            createdAt: marker.createdAt ?? "",
            color: marker.color ?? null,
            insertedAfterLogId: marker.insertedAfterLogId ?? null,
        },
    };
}

function sameMarker(a: MarkerRow, b: MarkerRow): boolean {
    return (
        a.Marker.label === b.Marker.label &&
        a.Marker.createdAt === b.Marker.createdAt &&
        a.Marker.color === b.Marker.color &&
        a.Marker.insertedAfterLogId === b.Marker.insertedAfterLogId
    );
}

function sameSet(a: ReadonlySet<string>, b: readonly string[]): boolean {
    if (a.size !== b.length) return false;
    for (const id of b) if (!a.has(id)) return false;
    return true;
}

function isObject(value: unknown): value is Record<string, JsonValue> {
    return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * The list with the markers placed: one after another, each directly after
 * its entry (so a later marker of the same entry stands nearer to it), at the
 * end when its entry is not in the list, at the front when it has none.
 */
export function placeMarkers(items: readonly DisplayItem[], markers: readonly MarkerRow[]): DisplayItem[] {
    if (markers.length === 0) return items.filter((i) => !isMarkerRow(i));
    const front: MarkerRow[] = [];
    const after = new Map<string, MarkerRow[]>();
    for (const m of markers) {
        const anchor = m.Marker.insertedAfterLogId;
        if (!anchor) front.unshift(m);
        else after.set(anchor, [m, ...(after.get(anchor) ?? [])]);
    }
    const out: DisplayItem[] = [...front];
    const placed = new Set<string>();
    for (const item of items) {
        if (isMarkerRow(item)) continue;
        out.push(item);
        const here = after.get(item.id);
        if (here && !placed.has(item.id)) {
            out.push(...here);
            placed.add(item.id);
        }
    }
    for (const m of markers) {
        const anchor = m.Marker.insertedAfterLogId;
        if (anchor && !placed.has(anchor)) out.push(m);
    }
    return out;
}

/** The index of the item with `id`, looked for from `hint` towards the head (where trims move it), then after it; -1 when absent. */
export function indexNear(items: readonly { id: string }[], id: string, hint: number): number {
    const start = Math.min(hint, items.length - 1);
    for (let i = start; i >= 0; i--) if (items[i].id === id) return i;
    for (let i = start + 1; i < items.length; i++) if (items[i].id === id) return i;
    return -1;
}

/** Field paths of an object to a depth of three keys; arrays are followed through their first element. */
export function discoverFieldPaths(obj: Record<string, JsonValue>, into: Set<string>, prefix = "", depth = 1): void {
    for (const [key, value] of Object.entries(obj)) {
        const path = prefix ? `${prefix}.${key}` : key;
        into.add(path);
        if (depth >= FIELD_DISCOVERY_DEPTH) continue;
        if (isObject(value)) discoverFieldPaths(value, into, path, depth + 1);
        else if (Array.isArray(value) && value.length > 0 && isObject(value[0]))
            discoverFieldPaths(value[0], into, `${path}[*]`, depth + 1);
    }
}

/**
 * How many entries a tab's store had taken when it stored the entry of this
 * id ("log-{ms}-{counter}", the counter never reset), or null for another
 * id. A full tab's count stays at its limit; this keeps counting.
 */
export function arrivalCount(id: unknown): number | null {
    const m = typeof id === "string" ? /^log-\d+-(\d+)$/.exec(id) : null;
    return m ? Number(m[1]) : null;
}

export interface TabStateInit {
    maxLogLimit?: number;
}

export class TabState {
    readonly tabId: string;
    logs = $state.raw<DisplayItem[]>([]);
    pinnedLogs = $state.raw<ReadonlySet<string>>(new Set());
    expandedLogs = $state.raw<ReadonlySet<string>>(new Set());
    logIdCounter = 0;
    hasMoreBefore = $state(false);
    hasMoreAfter = $state(false);
    unfilteredTotalCount = $state(0);
    /** The store's arrival counter of the newest entry seen (0 before any): what the log rate counts. */
    arrivedCount = $state(0);
    isLoadingInitial = $state(false);
    pageSize = INITIAL_PAGE_SIZE;
    markers = $state.raw<ReadonlySet<string>>(new Set());
    markerEntries = $state.raw<ReadonlyMap<string, MarkerRow>>(new Map());
    searchTerm = $state("");
    queryHistory = $state.raw<string[]>([]);
    historySize = QUERY_HISTORY_SIZE;
    fieldFilters = $state.raw<ReadonlyMap<string, ReadonlySet<string>>>(new Map());
    fieldExcludeFilters = $state.raw<ReadonlyMap<string, ReadonlySet<string>>>(new Map());
    visibleFields = $state.raw<ReadonlySet<string>>(new Set(["$_source"]));
    fieldOrder = $state.raw<string[]>([]);
    fieldColors = $state.raw<ReadonlyMap<string, string>>(new Map());
    knownFields = $state.raw<ReadonlySet<string>>(new Set());
    favoriteFields = $state.raw<ReadonlySet<string>>(new Set());
    hiddenFields = $state.raw<ReadonlySet<string>>(new Set());
    fieldAliases = $state.raw<Aliases>(defaultAliases());
    viewMode = $state<ViewMode>("list");
    columnWidths = $state.raw<ReadonlyMap<string, number>>(new Map(DEFAULT_COLUMN_WIDTHS));
    fieldAggregation = $state.raw<ReadonlyMap<string, ReadonlyMap<string, number>>>(new Map());
    autoScroll = $state(true);
    isUserScrolling = false;
    isPaused = $state(false);
    focusedLogIndex = $state(-1);
    lastUserScrollIntentAt = 0;
    maxLogLimit = $state(10000);
    savedScrollTop = 0;
    scrollTimeout: ReturnType<typeof setTimeout> | null = null;

    /** Entries already searched for field paths: a window keeps the objects of entries that stayed. */
    private searched = new WeakSet<object>();

    constructor(tabId: string, init: TabStateInit = {}) {
        this.tabId = tabId;
        if (typeof init.maxLogLimit === "number") this.maxLogLimit = init.maxLogLimit;
    }

    filteredLogs = $derived(this.logs);

    async loadInitialLogs(limit = this.pageSize): Promise<void> {
        if (this.isLoadingInitial) return;
        this.isLoadingInitial = true;
        const tabId = this.tabId;
        try {
            const filters = filterParams(this.fieldFilters);
            await invoke("set_tab_query", {
                tabId,
                query: this.searchTerm === "" ? null : this.searchTerm,
                fieldFilters: filters.length > 0 ? filters : null,
            });
            const args: Record<string, unknown> = { tabId, messageField: "message", direction: "latest", limit };
            const query = this.searchTerm.trim();
            if (query !== "") args.query = query;
            if (filters.length > 0) args.fieldFilters = filters;
            const [window, pinned, markers, fields] = await Promise.all([
                invoke<WindowedLogs>("query_logs_window", args),
                invoke<string[]>("get_tab_pinned_ids", { tabId }).catch(() => [] as string[]),
                invoke<TabMarker[]>("list_tab_markers", { tabId }).catch(() => [] as TabMarker[]),
                invoke<Record<string, FieldValueCount[]>>("aggregate_fields", {
                    tabId,
                    messageField: "message",
                    query: null,
                }).catch(() => ({})),
            ]);
            this.setPinned(Array.isArray(pinned) ? pinned : []);
            this.setMarkers(Array.isArray(markers) ? markers : []);
            this.updateFieldAggregation(
                isObject(fields) ? (fields as unknown as Record<string, FieldValueCount[]>) : {},
            );
            this.replaceWithWindow(window);
            // A page loaded again finds the tab's entries in the backend: they count from the start.
            if (query === "" && filters.length === 0 && typeof window.total === "number")
                this.unfilteredTotalCount = window.total;
        } catch (error) {
            log.error(`[TabState] Failed to load initial logs: ${errorText(error)}`);
        } finally {
            this.isLoadingInitial = false;
        }
    }

    applyWindowSnapshot(payload: TabWindowUpdated): void {
        this.setMarkers(Array.isArray(payload.markers) ? payload.markers : []);
        this.setPinned(Array.isArray(payload.pinnedIds) ? payload.pinnedIds : []);
        this.unfilteredTotalCount = typeof payload.unfilteredTotal === "number" ? payload.unfilteredTotal : 0;
        this.replaceWithWindow(payload.window);
    }

    private setPinned(ids: string[]): void {
        if (!sameSet(this.pinnedLogs, ids)) this.pinnedLogs = new Set(ids);
    }

    private setMarkers(list: TabMarker[]): void {
        const old = this.markerEntries;
        let changed = old.size !== list.length;
        const entries = new Map<string, MarkerRow>();
        for (const marker of list) {
            const row = markerRow(marker);
            const previous = old.get(row.id);
            // Unchanged markers keep their row object, so their view is not redrawn.
            if (previous && sameMarker(previous, row)) entries.set(row.id, previous);
            else {
                entries.set(row.id, row);
                changed = true;
            }
        }
        if (!changed && [...old.keys()].every((id, i) => id === list[i]?.id)) return;
        this.markerEntries = entries;
        this.markers = new Set(entries.keys());
    }

    private replaceWithWindow(window: WindowedLogs | null | undefined): void {
        const logs = Array.isArray(window?.logs) ? window.logs : [];
        // Entries the page held before were seen with the window they came in.
        const fresh = freshEntries(logs) ?? logs;
        for (const entry of fresh) {
            if (entry.id === undefined || entry.id === null) entry.id = `log-${this.tabId}-${this.logIdCounter++}`;
        }
        this.hasMoreBefore = window?.has_more_before === true;
        this.hasMoreAfter = window?.has_more_after === true;
        const arrived = arrivalCount(window?.last_id ?? logs[logs.length - 1]?.id);
        if (arrived !== null && arrived > this.arrivedCount) this.arrivedCount = arrived;
        const items = this.markerEntries.size > 0 ? placeMarkers(logs, [...this.markerEntries.values()]) : logs;
        // Every marker is placed somewhere; the backend's entries are never markers.
        holdsMarkers.set(items, this.markerEntries.size > 0);
        const focused = this.focusedLogIndex;
        const focusedId = focused >= 0 ? this.logs[focused]?.id : undefined;
        this.logs = items;
        // The focus stays on its entry while the window moves under it, and goes when the entry does.
        if (focusedId !== undefined && items[focused]?.id !== focusedId)
            this.focusedLogIndex = indexNear(items, focusedId, focused);
        this.discoverFields(fresh);
    }

    private discoverFields(logs: readonly StoredLogEntry[]): void {
        let found: Set<string> | null = null;
        for (const entry of logs) {
            if (this.searched.has(entry)) continue;
            this.searched.add(entry);
            const obj = entry.Json ? entry.Json.value : entry.Structured?.fields;
            if (!isObject(obj)) continue;
            found ??= new Set();
            discoverFieldPaths(obj, found);
        }
        if (!found) return;
        let known: Set<string> | null = null;
        for (const path of found) {
            if (this.knownFields.has(path)) continue;
            known ??= new Set(this.knownFields);
            known.add(path);
        }
        if (known) this.knownFields = known;
    }

    updateFieldAggregation(fields: Record<string, FieldValueCount[]>): void {
        const aggregation = new Map<string, Map<string, number>>();
        let known: Set<string> | null = null;
        for (const [field, values] of Object.entries(fields ?? {})) {
            const counts = new Map<string, number>();
            if (Array.isArray(values)) for (const v of values) counts.set(String(v.value), Number(v.count));
            aggregation.set(field, counts);
            if (!this.knownFields.has(field)) {
                known ??= new Set(this.knownFields);
                known.add(field);
            }
        }
        this.fieldAggregation = aggregation;
        if (known) this.knownFields = known;
    }

    clearLogs(keepPinned = false): void {
        if (keepPinned) {
            this.logs = this.logs.filter((i) => !isMarkerRow(i) && this.pinnedLogs.has(i.id));
        } else {
            this.logs = [];
            this.pinnedLogs = new Set();
            this.expandedLogs = new Set();
            this.markers = new Set();
            this.markerEntries = new Map();
        }
        this.focusedLogIndex = -1;
        this.hasMoreBefore = false;
        this.hasMoreAfter = false;
    }

    toggleExpand(id: string): void {
        if (this.expandedLogs.has(id)) this.collapse(id);
        else this.expand(id);
    }
    expand(id: string): void {
        if (this.expandedLogs.has(id)) return;
        this.expandedLogs = new Set([...this.expandedLogs, id]);
    }
    collapse(id: string): void {
        if (!this.expandedLogs.has(id)) return;
        const next = new Set(this.expandedLogs);
        next.delete(id);
        this.expandedLogs = next;
    }

    isMarker(id: string): boolean {
        return this.markers.has(id);
    }
    getMarkers(): MarkerRow[] {
        return [...this.markerEntries.values()];
    }
    scrollToMarker(markerId: string): void {
        const index = this.logs.findIndex((i) => i.id === markerId);
        if (index >= 0) this.focusedLogIndex = index;
    }

    addQueryToHistory(query: string): void {
        if (query.trim() === "") return;
        this.queryHistory = [query, ...this.queryHistory.filter((q) => q !== query)].slice(0, this.historySize);
    }
    clearQueryHistory(): void {
        this.queryHistory = [];
    }

    private static withValue(map: ReadonlyMap<string, ReadonlySet<string>>, field: string, value: string) {
        const next = new Map(map);
        next.set(field, new Set([...(map.get(field) ?? []), value]));
        return next;
    }
    private static withoutValue(map: ReadonlyMap<string, ReadonlySet<string>>, field: string, value: string) {
        const values = map.get(field);
        if (!values?.has(value)) return map;
        const next = new Map(map);
        const rest = new Set(values);
        rest.delete(value);
        if (rest.size === 0) next.delete(field);
        else next.set(field, rest);
        return next;
    }
    private static withoutField(map: ReadonlyMap<string, ReadonlySet<string>>, field: string) {
        if (!map.has(field)) return map;
        const next = new Map(map);
        next.delete(field);
        return next;
    }

    addFieldFilter(field: string, value: string): void {
        this.fieldExcludeFilters = TabState.withoutValue(this.fieldExcludeFilters, field, value);
        this.fieldFilters = TabState.withValue(this.fieldFilters, field, value);
    }
    addFieldExcludeFilter(field: string, value: string): void {
        this.fieldFilters = TabState.withoutValue(this.fieldFilters, field, value);
        this.fieldExcludeFilters = TabState.withValue(this.fieldExcludeFilters, field, value);
    }
    removeFieldFilter(field: string, value: string): void {
        this.fieldFilters = TabState.withoutValue(this.fieldFilters, field, value);
    }
    removeFieldExcludeFilter(field: string, value: string): void {
        this.fieldExcludeFilters = TabState.withoutValue(this.fieldExcludeFilters, field, value);
    }
    clearFieldFilter(field: string): void {
        this.fieldFilters = TabState.withoutField(this.fieldFilters, field);
    }
    clearFieldExcludeFilter(field: string): void {
        this.fieldExcludeFilters = TabState.withoutField(this.fieldExcludeFilters, field);
    }
    clearFieldFilters(): void {
        this.fieldFilters = new Map();
        this.fieldExcludeFilters = new Map();
    }

    toggleFavorite(field: string): void {
        this.favoriteFields = toggled(this.favoriteFields, field);
    }
    toggleHidden(field: string): void {
        this.hiddenFields = toggled(this.hiddenFields, field);
    }

    setViewMode(mode: ViewMode): void {
        this.viewMode = mode;
    }
    toggleViewMode(): void {
        this.viewMode = this.viewMode === "list" ? "table" : "list";
    }

    setColumnWidth(id: string, width: number): void {
        const next = new Map(this.columnWidths);
        next.set(id, Math.max(MIN_COLUMN_WIDTH, width));
        this.columnWidths = next;
    }

    setMaxLogLimit(limit: number): void {
        this.maxLogLimit = limit;
        if (this.logs.length > limit) {
            this.logs = this.logs.slice(this.logs.length - limit);
            this.hasMoreBefore = true;
        }
    }

    destroy(): void {
        if (this.scrollTimeout !== null) clearTimeout(this.scrollTimeout);
        this.scrollTimeout = null;
    }
}

function toggled(set: ReadonlySet<string>, item: string): Set<string> {
    const next = new Set(set);
    if (next.has(item)) next.delete(item);
    else next.add(item);
    return next;
}

function copyViewSettings(state: TabState, record: TabRecord): void {
    if (typeof record.searchTerm === "string") state.searchTerm = record.searchTerm;
    if (record.fieldFilters !== undefined) state.fieldFilters = filtersFromPairs(record.fieldFilters);
    if (Array.isArray(record.queryHistory))
        state.queryHistory = record.queryHistory.filter((q) => typeof q === "string");
    if (isObject(record.fieldAliases)) state.fieldAliases = { ...(record.fieldAliases as Aliases) };
    if (Array.isArray(record.visibleFields)) state.visibleFields = new Set(record.visibleFields);
    if (Array.isArray(record.fieldOrder)) state.fieldOrder = [...record.fieldOrder];
    if (Array.isArray(record.fieldColors))
        state.fieldColors = new Map(
            record.fieldColors.filter((p): p is [string, string] => Array.isArray(p) && typeof p[0] === "string"),
        );
    if (record.viewMode === "list" || record.viewMode === "table") state.viewMode = record.viewMode;
    if (Array.isArray(record.columnWidths))
        state.columnWidths = new Map(
            record.columnWidths.filter(
                (p): p is [string, number] => Array.isArray(p) && typeof p[0] === "string" && typeof p[1] === "number",
            ),
        );
}

/** The log states of the window's tabs, created and dropped in step with the tabs store. */
export class TabStateManager {
    states = $state.raw<ReadonlyMap<string, TabState>>(new Map());
    private stopWatching: (() => void) | null = null;

    constructor(private readonly tabs: TabsStore = tabsStore) {}

    /** Follows the tabs store from now on. */
    watch(): void {
        if (this.stopWatching) return;
        this.stopWatching = $effect.root(() => {
            $effect(() => {
                const tabs = this.tabs.tabs;
                untrack(() => this.sync(tabs));
            });
        });
    }

    unwatch(): void {
        this.stopWatching?.();
        this.stopWatching = null;
    }

    /** Creates a state for every new tab and destroys those of tabs that are gone. */
    sync(tabs: readonly TabRecord[] = this.tabs.tabs): void {
        const ids = new Set(tabs.map((t) => t.id));
        for (const id of this.states.keys()) if (!ids.has(id)) this.destroyStateForTab(id);
        for (const tab of tabs)
            if (!this.states.has(tab.id)) this.createStateForTab(tab.id, { maxLogLimit: tab.maxLogs });
    }

    getState(tabId: string): TabState | null {
        const state = this.states.get(tabId);
        if (state) return state;
        const tab = this.tabs.getTab(tabId);
        return tab ? this.createStateForTab(tabId, { maxLogLimit: tab.maxLogs }) : null;
    }

    get activeState(): TabState | null {
        const id = this.tabs.activeTabId;
        return id ? (this.states.get(id) ?? null) : null;
    }

    createStateForTab(tabId: string, init: TabStateInit = {}): TabState {
        const state = new TabState(tabId, init);
        const record = this.tabs.getTab(tabId);
        if (record) copyViewSettings(state, record);
        const next = new Map(this.states);
        next.set(tabId, state);
        this.states = next;
        state
            .loadInitialLogs()
            .then(() => this.updateTabStats(tabId))
            .catch((error) =>
                log.error(`[TabStateManager] Failed to load initial logs for tab ${tabId}: ${errorText(error)}`),
            );
        return state;
    }

    persistFilterState(tabId: string): void {
        const state = this.states.get(tabId);
        if (!state) return;
        this.tabs.updateTab(tabId, {
            searchTerm: state.searchTerm,
            fieldFilters: filtersToPairs(state.fieldFilters),
            queryHistory: [...state.queryHistory],
            fieldAliases: { ...state.fieldAliases },
            visibleFields: [...state.visibleFields],
            fieldOrder: [...state.fieldOrder],
            fieldColors: [...state.fieldColors],
            viewMode: state.viewMode,
            columnWidths: [...state.columnWidths],
        });
    }

    destroyStateForTab(tabId: string): void {
        const state = this.states.get(tabId);
        if (!state) return;
        state.destroy();
        const next = new Map(this.states);
        next.delete(tabId);
        this.states = next;
    }

    updateTabStats(tabId: string): void {
        const state = this.states.get(tabId);
        if (!state) return;
        this.tabs.updateStats(tabId, {
            logCount: state.unfilteredTotalCount || state.logs.length,
            memoryUsage: 0,
            lastActivity: new Date().toISOString(),
        });
    }

    /** Fetches a tab's window again, as its first load did: the page lost the one it was sent. */
    reloadWindow(tabId: string): void {
        void this.states.get(tabId)?.loadInitialLogs();
    }

    applyWindowSnapshot(payload: TabWindowUpdated): void {
        if (!payload || typeof payload.tabId !== "string" || !this.tabs.getTab(payload.tabId)) return;
        const state = this.getState(payload.tabId);
        if (!state) return;
        state.applyWindowSnapshot(payload);
        this.updateTabStats(payload.tabId);
    }

    setMaxLogLimit(limit: number, tabId?: string): void {
        if (tabId !== undefined) {
            this.states.get(tabId)?.setMaxLogLimit(limit);
            return;
        }
        for (const state of this.states.values()) state.setMaxLogLimit(limit);
    }
}

let manager: TabStateManager | null = null;

/** The window's one manager, created on first use; the main page starts it following the tabs store. */
export function getTabStateManager(): TabStateManager {
    manager ??= new TabStateManager();
    return manager;
}
