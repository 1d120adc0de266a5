// The view settings the main page writes into the settings object as one
// patch: the log font, the active tab's field display, query and filters,
// and the sidebar.

import { filtersToPairs } from "../tab-log-state.svelte";
import type { ActiveView } from "./active-view";

export function uiSnapshot(
    view: ActiveView,
    font: { fontSize: number; fontFamily: string },
    sidebar: { expanded: boolean; width: number },
): Record<string, unknown> {
    return {
        fontSize: font.fontSize,
        fontFamily: font.fontFamily,
        visibleFields: [...view.visibleFields],
        knownFields: [...view.knownFields],
        favoriteFields: [...view.favoriteFields],
        hiddenFields: [...view.hiddenFields],
        fieldOrder: [...view.fieldOrder],
        fieldColors: [...view.fieldColors],
        fieldAliases: { ...view.fieldAliases },
        sidebarExpanded: sidebar.expanded,
        sidebarWidth: sidebar.width,
        queryHistory: [...view.queryHistory],
        searchTerm: view.searchTerm,
        fieldFilters: filtersToPairs(view.fieldFilters),
    };
}

/** What the delayed save of the view settings compares: a change of any of these saves them a second later. */
export function viewSettingsKey(tabId: string | null, view: ActiveView | null): string {
    if (!view) return JSON.stringify([tabId]);
    return JSON.stringify([
        tabId,
        view.searchTerm,
        filtersToPairs(view.fieldFilters),
        view.queryHistory,
        view.viewMode,
        [...view.columnWidths],
    ]);
}
