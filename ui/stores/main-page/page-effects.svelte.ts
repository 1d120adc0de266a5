// What the main page follows once its tabs are restored: the tab switch, a
// window without tabs, closed tabs, the query text turned into filters, the
// query reaching the backend 200 ms after the last change, and the view
// settings saved a second after the last change.

import { untrack } from "svelte";
import { filtersFromQuery } from "../query-filters";
import type { TabState } from "../tab-log-state.svelte";
import type { ActiveView } from "./active-view";
import { viewSettingsKey } from "./ui-snapshot";

export const VIEW_SAVE_DELAY_MS = 1000;

export interface FollowedPage {
    ready(): boolean;
    activeTabId(): string | null;
    tabIds(): readonly string[];
    active(): TabState | null;
    /** Whether the field filters are writing the query text right now. */
    syncingFromFilters(): boolean;
    tabSwitched(tabId: string | null): void;
    offerNewTab(): void;
    /** The window's tabs now, after one was opened or closed. */
    tabsChanged(tabIds: ReadonlySet<string>): void;
    requestQuerySync(immediate: boolean): void;
    /** Saves the view settings into the settings object and the active tab's record. */
    saveViewSettings(): void;
}

/** Starts following; the returned function stops it. */
export function followPageState(page: FollowedPage): () => void {
    let viewSave: ReturnType<typeof setTimeout> | null = null;
    const stop = $effect.root(() => {
        // The tab switch.
        $effect(() => {
            const id = page.activeTabId();
            untrack(() => page.tabSwitched(id));
        });
        // A window without tabs offers a new one.
        $effect(() => {
            if (page.ready() && page.tabIds().length === 0) untrack(() => page.offerNewTab());
        });
        // What is kept per tab elsewhere than in its log state goes with a closed tab.
        $effect(() => {
            const ids = new Set(page.tabIds());
            untrack(() => page.tabsChanged(ids));
        });
        // A typed query text gives the filters, unless the filters just wrote the text.
        $effect(() => {
            const state = page.active();
            const text = state?.searchTerm;
            untrack(() => {
                if (!state || text === undefined || page.syncingFromFilters()) return;
                const { include, exclude } = filtersFromQuery(text);
                if (!sameFilters(state.fieldFilters, include)) state.fieldFilters = include;
                if (!sameFilters(state.fieldExcludeFilters, exclude)) state.fieldExcludeFilters = exclude;
            });
        });
        // Typing and filtering reach the backend 200 ms after the last change.
        let seen: { state: TabState; text: string; filters: unknown } | null = null;
        $effect(() => {
            const state = page.active();
            const text = state?.searchTerm ?? "";
            const filters = state?.fieldFilters;
            untrack(() => {
                if (state && seen?.state === state && (seen.text !== text || seen.filters !== filters))
                    page.requestQuerySync(false);
                seen = state ? { state, text, filters } : null;
            });
        });
        // View settings reach the settings file and the tab record 1 s after the last change.
        let lastKey: string | null = null;
        $effect(() => {
            const key = viewSettingsKey(page.activeTabId(), page.active() as ActiveView | null);
            untrack(() => {
                if (lastKey === null || key === lastKey) {
                    lastKey = key;
                    return;
                }
                lastKey = key;
                if (viewSave !== null) clearTimeout(viewSave);
                viewSave = setTimeout(() => {
                    viewSave = null;
                    page.saveViewSettings();
                }, VIEW_SAVE_DELAY_MS);
            });
        });
    });
    return () => {
        stop();
        if (viewSave !== null) clearTimeout(viewSave);
    };
}

function sameFilters(
    a: ReadonlyMap<string, ReadonlySet<string>>,
    b: ReadonlyMap<string, ReadonlySet<string>>,
): boolean {
    if (a.size !== b.size) return false;
    for (const [field, values] of a) {
        const other = b.get(field);
        if (!other || other.size !== values.size) return false;
        for (const v of values) if (!other.has(v)) return false;
    }
    return true;
}
