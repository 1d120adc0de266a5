import { describe, expect, test } from "vitest";
import { listItemSize, measurementChanged, pruneHeightCache, tableItemSize } from "$views/log/item-heights";
import type { DisplayItem } from "$stores/tab-log-state.svelte";

const json = (id: string, keys: number): DisplayItem => {
    const value = Object.fromEntries(Array.from({ length: keys }, (_, i) => [`k${i}`, i]));
    return { id, Json: { raw: "", value } };
};
const plain: DisplayItem = { id: "p", Plain: "x" };
const marker: DisplayItem = { id: "m", Marker: { label: "", createdAt: "", color: null, insertedAfterLogId: null } };

describe("item heights", () => {
    const expanded = new Set(["j3", "j30", "p", "measured", "huge"]);
    const measured = new Map([
        ["measured", 420],
        ["huge", 5000],
    ]);
    test.each<[string, DisplayItem, number, number]>([
        ["a marker", marker, 50, 36],
        ["a collapsed entry", json("c", 3), 36, 36],
        ["an expanded JSON entry of 3 keys before measurement", json("j3", 3), 190, 36 + 190],
        ["an expanded JSON entry of 30 keys reserves 800", json("j30", 30), 800, 800],
        ["another expanded entry", plain, 250, 36 + 250],
        ["a measured entry", json("measured", 2), 420, 36 + 420],
        ["a measurement above 1200 is capped", json("huge", 2), 1200, 36 + 1200],
    ])("%s: list %d px, table %d px", (_label, item, list, table) => {
        expect(listItemSize(item, expanded, measured)).toBe(list);
        expect(tableItemSize(item, expanded, measured, 36)).toBe(table);
    });

    test("table rows take the density's base height", () => {
        expect(tableItemSize(json("c", 1), expanded, measured, 28)).toBe(28);
        expect(tableItemSize(json("j3", 3), expanded, measured, 48)).toBe(48 + 190);
    });

    test.each<[number | undefined, number, boolean]>([
        [undefined, 100, true],
        [100, 105, false],
        [100, 95, false],
        [100, 106, true],
        [100, 94, true],
    ])("a measurement of %s → %d is taken: %s", (cached, next, taken) => {
        expect(measurementChanged(cached, next)).toBe(taken);
    });

    test("the cache drops entries of items not shown once it outgrows twice the list, at least 100", () => {
        const items = [json("a", 1)];
        const cache = new Map(Array.from({ length: 100 }, (_, i) => [`x${i}`, 1]));
        cache.set("a", 5);
        pruneHeightCache(cache, items);
        expect(cache.size).toBe(1);
        const small = new Map(Array.from({ length: 100 }, (_, i) => [`x${i}`, 1]));
        pruneHeightCache(small, items);
        expect(small.size).toBe(100);
    });
});
