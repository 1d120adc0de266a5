// Filtering and order of the definition lists of the pipeline windows:
// custom items before built-in ones, each group oldest first.

import { definitionOrder } from "./definitions";
import type { GrokPatternPack, LogProcessor, PipelineTemplate } from "./types";

/** Case-insensitive containment of the text as typed; a blank text matches everything. */
function matcher(search: string): (text: string | null | undefined) => boolean {
    if (search.trim() === "") return () => true;
    const needle = search.toLowerCase();
    return (text) => !!text && text.toLowerCase().includes(needle);
}

export interface PipelineFilters {
    search: string;
    showBuiltIn: boolean;
}

export function filterPipelines(list: PipelineTemplate[], f: PipelineFilters): PipelineTemplate[] {
    const has = matcher(f.search);
    return definitionOrder(list.filter((p) => (f.showBuiltIn || !p.isBuiltIn) && (has(p.name) || has(p.description))));
}

export const pipelineFiltersActive = (f: PipelineFilters) => f.search !== "" || !f.showBuiltIn;

export type ProcessorTypeFilter = "all" | "grok" | "regex";

export interface ProcessorFilters {
    search: string;
    type: ProcessorTypeFilter;
    showBuiltIn: boolean;
}

export function filterProcessors(list: LogProcessor[], f: ProcessorFilters): LogProcessor[] {
    const has = matcher(f.search);
    return definitionOrder(
        list.filter(
            (p) =>
                (f.type === "all" || p.type === f.type) &&
                (f.showBuiltIn || !p.isBuiltIn) &&
                (has(p.name) || has(p.description)),
        ),
    );
}

export const processorFiltersActive = (f: ProcessorFilters) => f.search !== "" || f.type !== "all" || !f.showBuiltIn;

export interface PackFilters {
    search: string;
    category: string;
    showBuiltIn: boolean;
}

export function filterPacks(list: GrokPatternPack[], f: PackFilters): GrokPatternPack[] {
    const has = matcher(f.search);
    return definitionOrder(
        list.filter(
            (p) =>
                (f.category === "all" || p.category === f.category) &&
                (f.showBuiltIn || !p.isBuiltIn) &&
                (has(p.name) || has(p.description) || p.patterns.some((pattern) => has(pattern.name))),
        ),
    );
}

export const packFiltersActive = (f: PackFilters) => f.search !== "" || f.category !== "all" || !f.showBuiltIn;

/** The categories the packs carry, in ascending order, for the list's filter. */
export function packCategories(list: GrokPatternPack[]): string[] {
    return [...new Set(list.map((p) => p.category))].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/** Icon and badge colour of a processor type. */
export function processorTypeIcon(type: string | undefined): string {
    switch (type) {
        case "json":
            return "curlybraces";
        case "logfmt":
            return "equal";
        case "grok":
            return "percent";
        case "regex":
            return "asterisk";
        default:
            return "document";
    }
}

export function processorTypeBadge(type: string): string {
    switch (type) {
        case "json":
            return "badge-info";
        case "logfmt":
            return "badge-success";
        case "grok":
            return "badge-warning";
        case "regex":
            return "badge-error";
        default:
            return "badge-neutral";
    }
}

export function packCategoryBadge(category: string): string {
    switch (category.toLowerCase()) {
        case "multiline":
            return "badge-info";
        case "java":
            return "badge-warning";
        case "imported":
            return "badge-success";
        default:
            return "badge-neutral";
    }
}
