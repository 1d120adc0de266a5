// What a list row's header shows of an entry: which names, in which order,
// and which fields follow as chips with their names.

import { fieldObject, hasStructuredData, isPath, resolveColumnKey, type LogPresentation } from "$stores/log-presentation";
import type { StoredLogEntry } from "$stores/types";

export interface ListRowModel {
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
