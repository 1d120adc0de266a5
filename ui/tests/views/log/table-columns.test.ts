import { describe, expect, test } from "vitest";
import { isRemovableColumn, reorderColumns, resizedWidth, tableColumns, tableMinWidth } from "$views/log/table-columns";

describe("table columns", () => {
    test("field order first, then the fixed columns, then visible fields; each once, only fixed or visible", () => {
        const columns = tableColumns(
            ["status", "ghost", "$summary", "status"],
            new Set(["status", "host", "$_source"]),
        );
        expect(columns.map((c) => c.id)).toEqual(["status", "$summary", "$severity", "$timestamp", "host"]);
        expect(columns.map((c) => c.width)).toEqual([150, 500, 50, 140, 150]);
        expect(columns.map((c) => c.label)).toEqual(["status", "Message", "", "Timestamp", "host"]);
    });

    test("stored widths win; the minimum width holds the pin column, every column and the scroll bar", () => {
        const columns = tableColumns([], new Set(), new Map([["$summary", 300]]));
        expect(columns.find((c) => c.id === "$summary")?.width).toBe(300);
        expect(tableMinWidth(columns)).toBe(32 + 50 + 140 + 300 + 16);
    });

    test.each([
        ["A onto C", "A", "C", ["B", "C", "A", "D"]],
        ["D onto B", "D", "B", ["A", "D", "B", "C"]],
        ["onto itself", "B", "B", null],
        ["onto no column", "B", "Z", null],
    ])("dragging %s", (_label, dragged, target, result) => {
        expect(reorderColumns(["A", "B", "C", "D"], dragged, target)).toEqual(result);
    });

    test("a resize keeps at least 30 px; the fixed columns cannot be removed", () => {
        expect(resizedWidth(100, -90)).toBe(30);
        expect(resizedWidth(100, 25)).toBe(125);
        expect(["$severity", "$timestamp", "$summary", "$_source", "host"].map(isRemovableColumn)).toEqual([
            false,
            false,
            false,
            true,
            true,
        ]);
    });
});
