// What the main page shows: the active tab's log state, or, without an active
// tab, the values of a window without tabs.

import { defaultAliases, type Aliases } from "../log-presentation";
import type { DisplayItem, TabState } from "../tab-log-state.svelte";
import type { ViewMode } from "../tab-record";

export const NO_TAB = Object.freeze({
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
    arrivedCount: 0,
    fieldAliases: defaultAliases() as Aliases,
    viewMode: "list" as ViewMode,
    columnWidths: new Map([
        ["$severity", 50],
        ["$timestamp", 140],
        ["$summary", 500],
    ]) as ReadonlyMap<string, number>,
});

export type ActiveView = Pick<TabState, keyof typeof NO_TAB>;
