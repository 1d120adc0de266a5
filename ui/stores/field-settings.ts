// The rules of a tab's field list in its settings: which rows there are and
// in what order, which are shown, and what Show All, Hide All, Reset, a drag
// and the aliases do to the tab's field settings.

export const BUILT_IN_FIELDS: ReadonlyArray<[string, string]> = [
    ["$severity", "Severity"],
    ["$timestamp", "Timestamp"],
    ["$_source", "Source"],
    ["$summary", "Summary"],
];
const BUILT_IN_NAMES = new Map(BUILT_IN_FIELDS);
/** Always shown in the log header; their visibility cannot be switched off. */
export const ALWAYS_VISIBLE = new Set(["$severity", "$timestamp", "$summary"]);

export const FIELD_COLOURS: ReadonlyArray<[string, string | null]> = [
    ["Default", null],
    ["Blue", "#3b82f6"],
    ["Green", "#10b981"],
    ["Yellow", "#f59e0b"],
    ["Red", "#ef4444"],
    ["Purple", "#8b5cf6"],
    ["Pink", "#ec4899"],
    ["Cyan", "#06b6d4"],
];

export interface FieldRow {
    id: string;
    name: string;
    visible: boolean;
    colour: string | null;
}

export interface FieldSettings {
    visibleFields: string[];
    fieldOrder: string[];
    fieldColors: Array<[string, string]>;
    fieldAliases: Record<string, string[]>;
}

export const isBuiltIn = (id: string) => BUILT_IN_NAMES.has(id);
export const displayName = (id: string) => BUILT_IN_NAMES.get(id) ?? id;
/** The alias group of a field: its id without a leading "$". */
export const aliasGroup = (id: string) => (id.startsWith("$") ? id.slice(1) : id);

function row(id: string, visible: ReadonlySet<string>, colours: ReadonlyMap<string, string>): FieldRow {
    return {
        id,
        name: displayName(id),
        visible: ALWAYS_VISIBLE.has(id) || visible.has(id),
        colour: colours.get(id) ?? null,
    };
}

/** The rows the first time the list is shown. */
export function buildRows(settings: FieldSettings, available: readonly string[]): FieldRow[] {
    const visible = new Set(settings.visibleFields);
    const colours = new Map(settings.fieldColors);
    const ids =
        settings.fieldOrder.length > 0
            ? [...settings.fieldOrder]
            : [...BUILT_IN_FIELDS.map(([id]) => id), ...available];
    // Each missing built-in goes to the front in turn, so the last one put ends up first.
    for (const [id] of BUILT_IN_FIELDS) if (!ids.includes(id)) ids.unshift(id);
    return [...new Set(ids)].map((id) => row(id, visible, colours));
}

/** New available fields join at the end; rows that are neither built-in nor available go. */
export function mergeAvailable(rows: FieldRow[], available: readonly string[], settings: FieldSettings): FieldRow[] {
    if (available.length === 0) return rows;
    const visible = new Set(settings.visibleFields);
    const colours = new Map(settings.fieldColors);
    const have = new Set(rows.map((r) => r.id));
    const added = available.filter((id) => !have.has(id)).map((id) => row(id, visible, colours));
    const keep = new Set(available);
    return [...rows, ...added].filter((r) => isBuiltIn(r.id) || keep.has(r.id));
}

/** The rows shown: visible ones first, then hidden ones, each in row order. */
export function shownRows(rows: FieldRow[], search: string, onlyEnabled: boolean): FieldRow[] {
    const needle = search.toLowerCase();
    const matching = rows.filter((r) => (!onlyEnabled || r.visible) && r.name.toLowerCase().includes(needle));
    return [...matching.filter((r) => r.visible), ...matching.filter((r) => !r.visible)];
}

/** After a drag: the dropped rows in their new order, then the rows that were not shown. */
export function reorderRows(rows: FieldRow[], dropped: FieldRow[]): FieldRow[] {
    const shown = new Set(dropped.map((r) => r.id));
    return [...dropped, ...rows.filter((r) => !shown.has(r.id))];
}

/** The tab's field settings the rows stand for (aliases are kept as they are). */
export function settingsFromRows(rows: FieldRow[], aliases: Record<string, string[]>): FieldSettings {
    return {
        visibleFields: rows.filter((r) => r.visible && !ALWAYS_VISIBLE.has(r.id)).map((r) => r.id),
        fieldOrder: rows.map((r) => r.id),
        fieldColors: rows.filter((r) => r.colour).map((r) => [r.id, r.colour as string]),
        fieldAliases: aliases,
    };
}

export function showAll(rows: FieldRow[]): FieldRow[] {
    return rows.map((r) => ({ ...r, visible: true }));
}

export function hideAll(rows: FieldRow[]): FieldRow[] {
    return rows.map((r) => ({ ...r, visible: ALWAYS_VISIBLE.has(r.id) }));
}

/** Source visible, the built-ins then the available fields, colours cleared. */
export function resetRows(available: readonly string[]): FieldRow[] {
    const ids = [...new Set([...BUILT_IN_FIELDS.map(([id]) => id), ...available])];
    return ids.map((id) => ({
        id,
        name: displayName(id),
        visible: ALWAYS_VISIBLE.has(id) || id === "$_source",
        colour: null,
    }));
}

export function addAlias(aliases: Record<string, string[]>, field: string, alias: string): Record<string, string[]> {
    const name = alias.trim();
    const group = aliasGroup(field);
    const current = aliases[group] ?? [];
    if (name === "" || current.includes(name)) return aliases;
    return { ...aliases, [group]: [...current, name] };
}

export function removeAlias(aliases: Record<string, string[]>, field: string, alias: string): Record<string, string[]> {
    const group = aliasGroup(field);
    const rest = (aliases[group] ?? []).filter((a) => a !== alias);
    const next = { ...aliases };
    if (rest.length === 0) delete next[group];
    else next[group] = rest;
    return next;
}

/** The role a field is mapped to by another field's alias group, if any. */
export function mappedRole(field: string, aliases: Record<string, string[]>): string | null {
    for (const [group, names] of Object.entries(aliases)) {
        if (group !== aliasGroup(field) && names.includes(field)) return BUILT_IN_NAMES.get(`$${group}`) ?? group;
    }
    return null;
}

/** A nested name's parent part ("a.b.") and its last segment without a trailing "[*]". */
export function splitFieldName(name: string): { parent: string; leaf: string } {
    if (!name.includes(".") && !name.includes("[")) return { parent: "", leaf: name };
    const dot = name.lastIndexOf(".");
    const parent = dot >= 0 ? name.slice(0, dot + 1) : "";
    return { parent, leaf: name.slice(dot + 1).replace(/\[\*\]$/, "") };
}
