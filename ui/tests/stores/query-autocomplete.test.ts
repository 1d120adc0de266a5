import { describe, expect, test } from "vitest";
import { QueryAutocompleteProvider, queryState } from "$stores/query-autocomplete";

const aggregation = new Map([
    [
        "level",
        new Map([
            ["error", 5],
            ["info", 40],
            ["warn", 10],
        ]),
    ],
    ["service.level", new Map([["gold", 1]])],
    [
        "status",
        new Map([
            ["200", 90],
            ["500", 3],
        ]),
    ],
    ["prevlevel", new Map([["x", 1]])],
]);
const provider = new QueryAutocompleteProvider();
provider.setAggregation(aggregation);
const ctx = (before: string, after = "") => ({
    textBeforeCursor: before,
    textAfterCursor: after,
    fullText: before + after,
    cursorPosition: before.length,
});
const labels = (before: string) => provider.getSuggestions(ctx(before)).map((s) => s.label);

describe("the query state at the cursor", () => {
    test.each([
        ['level="error" ', { kind: "connector", prefix: "", start: 14 }],
        ["level=error ", { kind: "connector", prefix: "", start: 12 }],
        ['level="error" an', { kind: "connector", prefix: "AN", start: 14 }],
        ['level="error" AND ', { kind: "field", prefix: "", start: 18 }],
        ["level=er", { kind: "value", field: "level", prefix: "er", start: 6 }],
        ['level="er', { kind: "value", field: "level", prefix: "er", start: 7 }],
        ["status>", { kind: "operator", prefix: ">", start: 6 }],
        ["status", { kind: "operator", prefix: "", start: 6 }],
        ["lev", { kind: "field", prefix: "lev", start: 0 }],
        ["", { kind: "field", prefix: "", start: 0 }],
    ])("%j is %j", (text, state) => {
        expect(queryState(text, new Set(aggregation.keys()))).toEqual(state);
    });
});

describe("query suggestions", () => {
    test("no suggestions inside a quoted string or for a blank field", () => {
        expect(provider.shouldTrigger(ctx('level="er'))).toBe(false);
        expect(provider.shouldTrigger(ctx("  "))).toBe(false);
        expect(provider.shouldTrigger(ctx('level="error" '))).toBe(true);
    });

    test("after a complete clause come the connectors; AND is inserted with a space on each side", () => {
        expect(labels('level="error" ')).toEqual(["AND", "OR", "NOT"]);
        const and = provider.getSuggestions(ctx('level="error" '))[0];
        expect(provider.transformForInsertion(and, ctx('level="error" '))).toBe(" AND ");
    });

    test("fields containing the text, those starting with it first", () => {
        expect(labels("lev")).toEqual(["level", "prevlevel", "service.level"]);
        expect(provider.getSuggestions(ctx("lev"))[0].description).toBe("3 unique values");
    });

    test("operators: those starting with the typed characters, or all after a known field", () => {
        expect(labels("status>")).toEqual([">", ">="]);
        expect(labels("status")).toHaveLength(8);
    });

    test("values of the field, most frequent first, inserted in double quotes", () => {
        expect(labels("level=")).toEqual(["info", "warn", "error"]);
        const error = provider.getSuggestions(ctx("level="))[2];
        expect(error.description).toBe("5 occurrences");
        expect(provider.transformForInsertion(error, ctx("level="))).toBe('"error"');
        expect(provider.getReplacementStart(ctx("level=er"))).toBe(6);
        expect(labels("unknown=")).toEqual([]);
    });
});
