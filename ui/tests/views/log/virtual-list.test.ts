import { describe, expect, test } from "vitest";
import { VirtualListCore, type ScrollAlignment } from "$views/log/virtual-list";

/** 100 items of 36 px, item 10 of 100 px. */
function list(count = 100, sizeOf: (i: number) => number = (i) => (i === 10 ? 100 : 36)) {
    const core = new VirtualListCore(sizeOf);
    core.setItemCount(count);
    return core;
}

describe("the virtual list's arithmetic", () => {
    test("sizes fall back to the estimate for no positive finite size; offsets are running sums", () => {
        const core = new VirtualListCore((i) => [50, 0, -3, Number.NaN, Infinity, 20][i]);
        core.setItemCount(6);
        expect([0, 1, 2, 3, 4, 5].map((i) => core.getItemSize(i))).toEqual([50, 36, 36, 36, 36, 20]);
        expect(core.getItemOffset(5)).toBe(50 + 4 * 36);
        expect(core.totalSize).toBe(50 + 4 * 36 + 20);
        const fixed = new VirtualListCore(40);
        fixed.setItemCount(3);
        expect(fixed.totalSize).toBe(120);
    });

    test.each<[string, number, number, { start: number; end: number }]>([
        ["at the top", 0, 400, { start: 0, end: 15 }],
        ["in the middle, past the tall item", 2000, 400, { start: 48, end: 69 }],
        ["at the bottom", 3700, 400, { start: 94, end: 99 }],
        ["beyond the end", 99999, 400, { start: 94, end: 99 }],
        ["a zero viewport", 0, 0, { start: 0, end: 5 }],
    ])("rendered range %s", (_label, scrollTop, height, range) => {
        expect(list().range(scrollTop, height)).toEqual(range);
    });

    test("an empty list renders nothing", () => {
        expect(list(0).range(0, 400)).toEqual({ start: 0, end: -1 });
        expect(list(0).totalSize).toBe(0);
    });

    test("growth appends sizes and keeps existing ones; shrinking cuts; only a recompute reads all sizes again", () => {
        let big = false;
        const core = new VirtualListCore(() => (big ? 80 : 36));
        core.setItemCount(3);
        big = true;
        core.setItemCount(5);
        expect([0, 1, 2, 3, 4].map((i) => core.getItemSize(i))).toEqual([36, 36, 36, 80, 80]);
        core.setItemCount(2);
        expect(core.count).toBe(2);
        expect(core.totalSize).toBe(72);
        core.recomputeSizes();
        expect(core.totalSize).toBe(160);
    });

    test.each<[string, number, number, boolean, number]>([
        ["a change of 1 px applies", 5, 37, true, 100 * 36 + 64 + 1],
        ["a change under 1 px is ignored", 5, 36.9, false, 100 * 36 + 64],
        ["an index out of range is ignored", 100, 50, false, 100 * 36 + 64],
        ["a negative index is ignored", -1, 50, false, 100 * 36 + 64],
        ["no positive size is ignored", 5, 0, false, 100 * 36 + 64],
        ["NaN is ignored", 5, Number.NaN, false, 100 * 36 + 64],
        ["a shrink applies", 10, 36, true, 100 * 36],
    ])("item size update: %s", (_label, index, size, applied, total) => {
        const core = list();
        expect(core.updateItemSize(index, size)).toBe(applied);
        expect(core.totalSize).toBe(total);
        if (applied) expect(core.getItemOffset(index + 1)).toBe(core.getItemOffset(index) + size);
    });

    test("the bottom is within max(50, min(300, 2 × estimate)) px", () => {
        expect(new VirtualListCore(36).bottomThreshold()).toBe(72);
        expect(new VirtualListCore(10, 10).bottomThreshold()).toBe(50);
        expect(new VirtualListCore(500, 500).bottomThreshold()).toBe(300);
        const core = list();
        expect(core.isAtBottom(3664, 3664 - 400 - 72, 400)).toBe(true);
        expect(core.isAtBottom(3664, 3664 - 400 - 73, 400)).toBe(false);
    });

    // Item 10 starts at 360 and is 100 px high; the viewport is 400 px.
    test.each<[ScrollAlignment, number, number | null]>([
        ["start", 0, 360],
        ["center", 0, 210],
        ["end", 0, 60],
        ["auto", 0, 360],
        ["auto", 300, null],
        ["auto", 60, null],
        ["auto", 361, 360],
    ])("scroll target of item 10, aligned %s from %d", (alignment, scrollTop, target) => {
        expect(list().scrollTarget(10, alignment, scrollTop, 400)).toBe(target);
    });

    test("centre and end targets never go above the top", () => {
        const core = list();
        expect(core.scrollTarget(0, "center", 500, 400)).toBe(0);
        expect(core.scrollTarget(1, "end", 500, 400)).toBe(0);
        expect(core.scrollTarget(50, "auto", 0, 400)).toBe(core.getItemOffset(50));
    });

    // A recompute to one size for all may skip the items that have it already: whatever came before, the
    // sizes must be those of a list made afresh.
    test.each<[string, (core: VirtualListCore) => void, number]>([
        ["after a row grew by measurement", (c) => c.updateItemSize(3, 200), 36],
        [
            "after a taller item from the size function",
            (c) => (c.setItemSize((i) => (i === 2 ? 50 : 36)), c.recomputeSizes()),
            36,
        ],
        ["after a shrink that cut the taller item", (c) => (c.updateItemSize(7, 90), c.setItemCount(5)), 36],
        ["to another size", () => {}, 40],
        ["to no valid size", () => {}, 0],
        [
            "after emptying and refilling with another size",
            (c) => (c.setItemCount(0), c.setItemSize(50), c.setItemCount(4)),
            36,
        ],
        ["when nothing changed", () => {}, 36],
    ])("recomputing to one size %s gives the sizes of a new list", (_label, before, size) => {
        const core = new VirtualListCore(36);
        core.setItemCount(8);
        before(core);
        core.setItemSize(size);
        core.recomputeSizes(10);
        const fresh = new VirtualListCore(size);
        fresh.setItemCount(10);
        const all = (c: VirtualListCore) =>
            Array.from({ length: 11 }, (_, i) => [c.getItemSize(i), c.getItemOffset(i)]);
        expect(all(core)).toEqual(all(fresh));
        expect(core.totalSize).toBe(fresh.totalSize);
    });

    test("uniform sizes are told apart from a list with a taller item", () => {
        expect(list().isUniform()).toBe(false);
        expect(list(10, () => 36).isUniform()).toBe(true);
    });
});
