// The columns of the table mode and the edits its header makes to them.

import { columnLabel } from "$stores/log-presentation";

export interface TableColumn {
    id: string;
    label: string;
    width: number;
}

export const FIXED_COLUMNS = ["$severity", "$timestamp", "$summary"] as const;
const FIXED = new Set<string>(FIXED_COLUMNS);
const DEFAULT_WIDTHS: Record<string, number> = { $severity: 50, $timestamp: 140, $summary: 500 };
export const DEFAULT_COLUMN_WIDTH = 150;
export const MIN_DRAG_WIDTH = 30;
/** The pin column before the first column, and room for the scroll bar after the last. */
export const PIN_COLUMN_WIDTH = 32;
export const TRAILING_SPACE = 16;

/** The field order first, then the fixed columns, then the visible fields; each once, only fixed or visible ones. */
export function tableColumns(
    fieldOrder: readonly string[],
    visibleFields: ReadonlySet<string>,
    columnWidths?: ReadonlyMap<string, number>,
): TableColumn[] {
    const ids: string[] = [];
    const taken = new Set<string>();
    const take = (id: string) => {
        if (taken.has(id) || !(FIXED.has(id) || visibleFields.has(id))) return;
        taken.add(id);
        ids.push(id);
    };
    fieldOrder.forEach(take);
    FIXED_COLUMNS.forEach(take);
    for (const field of visibleFields) if (!field.startsWith("$")) take(field);
    return ids.map((id) => ({
        id,
        label: columnLabel(id),
        width: columnWidths?.get(id) ?? DEFAULT_WIDTHS[id] ?? DEFAULT_COLUMN_WIDTH,
    }));
}

export function isRemovableColumn(id: string): boolean {
    return !FIXED.has(id);
}

export function tableMinWidth(columns: readonly TableColumn[]): number {
    return PIN_COLUMN_WIDTH + columns.reduce((sum, c) => sum + c.width, 0) + TRAILING_SPACE;
}

/** The dragged column taken out and put where the target stood before that. */
export function reorderColumns(ids: readonly string[], dragged: string, target: string): string[] | null {
    const from = ids.indexOf(dragged);
    const to = ids.indexOf(target);
    if (from < 0 || to < 0 || from === to) return null;
    const next = ids.filter((id) => id !== dragged);
    next.splice(to, 0, dragged);
    return next;
}

export function resizedWidth(startWidth: number, movement: number): number {
    return Math.max(MIN_DRAG_WIDTH, startWidth + movement);
}
