// What every row and column shows of a stored log: its severity, time text,
// summary, raw text and short previews of its fields, by fixed rules over
// the tab's field aliases.

import type { JsonObject, JsonValue, StoredLogEntry } from "./types";

export type Aliases = Record<string, string[]>;

export const DEFAULT_FIELD_ALIASES: Readonly<Aliases> = Object.freeze({
    severity: ["level", "severity", "sev", "log_level", "lvl", "LEVEL", "loglevel"],
    timestamp: ["timestamp", "time", "ts", "@timestamp", "date", "datetime", "TIMESTAMP"],
    summary: [
        "message",
        "msg",
        "summary",
        "text",
        "log",
        "body",
        "content",
        "data",
        "payload",
        "MESSAGE",
        "MSG",
        "request",
        "response",
    ],
});

/** A fresh copy of the default aliases, for a tab to own. */
export function defaultAliases(): Aliases {
    return Object.fromEntries(Object.entries(DEFAULT_FIELD_ALIASES).map(([k, v]) => [k, [...v]]));
}

/** Column ids computed from an entry rather than read from one of its fields. */
export const COMPUTED_FIELDS = ["$severity", "$timestamp", "$summary", "$_source"] as const;

const BUILT_IN_CANONICAL = new Set(["severity", "timestamp", "summary"]);

const customOf = new WeakMap<Aliases, Aliases>();

/**
 * The tab's aliases without the three built-in canonical names; one object
 * per table, since every row asks for it (treat it as read-only).
 */
export function customAliasesOf(aliases: Aliases): Aliases {
    const known = customOf.get(aliases);
    if (known) return known;
    const out: Aliases = {};
    for (const [name, fields] of Object.entries(aliases)) {
        if (!BUILT_IN_CANONICAL.has(name) && Array.isArray(fields)) out[name] = fields;
    }
    customOf.set(aliases, out);
    return out;
}

function isObject(value: unknown): value is JsonObject {
    return typeof value === "object" && value !== null && !Array.isArray(value);
}

const has = (obj: JsonObject, key: string) => Object.prototype.hasOwnProperty.call(obj, key);

/** The value of the first listed name the object has; a present empty value counts. */
export function aliasLookup(obj: JsonObject, names: readonly string[] | undefined): JsonValue | undefined {
    if (!names) return undefined;
    for (const name of names) if (has(obj, name)) return obj[name];
    return undefined;
}

// ---- Severity ----

export type SeverityLevel = "fatal" | "error" | "warn" | "info" | "debug" | "trace" | "unknown";

export interface SeverityMeta {
    level: SeverityLevel;
    label: string;
    className: string;
    icon: string;
}

export const SEVERITY_META: Readonly<Record<SeverityLevel, SeverityMeta>> = Object.freeze({
    fatal: { level: "fatal", label: "FATAL", className: "sev-fatal", icon: "xmark" },
    error: { level: "error", label: "ERROR", className: "sev-error", icon: "exclamationmark.circle" },
    warn: { level: "warn", label: "WARN", className: "sev-warn", icon: "exclamationmark.triangle" },
    info: { level: "info", label: "INFO", className: "sev-info", icon: "info.circle" },
    debug: { level: "debug", label: "DEBUG", className: "sev-debug", icon: "bug" },
    trace: { level: "trace", label: "TRACE", className: "sev-trace", icon: "chevron.right" },
    unknown: { level: "unknown", label: "LOG", className: "sev-unknown", icon: "info.circle" },
});

/** The row's 3-pixel left edge in the severity's colour. */
export const SEVERITY_BORDER: Readonly<Record<SeverityLevel, string>> = Object.freeze({
    fatal: "border-l-3 border-l-error",
    error: "border-l-3 border-l-error",
    warn: "border-l-3 border-l-warning",
    info: "border-l-3 border-l-info",
    debug: "border-l-3 border-l-base-content/30",
    trace: "border-l-3 border-l-base-content/30",
    unknown: "border-l-3 border-l-base-content/30",
});

/** The icon's colour, by severity class. */
export const SEVERITY_ICON_COLOUR: Readonly<Record<SeverityLevel, string>> = Object.freeze({
    fatal: "text-error-ink",
    error: "text-error-ink",
    warn: "text-warning-ink",
    info: "text-info-ink",
    debug: "text-base-muted",
    trace: "text-base-muted",
    unknown: "text-base-muted",
});

const SEVERITY_WORDS: Record<string, SeverityLevel> = {
    fatal: "fatal",
    crit: "fatal",
    critical: "fatal",
    f: "fatal",
    severe: "fatal",
    error: "error",
    err: "error",
    e: "error",
    failure: "error",
    warn: "warn",
    warning: "warn",
    w: "warn",
    info: "info",
    information: "info",
    i: "info",
    debug: "debug",
    d: "debug",
    trace: "trace",
    verbose: "trace",
    v: "trace",
    t: "trace",
};

export function normaliseSeverity(value: unknown): SeverityMeta {
    if (typeof value === "number") {
        if (Number.isNaN(value)) return SEVERITY_META.unknown;
        if (value <= 10) return SEVERITY_META.trace;
        if (value <= 20) return SEVERITY_META.debug;
        if (value <= 30) return SEVERITY_META.info;
        if (value <= 40) return SEVERITY_META.warn;
        if (value <= 50) return SEVERITY_META.error;
        return SEVERITY_META.fatal;
    }
    if (typeof value === "string") {
        const word = value.trim().toLowerCase();
        const level = SEVERITY_WORDS[word] ?? (word ? SEVERITY_WORDS[word[0]] : undefined);
        return SEVERITY_META[level ?? "unknown"];
    }
    return SEVERITY_META.unknown;
}

// ---- Time ----

const pad = (n: number, width = 2) => String(n).padStart(width, "0");

/** The local time of day with milliseconds (09:05:03.042), or null when the value is no date. */
export function timeText(value: unknown): string | null {
    let date: Date;
    if (typeof value === "number") date = new Date(value);
    else if (typeof value === "string") date = new Date(value);
    else return null;
    const ms = date.getTime();
    if (!Number.isFinite(ms)) return null;
    return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}.${pad(date.getMilliseconds(), 3)}`;
}

const ID_TIME = /^log-(\d+)-\d+$/;

function timeFromFields(obj: JsonObject, aliases: Aliases): string | null {
    let value = aliasLookup(obj, aliases.timestamp);
    if (value === undefined) value = has(obj, "timestamp") ? obj.timestamp : has(obj, "time") ? obj.time : undefined;
    const found = value !== undefined && value !== null && value !== "" && value !== 0 && value !== false;
    const text = found ? timeText(value) : null;
    if (text !== null) return text;
    // "time" is itself an alias, so a time of day alone is found first: it
    // only reads as a date together with the "date" field.
    if (has(obj, "date") && has(obj, "time")) {
        const date = String(obj.date).trim();
        const time = String(obj.time).trim();
        const joined = timeText(`${date}T${time}`) ?? timeText(`${date} ${time}`);
        if (joined !== null) return joined;
    }
    return found ? "" : null;
}

// ---- Entry parts ----

export function structuredFields(entry: StoredLogEntry): JsonObject | undefined {
    const fields = entry.Structured?.fields;
    return isObject(fields) ? fields : undefined;
}

export function jsonValue(entry: StoredLogEntry): JsonValue | undefined {
    return entry.Json ? entry.Json.value : undefined;
}

export function multilineLines(entry: StoredLogEntry): string[] | undefined {
    const lines = entry.Multiline?.lines;
    return Array.isArray(lines) ? lines : undefined;
}

/** The object whose fields rows show: the structured fields, else an object JSON value. */
export function fieldObject(entry: StoredLogEntry): JsonObject | undefined {
    const fields = structuredFields(entry);
    if (fields) return fields;
    const value = jsonValue(entry);
    return isObject(value) ? value : undefined;
}

/** Whether the entry has parsed data to show as fields. */
export function hasStructuredData(entry: StoredLogEntry): boolean {
    return structuredFields(entry) !== undefined || entry.Json !== undefined;
}

export function timestampStr(entry: StoredLogEntry, aliases: Aliases = DEFAULT_FIELD_ALIASES): string {
    const fields = structuredFields(entry);
    const fromFields = fields ? timeFromFields(fields, aliases) : null;
    if (fromFields !== null) return fromFields;
    const value = jsonValue(entry);
    const fromJson = isObject(value) ? timeFromFields(value, aliases) : null;
    if (fromJson !== null) return fromJson;
    const id = typeof entry.id === "string" ? ID_TIME.exec(entry.id) : null;
    if (id) return timeText(Number(id[1])) ?? "";
    return "";
}

const NOT_SUMMARY = new Set([
    "timestamp",
    "time",
    "ts",
    "date",
    "level",
    "severity",
    "logger",
    "thread",
    "pid",
    "host",
    "source",
]);

/** The longest text among the object's top-level values, leaving out time, level and origin fields. */
export function longestText(obj: JsonObject): string | undefined {
    let best: string | undefined;
    for (const [key, value] of Object.entries(obj)) {
        if (NOT_SUMMARY.has(key.toLowerCase()) || typeof value !== "string") continue;
        if (best === undefined || value.length > best.length) best = value;
    }
    return best;
}

function summaryOf(obj: JsonObject, aliases: Aliases): string | undefined {
    let value = aliasLookup(obj, aliases.summary);
    if (value === undefined && has(obj, "message")) value = obj.message;
    if (value !== undefined && value !== null) return typeof value === "string" ? value : JSON.stringify(value);
    return longestText(obj);
}

export function messageStr(entry: StoredLogEntry, aliases: Aliases = DEFAULT_FIELD_ALIASES): string {
    const lines = multilineLines(entry);
    if (lines) return lines.join("\n");
    if (entry.Structured) {
        const fields = structuredFields(entry);
        return (fields && summaryOf(fields, aliases)) ?? entry.Structured.raw ?? "";
    }
    if (entry.Json) {
        const value = entry.Json.value;
        return (isObject(value) ? summaryOf(value, aliases) : undefined) ?? entry.Json.raw ?? "";
    }
    if (isObject(entry.value)) {
        const summary = summaryOf(entry.value, aliases);
        if (summary !== undefined) return summary;
    }
    if (typeof entry.Plain === "string") return entry.Plain;
    if (typeof entry.Raw === "string") return entry.Raw;
    return "";
}

export function severityOf(entry: StoredLogEntry, aliases: Aliases = DEFAULT_FIELD_ALIASES): SeverityMeta {
    for (const obj of [structuredFields(entry), jsonValue(entry)]) {
        if (!isObject(obj)) continue;
        let value = aliasLookup(obj, aliases.severity);
        if (value === undefined && has(obj, "level")) value = obj.level;
        if (value !== undefined && value !== null && value !== "") return normaliseSeverity(value);
    }
    return SEVERITY_META.unknown;
}

export function rawLogText(entry: StoredLogEntry): string {
    if (entry.Structured && typeof entry.Structured.raw === "string") return entry.Structured.raw;
    if (entry.Json && typeof entry.Json.raw === "string") return entry.Json.raw;
    const lines = multilineLines(entry);
    if (lines) return lines.join("\n");
    if (typeof entry.Plain === "string") return entry.Plain;
    return "";
}

// ---- Paths and previews ----

export function isPath(name: string): boolean {
    return name.includes(".") || name.includes("[");
}

/** The value at a dotted path; "name[*]" takes the first element of the array. */
export function pathValue(obj: JsonValue | undefined, path: string): JsonValue | undefined {
    let current: JsonValue | undefined = obj;
    for (const part of path.split(".")) {
        if (!isObject(current)) return undefined;
        if (part.endsWith("[*]")) {
            const list: JsonValue | undefined = current[part.slice(0, -3)];
            if (!Array.isArray(list) || list.length === 0) return undefined;
            current = list[0];
        } else {
            if (!has(current, part)) return undefined;
            current = current[part];
        }
    }
    return current;
}

export const PREVIEW_LENGTH = 50;

/**
 * The first `limit` characters of the value's JSON text, written only as far
 * as needed: a field of megabytes costs no more than a short one.
 */
export function jsonPrefix(value: JsonValue, limit: number): string {
    const parts: string[] = [];
    let length = 0;
    const push = (text: string) => {
        parts.push(text);
        length += text.length;
        return length >= limit;
    };
    const write = (v: JsonValue): boolean => {
        if (v === null || typeof v !== "object") {
            // A long text is cut before it is quoted; quoting never shortens it.
            return push(
                typeof v === "string"
                    ? JSON.stringify(v.length > limit ? v.slice(0, limit) : v)
                    : (JSON.stringify(v) ?? "null"),
            );
        }
        if (Array.isArray(v)) {
            if (push("[")) return true;
            for (let i = 0; i < v.length; i++) {
                if (i > 0 && push(",")) return true;
                if (write(v[i] === undefined ? null : v[i])) return true;
            }
            return push("]");
        }
        if (push("{")) return true;
        let first = true;
        for (const key of Object.keys(v)) {
            const item = v[key];
            if (item === undefined) continue;
            if (!first && push(",")) return true;
            first = false;
            if (push(`${JSON.stringify(key)}:`)) return true;
            if (write(item)) return true;
        }
        return push("}");
    };
    write(value);
    return parts.join("").slice(0, limit);
}

/** A field's preview: a text itself, null as nothing, anything else as JSON text; at most 50 characters. */
export function previewText(value: JsonValue | undefined): string {
    if (value === undefined || value === null) return "";
    if (typeof value === "string") return value.slice(0, PREVIEW_LENGTH);
    return jsonPrefix(value, PREVIEW_LENGTH);
}

const NOT_PREVIEWED = new Set(["message", "timestamp", "time", "level"]);

/**
 * The previews a row may show: every top-level field but the message, time
 * and level, each custom alias, and each path of the field order. Computed
 * one field at a time: an entry of thousands of keys shows only a few.
 */
export class FieldPreviews {
    private cache = new Map<string, string | undefined>();
    constructor(
        private readonly obj: JsonObject | undefined,
        private readonly custom: Aliases,
        private readonly fieldOrder: readonly string[],
    ) {}

    get(field: string): string | undefined {
        if (this.cache.has(field)) return this.cache.get(field);
        const preview = this.compute(field);
        this.cache.set(field, preview);
        return preview;
    }

    has(field: string): boolean {
        return this.get(field) !== undefined;
    }

    private compute(field: string): string | undefined {
        const obj = this.obj;
        if (!obj) return undefined;
        if (has(obj, field)) return NOT_PREVIEWED.has(field) ? undefined : previewText(obj[field]);
        const names = this.custom[field];
        if (names) {
            const found = aliasLookup(obj, names);
            if (found !== undefined) return previewText(found);
        }
        if (isPath(field) && this.fieldOrder.includes(field)) {
            const value = pathValue(obj, field);
            if (value !== undefined) return previewText(value);
        }
        return undefined;
    }

    /** Every preview, as a map (tests and small entries). */
    all(): Map<string, string> {
        const out = new Map<string, string>();
        const obj = this.obj;
        if (!obj) return out;
        for (const key of Object.keys(obj)) if (!NOT_PREVIEWED.has(key)) out.set(key, this.get(key) ?? "");
        for (const name of Object.keys(this.custom)) {
            if (out.has(name) || has(obj, name)) continue;
            const preview = this.get(name);
            if (preview !== undefined) out.set(name, preview);
        }
        for (const field of this.fieldOrder) {
            if (out.has(field) || !isPath(field)) continue;
            const preview = this.get(field);
            if (preview !== undefined) out.set(field, preview);
        }
        return out;
    }
}

/** The entry's key a header or column name stands for: itself, else its first custom alias present. */
export function resolveColumnKey(column: string, fieldNames: ReadonlySet<string>, custom: Aliases): string | null {
    if (column.startsWith("$")) return null;
    if (fieldNames.has(column)) return column;
    for (const name of custom[column] ?? []) if (fieldNames.has(name)) return name;
    return null;
}

// ---- The presentation model ----

export interface LogPresentation {
    jsonValue: JsonValue | undefined;
    structuredFields: JsonObject | undefined;
    multilineLines: string[] | undefined;
    customAliases: Aliases;
    timestampStr: string;
    messageStr: string;
    severityMeta: SeverityMeta;
    fieldPreviews: FieldPreviews;
    severityBorderClass: string;
    rawLogText: string;
}

/** The last presentation of each entry, with what it was made from. */
const presented = new WeakMap<
    StoredLogEntry,
    { aliases: unknown; fieldOrder: readonly string[]; p: LogPresentation }
>();

/**
 * `presentLog` of an entry, made once for the same alias table and field
 * order: a live list shows each entry in several rows in turn as it moves up.
 * Entries are not changed once received.
 */
export function presentLogOnce(
    entry: StoredLogEntry,
    aliases: Aliases | null | undefined,
    fieldOrder: readonly string[] = [],
): LogPresentation {
    const last = presented.get(entry);
    if (last && last.aliases === aliases && last.fieldOrder === fieldOrder) return last.p;
    const p = presentLog(entry, aliases, fieldOrder);
    presented.set(entry, { aliases, fieldOrder, p });
    return p;
}

export function presentLog(
    entry: StoredLogEntry,
    aliases: Aliases | null | undefined,
    fieldOrder: readonly string[] = [],
): LogPresentation {
    const table = aliases && Object.keys(aliases).length > 0 ? aliases : DEFAULT_FIELD_ALIASES;
    const custom = customAliasesOf(table);
    const severity = severityOf(entry, table);
    return {
        jsonValue: jsonValue(entry),
        structuredFields: structuredFields(entry),
        multilineLines: multilineLines(entry),
        customAliases: custom,
        timestampStr: timestampStr(entry, table),
        messageStr: messageStr(entry, table),
        severityMeta: severity,
        fieldPreviews: new FieldPreviews(fieldObject(entry), custom, fieldOrder),
        severityBorderClass: SEVERITY_BORDER[severity.level],
        rawLogText: rawLogText(entry),
    };
}

/** The text of one table cell. */
export function tableCellText(entry: StoredLogEntry, column: string, p: LogPresentation): string {
    switch (column) {
        case "$timestamp":
            return p.timestampStr;
        case "$summary":
            return p.messageStr || (typeof entry.Plain === "string" ? entry.Plain : "");
        case "$severity":
            return "";
        case "$_source":
            return typeof entry._source === "string" ? entry._source : "";
    }
    const preview = p.fieldPreviews.get(column);
    if (preview !== undefined) return preview;
    const obj = fieldObject(entry);
    if (!obj) return "";
    const value = isPath(column) ? pathValue(obj, column) : has(obj, column) ? obj[column] : undefined;
    if (value === undefined) return "";
    return typeof value === "string" ? value : JSON.stringify(value);
}

/** The label of a table column. */
export function columnLabel(id: string): string {
    switch (id) {
        case "$severity":
            return "";
        case "$timestamp":
            return "Timestamp";
        case "$_source":
            return "Source";
        case "$summary":
            return "Message";
        default:
            return id;
    }
}
