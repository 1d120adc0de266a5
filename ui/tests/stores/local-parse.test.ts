import { describe, expect, test } from "vitest";
// Read as text: a module built from the JSON would turn a "__proto__" key into a prototype.
import lines from "../../../tests/data/json-logfmt-lines.json?raw";
import { parseJson, parseLogfmt, testJsonProcessor, testLogfmtProcessor } from "$stores/local-parse";

// The same table runs through the backend's preview in tests/lib/test_harness_parse_lines.cpp.
interface Row {
    label: string;
    input: string;
    matched: boolean;
    parsed?: unknown;
}
const table = JSON.parse(lines) as { json: Row[]; logfmt: Row[] };

describe("the page's JSON and logfmt read the shared lines as the backend does", () => {
    test.each(table.json.map((r) => [r.label, r] as const))("json: %s", (_, row) => {
        const outcome = parseJson(row.input);
        expect(outcome.matched).toBe(row.matched);
        if (row.matched) expect(outcome.parsed).toEqual(row.parsed);
    });

    test.each(table.logfmt.map((r) => [r.label, r] as const))("logfmt: %s", (_, row) => {
        const outcome = parseLogfmt(row.input);
        expect(outcome.matched).toBe(row.matched);
        if (row.matched) expect(outcome.parsed).toEqual(row.parsed);
    });

    test("values nest up to 128 deep, as the backend reads them", () => {
        const deep = (n: number) => "[".repeat(n) + "]".repeat(n);
        expect(parseJson(deep(128)).matched).toBe(true);
        expect(parseJson(deep(129)).matched).toBe(false);
    });

    test("a __proto__ key stays an own field and changes no prototype", () => {
        const parsed = parseLogfmt("__proto__=1").parsed as Record<string, unknown>;
        expect(Object.keys(parsed)).toEqual(["__proto__"]);
        expect(Object.getPrototypeOf(parsed)).toBe(Object.prototype);
    });
});

describe("test runs of JSON and logfmt processors", () => {
    test("two lines of JSON objects give two matched results, not one list", () => {
        expect(testJsonProcessor('{"a":1}\n{"b":2}')).toEqual([
            { line: '{"a":1}', matched: true, parsed: { a: 1 } },
            { line: '{"b":2}', matched: true, parsed: { b: 2 } },
        ]);
    });

    test("one pretty-printed object over several lines gives one result of the trimmed input", () => {
        expect(testJsonProcessor('\n{\n  "a": 1\n}\n')).toEqual([
            { line: '{\n  "a": 1\n}', matched: true, parsed: { a: 1 } },
        ]);
    });

    test("lines that read nothing are Invalid JSON; blank lines are left out; lines keep their blanks", () => {
        expect(testJsonProcessor('plain text\n\n  {"ok":true}  \n')).toEqual([
            { line: "plain text", matched: false, error: "Invalid JSON" },
            { line: '  {"ok":true}  ', matched: true, parsed: { ok: true } },
        ]);
    });

    test("a logfmt run reads the pairs of every line into one result", () => {
        expect(testLogfmtProcessor("a=1\nb=x")).toEqual([
            { line: "a=1\nb=x", matched: true, parsed: { a: 1, b: "x" } },
        ]);
        expect(testLogfmtProcessor("  ")).toEqual([{ line: "  ", matched: false, error: "No key=value pairs found" }]);
    });
});
