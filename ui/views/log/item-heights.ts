// How high each item of the log list is, before and after its expanded
// content has been measured.

import { isMarkerRow, type DisplayItem } from "$stores/tab-log-state.svelte";

export const LIST_ROW_HEIGHT = 36;
export const LIST_MARKER_HEIGHT = 50;
export const MAX_EXPANDED_HEIGHT = 1200;
export const MAX_JSON_ESTIMATE = 800;
export const OTHER_EXPANDED_ESTIMATE = 250;
/** Padding under the measured content of an expanded list row. */
export const LIST_MEASURE_PADDING = 20;
/** Changes of a measured height up to this many pixels re-lay nothing out. */
export const MEASURE_TOLERANCE = 5;

export type Density = "compact" | "normal" | "expanded";

export function baseRowHeight(density: Density): number {
    return density === "compact" ? 28 : density === "expanded" ? 48 : 36;
}

function jsonKeyCount(item: DisplayItem): number | null {
    if (isMarkerRow(item) || !item.Json) return null;
    const value = item.Json.value;
    return typeof value === "object" && value !== null ? Object.keys(value).length : 0;
}

export function listItemSize(
    item: DisplayItem | undefined,
    expanded: ReadonlySet<string>,
    measured: ReadonlyMap<string, number>,
): number {
    if (!item) return LIST_ROW_HEIGHT;
    if (isMarkerRow(item)) return LIST_MARKER_HEIGHT;
    if (!expanded.has(item.id)) return LIST_ROW_HEIGHT;
    const cached = measured.get(item.id);
    if (cached !== undefined) return Math.min(cached, MAX_EXPANDED_HEIGHT);
    const keys = jsonKeyCount(item);
    return keys === null ? OTHER_EXPANDED_ESTIMATE : Math.min(100 + 30 * keys, MAX_JSON_ESTIMATE);
}

export function tableItemSize(
    item: DisplayItem | undefined,
    expanded: ReadonlySet<string>,
    measuredContent: ReadonlyMap<string, number>,
    base: number,
): number {
    if (!item || isMarkerRow(item) || !expanded.has(item.id)) return base;
    const cached = measuredContent.get(item.id);
    if (cached !== undefined) return base + Math.min(cached, MAX_EXPANDED_HEIGHT);
    const keys = jsonKeyCount(item);
    return keys === null ? base + OTHER_EXPANDED_ESTIMATE : Math.min(base + 100 + 30 * keys, MAX_JSON_ESTIMATE);
}

/** Whether a new measurement replaces the cached one. */
export function measurementChanged(cached: number | undefined, measured: number): boolean {
    return cached === undefined || Math.abs(measured - cached) > MEASURE_TOLERANCE;
}

/** Cache entries of items no longer shown go once the cache outgrows twice the list (at least 100). */
export function pruneHeightCache(cache: Map<string, number>, items: readonly DisplayItem[]): void {
    if (cache.size <= Math.max(2 * items.length, 100)) return;
    const ids = new Set(items.map((i) => i.id));
    for (const id of [...cache.keys()]) if (!ids.has(id)) cache.delete(id);
}
