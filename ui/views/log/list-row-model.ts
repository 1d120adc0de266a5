// What a list row's header shows of an entry: which names, in which order,
// and which fields follow as chips with their names.

import {
    fieldObject,
    hasStructuredData,
    isPath,
    resolveColumnKey,
    type LogPresentation,
} from "$stores/log-presentation";
import type { StoredLogEntry } from "$stores/types";

export interface ListRowModel {
    /** Each distinct list of shown names, once: rows that show the same names share the list. */
    shown?: Map<string, string[]>;
    fieldKeys: string[];
    keySet: ReadonlySet<string>;
    fieldKeyMap: Map<string, string>;
    headerOrder: string[];
    remainingFields: string[];
    hasStructuredData: boolean;
    multilineCount: number;
}

const DEFAULT_HEADER = ["$severity", "$timestamp", "$_source", "$summary"];

export function listRowModel(
    entry: StoredLogEntry,
    p: LogPresentation,
    visibleFields: ReadonlySet<string>,
    fieldOrder: readonly string[],
): ListRowModel {
    const obj = fieldObject(entry);
    const fieldKeys = obj ? Object.keys(obj) : [];
    const keySet = new Set(fieldKeys);
    const fieldKeyMap = new Map<string, string>();
    for (const name of fieldOrder) {
        const key = resolveColumnKey(name, keySet, p.customAliases);
        if (key !== null) fieldKeyMap.set(name, key);
    }
    for (const [name, aliases] of Object.entries(p.customAliases)) {
        if (fieldKeyMap.has(name)) continue;
        const key = aliases.find((a) => keySet.has(a));
        if (key !== undefined) fieldKeyMap.set(name, key);
    }
    const headerOrder: string[] = [];
    const inHeader = new Set<string>();
    const base = fieldOrder.length > 0 ? fieldOrder : [...DEFAULT_HEADER, ...fieldKeys];
    for (const name of base) {
        if (inHeader.has(name)) continue;
        if (name.startsWith("$") || keySet.has(name) || fieldKeyMap.has(name) || isPath(name)) {
            inHeader.add(name);
            headerOrder.push(name);
        }
    }
    for (const name of fieldKeyMap.keys()) {
        if (inHeader.has(name)) continue;
        inHeader.add(name);
        headerOrder.push(name);
    }
    return {
        fieldKeys,
        keySet,
        fieldKeyMap,
        headerOrder,
        remainingFields: fieldKeys.filter((k) => visibleFields.has(k) && !inHeader.has(k)),
        hasStructuredData: hasStructuredData(entry),
        multilineCount: p.multilineLines?.length ?? 0,
    };
}

/** Whether a header name has a value in this entry. */
export function headerHasValue(name: string, model: ListRowModel, p: LogPresentation): boolean {
    return model.keySet.has(name) || model.fieldKeyMap.has(name) || (isPath(name) && p.fieldPreviews.has(name));
}

/** The chip text of a header name: its preview, else the preview of the key it stands for. */
export function headerPreview(name: string, model: ListRowModel, p: LogPresentation): string {
    const own = p.fieldPreviews.get(name);
    if (own !== undefined) return own;
    const key = model.fieldKeyMap.get(name);
    return (key !== undefined ? p.fieldPreviews.get(key) : undefined) ?? "";
}

/**
 * The header names that show something for this entry, in order: a row
 * builds nothing for the others, which with many fields are most.
 */
export function shownHeader(
    model: ListRowModel,
    p: LogPresentation,
    source: string,
    visibleFields: ReadonlySet<string>,
): string[] {
    const names = model.headerOrder.filter((name) => {
        switch (name) {
            case "$severity":
            case "$summary":
                return true;
            case "$timestamp":
                return p.timestampStr !== "";
            case "$_source":
                return source !== "" && visibleFields.has("$_source");
        }
        return (
            !name.startsWith("$") &&
            model.hasStructuredData &&
            visibleFields.has(name) &&
            headerHasValue(name, model, p)
        );
    });
    // The same list for the same names: a row that shows the next entry then
    // has nothing to compare or rebuild in its header's parts.
    model.shown ??= new Map();
    const key = names.join("\u0000");
    const known = model.shown.get(key);
    if (known) return known;
    model.shown.set(key, names);
    return names;
}

/** Shapes remembered before the cache starts afresh: one source gives a handful. */
const SHAPES_KEPT = 200;

/**
 * One model for all entries of the same shape (the same field keys, in the
 * same order, with or without structured data and lines): the entries of a
 * source mostly share one, so a row that shows the next entry keeps its model.
 * A change of the chosen fields, the field order or the aliases starts afresh.
 */
export class ListRowModels {
    private byShape = new Map<string, ListRowModel>();
    /** The model each entry got, while the inputs stay: the shape is not worked out again. */
    private byEntry = new WeakMap<StoredLogEntry, ListRowModel>();
    private inputs: readonly unknown[] = [];

    get(
        entry: StoredLogEntry,
        p: LogPresentation,
        visibleFields: ReadonlySet<string>,
        fieldOrder: readonly string[],
    ): ListRowModel {
        const inputs = [visibleFields, fieldOrder, p.customAliases];
        if (inputs.some((input, i) => input !== this.inputs[i]) || this.byShape.size >= SHAPES_KEPT) {
            this.byShape = new Map();
            this.byEntry = new WeakMap();
            this.inputs = inputs;
        }
        const known = this.byEntry.get(entry);
        if (known) return known;
        const obj = fieldObject(entry);
        const shape = JSON.stringify([
            hasStructuredData(entry),
            p.multilineLines?.length ?? 0,
            obj ? Object.keys(obj) : [],
        ]);
        let model = this.byShape.get(shape);
        if (!model) {
            model = listRowModel(entry, p, visibleFields, fieldOrder);
            this.byShape.set(shape, model);
        }
        this.byEntry.set(entry, model);
        return model;
    }
}

/** The window's list rows share their models. */
export const listRowModels = new ListRowModels();
