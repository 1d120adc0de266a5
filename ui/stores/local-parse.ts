// The JSON and logfmt processors as the page runs them for the test bench,
// with the backend's rules: a test run must show what the processor will do
// to the tab's lines. One shared table of lines checks both sides
// (tests/data/json-logfmt-lines.json).

import type { JsonObject, JsonValue } from "./types";

export interface LocalOutcome {
    matched: boolean;
    parsed?: JsonValue;
}

/** A result of a processor or pack run in the test bench. */
export interface ProcessorTestResult {
    line: string;
    matched: boolean;
    parsed?: JsonValue;
    error?: string;
}

/** Unicode White_Space: what the backend trims and what separates logfmt pairs. */
function isWhiteSpace(code: number): boolean {
    return (
        (code >= 0x09 && code <= 0x0d) ||
        code === 0x20 ||
        code === 0x85 ||
        code === 0xa0 ||
        code === 0x1680 ||
        (code >= 0x2000 && code <= 0x200a) ||
        code === 0x2028 ||
        code === 0x2029 ||
        code === 0x202f ||
        code === 0x205f ||
        code === 0x3000
    );
}

export function trimWhiteSpace(text: string): string {
    let start = 0;
    let end = text.length;
    while (start < end && isWhiteSpace(text.charCodeAt(start))) start++;
    while (end > start && isWhiteSpace(text.charCodeAt(end - 1))) end--;
    return text.slice(start, end);
}

const isJsonSpace = (c: string) => c === " " || c === "\t" || c === "\n" || c === "\r";
// A number or literal ends only here, so that "127.0.0.1" reads no value.
const endsScalar = (c: string) => isJsonSpace(c) || '[]{},:"'.includes(c);

const MAX_DEPTH = 128;

/** The end of the value that starts at `pos`, or -1 when none can start there. */
function valueEnd(text: string, pos: number): number {
    const first = text[pos];
    if (first === "{" || first === "[") {
        let depth = 0;
        for (let i = pos; i < text.length; i++) {
            const c = text[i];
            if (c === '"') {
                i = stringEnd(text, i) - 1;
                if (i < 0) return -1;
            } else if (c === "{" || c === "[") {
                if (++depth > MAX_DEPTH) return -1;
            } else if (c === "}" || c === "]") {
                if (--depth === 0) return i + 1;
            }
        }
        return -1;
    }
    if (first === '"') return stringEnd(text, pos);
    let i = pos;
    while (i < text.length && !endsScalar(text[i])) i++;
    return i > pos ? i : -1;
}

/** The position after the closing quote of the string opening at `pos`, or -1. */
function stringEnd(text: string, pos: number): number {
    for (let i = pos + 1; i < text.length; i++) {
        if (text[i] === "\\") i++;
        else if (text[i] === '"') return i + 1;
    }
    return -1;
}

/** The JSON values of a text read one after another, up to the first that does not read. */
export function readJsonValues(text: string): JsonValue[] {
    const values: JsonValue[] = [];
    let pos = 0;
    for (;;) {
        while (pos < text.length && isJsonSpace(text[pos])) pos++;
        if (pos >= text.length) return values;
        const end = valueEnd(text, pos);
        const value = end < 0 ? undefined : readValue(text.slice(pos, end));
        if (value === undefined) return values;
        values.push(value);
        pos = end;
    }
}

const NUMBER = /^-?(0|[1-9]\d*)(\.\d+)?([eE][+-]?\d+)?$/;

/** One value's text read, or undefined; a plain word is refused without an exception. */
function readValue(slice: string): JsonValue | undefined {
    const first = slice[0];
    if (first !== "{" && first !== "[" && first !== '"') {
        if (slice === "true") return true;
        if (slice === "false") return false;
        if (slice === "null") return null;
        if (!NUMBER.test(slice)) return undefined;
    }
    try {
        return JSON.parse(slice) as JsonValue;
    } catch {
        return undefined;
    }
}

/** The text's one JSON value, or undefined when it holds none or more than one. */
function singleValue(text: string): JsonValue | undefined {
    let pos = 0;
    while (pos < text.length && isJsonSpace(text[pos])) pos++;
    const end = pos < text.length ? valueEnd(text, pos) : -1;
    if (end < 0) return undefined;
    for (let i = end; i < text.length; i++) if (!isJsonSpace(text[i])) return undefined;
    return readValue(text.slice(pos, end));
}

/** The JSON processor: one value, or a list of the values when several follow each other. */
export function parseJson(input: string): LocalOutcome {
    const values = readJsonValues(trimWhiteSpace(input));
    if (values.length === 0) return { matched: false };
    return { matched: true, parsed: withTimestampField(values.length === 1 ? values[0] : values) };
}

/** The logfmt processor: key=value pairs, a bare key as true, unquoted values typed. */
export function parseLogfmt(text: string): LocalOutcome {
    const pairs = new Map<string, JsonValue>();
    const n = text.length;
    let i = 0;
    for (;;) {
        while (i < n && isWhiteSpace(text.charCodeAt(i))) i++;
        if (i >= n) break;
        if (text[i] === "=") {
            i++;
            continue;
        }
        const keyStart = i;
        while (i < n && text[i] !== "=" && !isWhiteSpace(text.charCodeAt(i))) i++;
        const key = text.slice(keyStart, i);
        if (i >= n || text[i] !== "=") {
            pairs.set(key, true);
            continue;
        }
        i++;
        if (text[i] === '"') {
            i++;
            let quoted = "";
            while (i < n) {
                const c = text[i];
                if (c === '"') {
                    i++;
                    break;
                }
                if (c === "\\") {
                    if (i + 1 >= n) {
                        i++; // a backslash at the very end is dropped
                        break;
                    }
                    const e = text[i + 1];
                    quoted +=
                        e === '"' || e === "\\" ? e : e === "n" ? "\n" : e === "r" ? "\r" : e === "t" ? "\t" : c + e;
                    i += 2;
                    continue;
                }
                quoted += c;
                i++;
            }
            pairs.set(key, quoted);
            continue;
        }
        const valueStart = i;
        while (i < n && !isWhiteSpace(text.charCodeAt(i))) i++;
        pairs.set(key, logfmtValue(text.slice(valueStart, i)));
    }
    if (pairs.size === 0) return { matched: false };
    // fromEntries makes own properties, so a key such as "__proto__" stays a field.
    return { matched: true, parsed: withTimestampField(Object.fromEntries(pairs)) };
}

const INTEGER = /^[+-]?\d+$/;
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;
const INT64_MIN = -(2n ** 63n);
const INT64_MAX = 2n ** 63n - 1n;

function logfmtValue(text: string): JsonValue {
    if (text === "true") return true;
    if (text === "false") return false;
    if (text === "null") return null;
    if (INTEGER.test(text)) {
        const big = BigInt(text.startsWith("+") ? text.slice(1) : text);
        if (big >= INT64_MIN && big <= INT64_MAX) return Number(big);
    }
    if (DECIMAL.test(text)) {
        const value = Number(text.startsWith("+") ? text.slice(1) : text);
        // Too large for a double stays text; too small reads as zero.
        if (Number.isFinite(value)) return value;
    }
    return text;
}

/** What the pipeline adds to a matched object with "date" and "time" texts and no time stamp. */
export function withTimestampField(value: JsonValue): JsonValue {
    if (typeof value !== "object" || value === null || Array.isArray(value)) return value;
    const object = value as JsonObject;
    if ("timestamp" in object || "ts" in object || "@timestamp" in object) return value;
    const { date, time } = object;
    if (typeof date !== "string" || typeof time !== "string") return value;
    return { ...object, timestamp: `${trimWhiteSpace(date)}T${trimWhiteSpace(time)}` };
}

/** Lines of a text split at line feeds, as typed, that hold a non-blank character. */
export function nonBlankLines(text: string): string[] {
    return text.split("\n").filter((line) => trimWhiteSpace(line) !== "");
}

/**
 * A JSON processor's test run: the whole input when it is one JSON value
 * (a pretty-printed object), else each non-blank line as the tab would
 * receive it.
 */
export function testJsonProcessor(input: string): ProcessorTestResult[] {
    const trimmed = trimWhiteSpace(input);
    const whole = singleValue(trimmed);
    if (whole !== undefined) return [{ line: trimmed, matched: true, parsed: withTimestampField(whole) }];
    return nonBlankLines(input).map((line) => {
        const outcome = parseJson(line);
        return outcome.matched
            ? { line, matched: true, parsed: outcome.parsed }
            : { line, matched: false, error: "Invalid JSON" };
    });
}

/** A logfmt processor's test run: the pairs of the whole input as one result. */
export function testLogfmtProcessor(input: string): ProcessorTestResult[] {
    const outcome = parseLogfmt(input);
    return outcome.matched
        ? [{ line: input, matched: true, parsed: outcome.parsed }]
        : [{ line: input, matched: false, error: "No key=value pairs found" }];
}
