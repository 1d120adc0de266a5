import { beforeEach, describe, expect, test } from "vitest";
import { freshWindow, type FakeBackend } from "../fake-backend";
import { contextOf, insertSuggestion } from "$stores/suggestions";

let fake: FakeBackend;
beforeEach(async () => {
    fake = await freshWindow();
    fake.on("list_all_library_patterns", [
        { name: "DATA", pattern: "shadowed" },
        { name: "JAVACLASS", pattern: "(?:[a-zA-Z$_][a-zA-Z$_0-9]*\\.)*[a-zA-Z$_][a-zA-Z$_0-9]*" },
        { name: "TIMESTAMP_CUSTOM", pattern: "\\d+" },
    ]);
});

async function provider() {
    const { GrokSuggestionProvider } = await import("$stores/grok-suggestion-provider");
    return new GrokSuggestionProvider();
}

const at = (text: string) => contextOf(text, text.length);
const names = async (text: string) => (await (await provider()).getSuggestions(at(text))).map((s) => s.value);

describe("grok suggestions", () => {
    test.each([
        ["%{TIM", ["TIME", "TIMESTAMP_ISO8601"]],
        ["%{tim", ["TIME", "TIMESTAMP_ISO8601"]],
        ["%TIM", ["TIME", "TIMESTAMP_ISO8601"]],
    ])("%s lists names that start with the typed part first, by category, then by name", async (text, first) => {
        expect((await names(text)).slice(0, 2)).toEqual(first);
    });

    test("%{TIM: names that only contain the part come after those that start with it; the library ranks last", async () => {
        expect(await names("%{TIM")).toEqual([
            "TIME",
            "TIMESTAMP_ISO8601",
            "TIMESTAMP_CUSTOM",
            "SYSLOGTIMESTAMP",
            "ISO8601_TIMEZONE",
        ]);
    });

    test("a lone % lists LOGLEVEL, the twelve timestamps and the seven general names first", async () => {
        const list = await names("%");
        expect(list.slice(0, 20)).toEqual([
            "LOGLEVEL",
            ...[
                "DATE",
                "DATE_EU",
                "DATE_US",
                "DATESTAMP",
                "DATESTAMP_EVENTLOG",
                "DATESTAMP_OTHER",
                "DATESTAMP_RFC2822",
                "DATESTAMP_RFC822",
                "HTTPDATE",
                "SYSLOGTIMESTAMP",
                "TIME",
                "TIMESTAMP_ISO8601",
            ].sort((a, b) => a.localeCompare(b)),
            ...["DATA", "GREEDYDATA", "NOTSPACE", "QS", "QUOTEDSTRING", "SPACE", "WORD"].sort((a, b) =>
                a.localeCompare(b),
            ),
        ]);
        // 70 catalogue names and the two library names that the catalogue lacks.
        expect(list).toHaveLength(72);
        expect(list.slice(-2)).toEqual(["JAVACLASS", "TIMESTAMP_CUSTOM"]);
    });

    test.each([
        ["%{word:msg", false],
        ["%{WORD:msg}", false],
        ["plain text", false],
        ["%", true],
        ["%{", true],
        ["abc %{IP", true],
        ["%{lower_case9", true],
    ])("the trigger for %j is %s", async (text, expected) => {
        expect((await provider()).shouldTrigger(at(text))).toBe(expected);
    });

    test.each([
        ["at the start of an empty field", "", 0, "", "%{TIME:", 7],
        ["after text", "start %{TI", 10, "", "start %{TIME:", 13],
        ["in the middle, keeping what follows", "%{IP:ip} %TI rest", 12, " rest", "%{IP:ip} %{TIME: rest", 16],
        ["inside an existing %{…}", "a %{TIM} b", 7, "} b", "a %{TIME:} b", 9],
    ])("taking TIME %s", async (_, text, caret, after, value, newCaret) => {
        const p = await provider();
        const context = contextOf(text, caret);
        expect(context.textAfterCursor).toBe(after);
        const insertion = insertSuggestion(p, { value: "TIME", label: "TIME" }, context);
        expect(insertion).toEqual({ value, caret: newCaret });
    });

    test("the library is asked for once, also by calls made while the request runs", async () => {
        const p = await provider();
        await Promise.all([p.getSuggestions(at("%D")), p.getSuggestions(at("%W"))]);
        await p.getSuggestions(at("%I"));
        expect(fake.callsOf("list_all_library_patterns")).toHaveLength(1);
        p.clearCache();
        await p.getSuggestions(at("%I"));
        expect(fake.callsOf("list_all_library_patterns")).toHaveLength(2);
    });

    test("a failed library request leaves the catalogue alone until the cache is cleared", async () => {
        fake.fail("list_all_library_patterns", "boom");
        const p = await provider();
        expect(await p.getAllPatterns()).toHaveLength(70);
        expect(fake.logLines()).toContain("Failed to fetch library patterns: boom");
        await p.getAllPatterns();
        expect(fake.callsOf("list_all_library_patterns")).toHaveLength(1);
    });

    test("a pack definition named like a catalogue entry is offered once, as the catalogue's", async () => {
        const all = await (await provider()).getAllPatterns();
        expect(all.filter((p) => p.name === "DATA")).toEqual([expect.objectContaining({ category: "General" })]);
    });
});
