import { describe, expect, test } from "vitest";
import { acceptedWidth, groupParsedFields, valuesByCount } from "$stores/parsed-fields";

const agg = new Map<string, Map<string, number>>([
    [
        "host",
        new Map([
            ["a", 1],
            ["b", 2],
        ]),
    ],
    [
        "level",
        new Map([
            ["error", 3],
            ["info", 9],
            ["warn", 1],
        ]),
    ],
    ["pid", new Map([["42", 5]])],
    ["env", new Map([["prod", 5]])],
    [
        "user",
        new Map([
            ["x", 1],
            ["y", 1],
        ]),
    ],
]);
const none = new Map<string, Set<string>>();

describe("the parsed fields of the sidebar", () => {
    test("by distinct values, fields of one value apart", () => {
        expect(groupParsedFields(agg, none, none, new Set(), new Set())).toEqual({
            main: ["level", "host", "user"],
            single: ["pid", "env"],
        });
    });

    test("filtered fields first, then favourites; a favourite single-value field joins the main list", () => {
        const groups = groupParsedFields(
            agg,
            none,
            new Map([["user", new Set(["x"])]]),
            new Set(["env", "level"]),
            new Set(),
        );
        expect(groups).toEqual({ main: ["user", "level", "env", "host"], single: ["pid"] });
    });

    test("hidden fields leave both lists", () => {
        expect(groupParsedFields(agg, none, none, new Set(), new Set(["level", "pid"]))).toEqual({
            main: ["host", "user"],
            single: ["env"],
        });
    });

    test("values most frequent first", () => {
        expect(valuesByCount(agg.get("level"))).toEqual([
            ["info", 9],
            ["error", 3],
            ["warn", 1],
        ]);
        expect(valuesByCount(undefined)).toEqual([]);
    });

    test.each([
        [150, 1200, null],
        [200, 1200, 200],
        [600, 1200, 600],
        [601, 1200, null],
    ])("a pointer at %d in a window %d wide gives %s", (x, w, width) => {
        expect(acceptedWidth(x, w)).toBe(width);
    });
});
