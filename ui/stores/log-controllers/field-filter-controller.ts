// Field filters of the active tab, kept in step with its query text: every
// change rewrites the text from the filters, and the page reads the filters
// back from a text the user typed.

import { log } from "../logger";
import { queryWithFilters } from "../query-filters";
import type { TabState } from "../tab-log-state.svelte";
import type { ActiveState } from "./active-state";

export type FilterMode = "include" | "exclude" | "clear";

export class FieldFilterController {
    /** Set from the start of a filter change until the current task has finished. */
    syncingFromFilters = false;

    constructor(
        private readonly active: ActiveState,
        private readonly saveUiSnapshot: () => void,
        private readonly addToHistory: (text: string) => void,
    ) {}

    private change(apply: (state: TabState) => void): void {
        const state = this.active();
        if (!state) {
            log.error("[FieldFilterController] No active state!");
            return;
        }
        this.syncingFromFilters = true;
        apply(state);
        const text = queryWithFilters(state.searchTerm, state.fieldFilters, state.fieldExcludeFilters);
        state.searchTerm = text;
        if (text !== "") this.addToHistory(text);
        setTimeout(() => (this.syncingFromFilters = false), 0);
        this.saveUiSnapshot();
    }

    toggleFieldFilter(field: string, value: string, mode?: FilterMode): void {
        this.change((state) => {
            const included = state.fieldFilters.get(field)?.has(value) ?? false;
            const excluded = state.fieldExcludeFilters.get(field)?.has(value) ?? false;
            const next: FilterMode = mode ?? (included ? "exclude" : excluded ? "clear" : "include");
            state.removeFieldFilter(field, value);
            state.removeFieldExcludeFilter(field, value);
            if (next === "include") state.addFieldFilter(field, value);
            else if (next === "exclude") state.addFieldExcludeFilter(field, value);
        });
    }

    handleFieldClick(field: string, value: string): void {
        this.change((state) => {
            if (state.fieldFilters.get(field)?.has(value)) state.removeFieldFilter(field, value);
            else state.addFieldFilter(field, value);
        });
    }

    handleFieldExclude(field: string, value: string): void {
        this.change((state) => {
            if (state.fieldExcludeFilters.get(field)?.has(value)) state.removeFieldExcludeFilter(field, value);
            else state.addFieldExcludeFilter(field, value);
        });
    }

    clearFieldFilters(field: string): void {
        this.change((state) => {
            state.clearFieldFilter(field);
            state.clearFieldExcludeFilter(field);
        });
    }

    getFieldFilters(): ReadonlyMap<string, ReadonlySet<string>> {
        return this.active()?.fieldFilters ?? new Map();
    }
    getFieldExcludeFilters(): ReadonlyMap<string, ReadonlySet<string>> {
        return this.active()?.fieldExcludeFilters ?? new Map();
    }
    hasFilter(field: string, value: string): boolean {
        return this.active()?.fieldFilters.get(field)?.has(value) ?? false;
    }
    hasExcludeFilter(field: string, value: string): boolean {
        return this.active()?.fieldExcludeFilters.get(field)?.has(value) ?? false;
    }
}
