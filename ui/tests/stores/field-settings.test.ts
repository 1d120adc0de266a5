import { describe, expect, test } from "vitest";
import * as f from "$stores/field-settings";

const settings = (extra: Partial<f.FieldSettings> = {}): f.FieldSettings => ({
    visibleFields: [],
    fieldOrder: [],
    fieldColors: [],
    fieldAliases: {},
    ...extra,
});
const ids = (rows: f.FieldRow[]) => rows.map((r) => r.id);

describe("the field list of a tab's settings", () => {
    test("first rows: the built-ins then the available fields; the three built-ins always visible", () => {
        const rows = f.buildRows(settings({ visibleFields: ["level"] }), ["level", "msg"]);
        expect(ids(rows)).toEqual(["$severity", "$timestamp", "$_source", "$summary", "level", "msg"]);
        expect(rows.map((r) => r.visible)).toEqual([true, true, false, true, true, false]);
    });

    test("a stored order lacking built-ins gets each at its front, the last one put first", () => {
        const rows = f.buildRows(settings({ fieldOrder: ["msg", "$timestamp"] }), []);
        expect(ids(rows)).toEqual(["$summary", "$_source", "$severity", "msg", "$timestamp"]);
    });

    test("fields that appear join at the end; fields gone from the tab leave", () => {
        const rows = f.buildRows(settings(), ["a", "b"]);
        expect(ids(f.mergeAvailable(rows, ["b", "c"], settings()))).toEqual([
            "$severity",
            "$timestamp",
            "$_source",
            "$summary",
            "b",
            "c",
        ]);
        expect(f.mergeAvailable(rows, [], settings())).toBe(rows);
    });

    test("shown rows: search ignores case, only-enabled hides hidden rows, visible ones come first", () => {
        const rows = f.buildRows(settings({ visibleFields: ["Zeta"] }), ["alpha", "Zeta"]);
        expect(ids(f.shownRows(rows, "", false))).toEqual([
            "$severity",
            "$timestamp",
            "$summary",
            "Zeta",
            "$_source",
            "alpha",
        ]);
        expect(ids(f.shownRows(rows, "ZE", false))).toEqual(["Zeta"]);
        expect(ids(f.shownRows(rows, "", true))).toEqual(["$severity", "$timestamp", "$summary", "Zeta"]);
    });

    test("a drag among shown rows keeps the rows that were not shown after them", () => {
        const rows = f.buildRows(settings(), ["a", "b", "c"]);
        const dropped = [rows[6], rows[4]]; // c, a of a search that showed a and c
        expect(ids(f.reorderRows(rows, dropped))).toEqual([
            "c",
            "a",
            "$severity",
            "$timestamp",
            "$_source",
            "$summary",
            "b",
        ]);
    });

    test("Show All, Hide All and Reset", () => {
        const rows = f.buildRows(settings({ fieldColors: [["a", "#ef4444"]] }), ["a", "b"]);
        expect(f.settingsFromRows(f.showAll(rows), {}).visibleFields).toEqual(["$_source", "a", "b"]);
        expect(f.settingsFromRows(f.hideAll(rows), {}).visibleFields).toEqual([]);
        const reset = f.settingsFromRows(f.resetRows(["a", "b"]), { severity: ["lvl"] });
        expect(reset).toEqual({
            visibleFields: ["$_source"],
            fieldOrder: ["$severity", "$timestamp", "$_source", "$summary", "a", "b"],
            fieldColors: [],
            fieldAliases: { severity: ["lvl"] },
        });
    });

    test("aliases: added once per group, the group goes with its last alias, and mapped fields name their role", () => {
        let aliases = f.addAlias({}, "$severity", " lvl ");
        aliases = f.addAlias(aliases, "$severity", "lvl");
        expect(aliases).toEqual({ severity: ["lvl"] });
        expect(f.mappedRole("lvl", aliases)).toBe("Severity");
        expect(f.mappedRole("lvl", { custom: ["lvl"] })).toBe("custom");
        expect(f.removeAlias(aliases, "$severity", "lvl")).toEqual({});
    });

    test.each([
        ["level", "", "level"],
        ["http.request.method", "http.request.", "method"],
        ["items[*]", "", "items"],
        ["a.tags[*]", "a.", "tags"],
    ])("%s shows as %j + %j", (name, parent, leaf) => {
        expect(f.splitFieldName(name)).toEqual({ parent, leaf });
    });
});
