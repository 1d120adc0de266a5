// The JSON tree of an expanded entry: node paths, the field a clicked value
// stands for, JSON texts held in fields, and the open nodes each entry
// remembers.

import type { JsonValue } from "$stores/types";

export type Container = JsonValue[] | { [key: string]: JsonValue };

export function isContainer(value: unknown): value is Container {
    return typeof value === "object" && value !== null;
}

/** The path of a member: the key at the root, else parent + "." + key; array elements as parent + "[i]". */
export function childPath(parent: string, key: string | number): string {
    if (typeof key === "number") return `${parent}[${key}]`;
    return parent === "" ? key : `${parent}.${key}`;
}

/** The field a path stands for: every "[n]" and a leading dot removed; none for the root. */
export function fieldKeyOf(path: string): string | undefined {
    if (path === "") return undefined;
    return path.replace(/\[\d+\]/g, "").replace(/^\./, "");
}

/** The parsed value of a field holding the text of a JSON object or array, else undefined. */
export function embeddedJson(value: unknown): Container | undefined {
    if (typeof value !== "string") return undefined;
    const text = value.trim();
    const object = text.startsWith("{") && text.endsWith("}");
    const array = text.startsWith("[") && text.endsWith("]");
    if (!object && !array) return undefined;
    try {
        const parsed: unknown = JSON.parse(text);
        return isContainer(parsed) ? parsed : undefined;
    } catch {
        return undefined;
    }
}

/** The paths of every object and array at any depth; JSON texts in fields stay closed. */
export function allContainerPaths(value: JsonValue, path = "", into = new Set<string>()): Set<string> {
    if (!isContainer(value)) return into;
    into.add(path);
    // Iteratively would be safer, but the readers' depth limit of 128 bounds this.
    if (Array.isArray(value)) value.forEach((v, i) => allContainerPaths(v, childPath(path, i), into));
    else for (const [k, v] of Object.entries(value)) allContainerPaths(v, childPath(path, k), into);
    return into;
}

export function memberCount(value: Container): number {
    return Array.isArray(value) ? value.length : Object.keys(value).length;
}

/** Characters of a text value shown in the tree. */
export const LEAF_TEXT_LIMIT = 10000;

/** Members shown before a "Show more" button: a node of many thousand keys stays quick to open. */
export const MEMBER_PAGE = 500;

/** Open paths per log id for this window, the oldest forgotten first. */
const MEMORY_LIMIT = 1000;
const memory = new Map<string, Set<string>>();

export function rememberedOpenPaths(logId: string): Set<string> | undefined {
    const paths = memory.get(logId);
    if (paths) {
        memory.delete(logId);
        memory.set(logId, paths);
    }
    return paths;
}

export function rememberOpenPaths(logId: string, paths: Set<string>): void {
    memory.delete(logId);
    memory.set(logId, paths);
    while (memory.size > MEMORY_LIMIT) memory.delete(memory.keys().next().value as string);
}

export type { JsonContextMenuRequest } from "$stores/page-menus.svelte";
