import { describe, expect, test } from "vitest";
import {
    DEFAULT_FIELD_ALIASES,
    FieldPreviews,
    aliasLookup,
    columnLabel,
    jsonPrefix,
    messageStr,
    normaliseSeverity,
    pathValue,
    presentLog,
    rawLogText,
    resolveColumnKey,
    severityOf,
    tableCellText,
    timeText,
    timestampStr,
} from "$stores/log-presentation";
import type { JsonValue, StoredLogEntry } from "$stores/types";

// The tests run with TZ=UTC, so local times read as UTC.
const json = (value: JsonValue, id = "log-1-1"): StoredLogEntry => ({
    id,
    Json: { raw: JSON.stringify(value), value },
});
const structured = (fields: Record<string, JsonValue>, raw = "raw text"): StoredLogEntry => ({
    id: "log-1-1",
    Structured: { raw, format: "grok", fields },
});

describe("severity", () => {
    test.each([
        ["level 35", 35, "WARN"],
        ["level 60", 60, "FATAL"],
        ["level 10", 10, "TRACE"],
        ["level 20", 20, "DEBUG"],
        ["level 30", 30, "INFO"],
        ["level 50", 50, "ERROR"],
        ["Warning with a trailing blank", "Warning ", "WARN"],
        ["the letter E", "E", "ERROR"],
        ["crit", "crit", "FATAL"],
        ["verbose", "verbose", "TRACE"],
        ["emergency by its first letter", "emergency", "ERROR"],
        ["notice", "notice", "LOG"],
        ["an empty text", "", "LOG"],
        ["true", true, "LOG"],
        ["null", null, "LOG"],
        ["an object", { a: 1 }, "LOG"],
    ])("%s shows %s", (_label, value, label) => {
        expect(normaliseSeverity(value).label).toBe(label);
    });

    test("an entry's severity comes from its first alias present, else level, else unknown", () => {
        expect(severityOf(json({ severity: "error", level: "info" })).level).toBe("info");
        expect(severityOf(json({ lvl: "w" })).level).toBe("warn");
        expect(severityOf(structured({ sev: 55 })).level).toBe("fatal");
        expect(severityOf(json({ level: "" })).level).toBe("unknown");
        expect(severityOf({ id: "x", Plain: "ERROR something" }).level).toBe("unknown");
        expect(severityOf(json({ lvl: "debug" }), { severity: ["nothing"] }).level).toBe("unknown");
        expect(severityOf(json({ level: "debug" }), { severity: ["nothing"] }).level).toBe("debug");
    });
});

describe("time text", () => {
    test.each([
        ["ISO with milliseconds", "2024-01-15T09:05:03.042Z", "09:05:03.042"],
        ["epoch milliseconds", 1705309503042, "09:05:03.042"],
        ["RFC 2822", "Mon, 15 Jan 2024 09:05:03 GMT", "09:05:03.000"],
        ["no date", "soon", null],
        ["a flag", true, null],
    ])("%s", (_label, value, text) => {
        expect(timeText(value)).toBe(text);
    });

    test.each<[string, StoredLogEntry, string]>([
        [
            "the first timestamp alias",
            json({ ts: "2024-01-15T10:00:00.5Z", time: "2024-01-15T11:00:00Z" }),
            "11:00:00.000",
        ],
        [
            "a timestamp text that is no date gives nothing, even with a time in the id",
            json({ timestamp: "later" }, "log-1705309503042-1"),
            "",
        ],
        ["date and time fields are joined", structured({ date: "2024-01-15", time: "08:30:00" }), "08:30:00.000"],
        [
            "a null timestamp falls to date and time",
            structured({ timestamp: null, date: "2024-01-15 ", time: " 07:00:01" }),
            "07:00:01.000",
        ],
        ["0 is no time", json({ timestamp: 0 }, "log-1705309503042-7"), "09:05:03.042"],
        ["the arrival time held in the id", { id: "log-1705309503042-3", Plain: "x" }, "09:05:03.042"],
        ["an id of another form", { id: "log-abc-3", Plain: "x" }, ""],
    ])("%s", (_label, entry, text) => {
        expect(timestampStr(entry)).toBe(text);
    });
});

describe("summary", () => {
    test.each<[string, StoredLogEntry, string]>([
        ["msg before request", json({ msg: "hello", request: { path: "/" } }), "hello"],
        ["only the request object", json({ request: { path: "/" } }), '{"path":"/"}'],
        ["the longer of two texts", json({ a: "short", b: "the longer one" }), "the longer one"],
        ["a tie goes to the first", json({ a: "abc", b: "xyz" }), "abc"],
        ["time, level and origin fields are no summary", json({ host: "a-very-long-host-name", x: "ok" }), "ok"],
        ["no text at all gives the raw line", json({ n: 1 }), '{"n":1}'],
        ["a null message falls to the longest text", structured({ message: null, other: "words" }), "words"],
        ["structured without text gives its raw", structured({ n: 2 }, "n=2"), "n=2"],
        ["multi-line lines", { id: "x", Multiline: { lines: ["a", "b"] } }, "a\nb"],
        ["plain", { id: "x", Plain: "plain text" }, "plain text"],
        ["raw", { id: "x", Raw: "raw text" }, "raw text"],
        ["a stored value object", { id: "x", value: { message: "inner" } }, "inner"],
        ["a JSON value that is no object", json(42), "42"],
        ["nothing", { id: "x" }, ""],
    ])("%s", (_label, entry, text) => {
        expect(messageStr(entry)).toBe(text);
    });

    test("raw text prefers the structured raw, then the JSON raw, lines and plain text", () => {
        expect(rawLogText(structured({}, "s"))).toBe("s");
        expect(rawLogText(json({ a: 1 }))).toBe('{"a":1}');
        expect(rawLogText({ id: "x", Multiline: { lines: ["1", "2"] } })).toBe("1\n2");
        expect(rawLogText({ id: "x", Plain: "p" })).toBe("p");
        expect(rawLogText({ id: "x", Raw: "r" })).toBe("");
    });
});

describe("field previews and paths", () => {
    test("a preview is the text, nothing for null, else JSON text, cut to 50 characters", () => {
        const long = "x".repeat(70);
        const p = new FieldPreviews({ a: long, b: null, c: { d: [1, 2] }, message: "m", level: "info", n: 5 }, {}, []);
        expect(p.all()).toEqual(
            new Map([
                ["a", "x".repeat(50)],
                ["b", ""],
                ["c", '{"d":[1,2]}'],
                ["n", "5"],
            ]),
        );
    });

    test("custom aliases and paths of the field order get previews", () => {
        const obj = { user_name: "ann", items: [{ name: "first" }, { name: "second" }] };
        const p = new FieldPreviews(obj, { user: ["uid", "user_name"] }, [
            "items[*].name",
            "items[0].name",
            "missing.path",
        ]);
        expect(p.get("user")).toBe("ann");
        expect(p.get("items[*].name")).toBe("first");
        expect(p.get("items[0].name")).toBeUndefined();
        expect(p.get("missing.path")).toBeUndefined();
        // A path outside the field order is not previewed.
        expect(new FieldPreviews(obj, {}, []).get("items[*].name")).toBeUndefined();
    });

    test.each<[string, JsonValue, string, JsonValue | undefined]>([
        ["a nested key", { a: { b: { c: 1 } } }, "a.b.c", 1],
        ["the first element of an array", { items: [{ name: "n" }] }, "items[*].name", "n"],
        ["an empty array", { items: [] }, "items[*].name", undefined],
        ["an index is not read", { items: [{ name: "n" }] }, "items[0].name", undefined],
        ["through a text", { a: "text" }, "a.b", undefined],
        ["a present null", { a: null }, "a", null],
    ])("path value: %s", (_label, obj, path, value) => {
        expect(pathValue(obj, path)).toEqual(value);
    });

    test("the JSON prefix writer agrees with JSON.stringify on its first characters", () => {
        const values: JsonValue[] = [
            { b: 1, a: [true, null, 'x"y\n'], c: { d: -0.5 } },
            "é😀".repeat(40),
            [[[[[]]]]],
            Object.fromEntries(Array.from({ length: 10000 }, (_, i) => [`k${i}`, i])),
        ];
        let deep: JsonValue = 1;
        for (let i = 0; i < 100; i++) deep = { d: deep };
        values.push(deep);
        for (const v of values)
            for (const n of [1, 7, 50, 500]) expect(jsonPrefix(v, n)).toBe(JSON.stringify(v).slice(0, n));
    });

    test("a column resolves to the entry's key itself, else its first custom alias present", () => {
        const keys = new Set(["user_name", "status"]);
        expect(resolveColumnKey("$summary", keys, {})).toBeNull();
        expect(resolveColumnKey("status", keys, {})).toBe("status");
        expect(resolveColumnKey("user", keys, { user: ["uid", "user_name"] })).toBe("user_name");
        expect(resolveColumnKey("user", keys, { user: ["uid"] })).toBeNull();
    });

    test("alias lookup finds present empty values", () => {
        expect(aliasLookup({ a: "", b: "x" }, ["a", "b"])).toBe("");
        expect(aliasLookup({ b: "x" }, ["a"])).toBeUndefined();
    });
});

describe("table cells", () => {
    const entry: StoredLogEntry = {
        ...json({
            message: "m".repeat(60),
            level: "warn",
            user: { id: 7 },
            items: [{ name: "n" }],
            timestamp: "2024-01-15T09:05:03.042Z",
        }),
        _source: "source_1",
    };
    const p = presentLog(entry, DEFAULT_FIELD_ALIASES, ["items[*].name"]);
    test.each([
        ["$timestamp", "09:05:03.042"],
        ["$summary", "m".repeat(60)],
        ["$severity", ""],
        ["$_source", "source_1"],
        ["user", '{"id":7}'],
        ["items[*].name", "n"],
        ["message", "m".repeat(60)],
        ["absent", ""],
    ])("%s", (column, text) => {
        expect(tableCellText(entry, column, p)).toBe(text);
    });

    test("labels of the computed columns", () => {
        expect(["$severity", "$timestamp", "$_source", "$summary", "status"].map(columnLabel)).toEqual([
            "",
            "Timestamp",
            "Source",
            "Message",
            "status",
        ]);
    });

    test("the presentation model names the severity's edge and the tab's custom aliases", () => {
        const model = presentLog(json({ level: "error", uid: 3 }), { ...DEFAULT_FIELD_ALIASES, user: ["uid"] });
        expect(model.severityMeta).toMatchObject({
            level: "error",
            className: "sev-error",
            icon: "exclamationmark.circle",
        });
        expect(model.severityBorderClass).toContain("border-l-error");
        expect(model.customAliases).toEqual({ user: ["uid"] });
        expect(model.fieldPreviews.get("user")).toBe("3");
        // A tab without aliases uses the defaults.
        expect(presentLog(json({ msg: "hi" }), {}).messageStr).toBe("hi");
    });
});
