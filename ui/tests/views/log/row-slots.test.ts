import { describe, expect, test } from "vitest";
import { RowSlots } from "$views/log/row-slots";

const keys = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, i) => `k${from + i}`);

/** Slots of each assignment in turn, after a first assignment of `first`. */
function after(first: string[], ...next: string[][]): number[][] {
    const slots = new RowSlots();
    return [slots.assign(first), ...next.map((k) => slots.assign(k))];
}

describe("the rendered slots of the virtual list", () => {
    test.each<[string, string[], string[], number[]]>([
        ["the same items keep their slots", keys(0, 3), keys(0, 3), [0, 1, 2, 3]],
        // A full tab at the bottom: every item is new, the elements are reused in place.
        ["all items new take the freed slots in their old order", keys(0, 3), keys(10, 13), [0, 1, 2, 3]],
        // Scrolling down one row: three rows keep theirs, one element goes from the top to the end.
        ["scrolling by one row moves one slot", keys(0, 3), keys(1, 4), [1, 2, 3, 0]],
        ["scrolling up by one row", keys(1, 4), keys(0, 3), [3, 0, 1, 2]],
        ["a longer range adds slots", keys(0, 1), keys(0, 3), [0, 1, 2, 3]],
        ["a shorter range keeps the slots of the items still there", keys(0, 3), keys(2, 3), [2, 3]],
        ["no items, no slots", keys(0, 3), [], []],
    ])("%s", (_label, first, second, expected) => {
        expect(after(first, second)[1]).toEqual(expected);
    });

    test.each<[string, string[], string[], number[]]>([
        // Following the newest items: each place keeps its element, whatever moved.
        ["items moved up by one keep the places' slots", keys(0, 3), keys(1, 4), [0, 1, 2, 3]],
        ["a longer range adds slots after the places'", keys(0, 1), keys(5, 8), [0, 1, 2, 3]],
        ["a shorter range keeps the first places' slots", keys(0, 3), keys(7, 8), [0, 1]],
    ])("by place: %s", (_label, first, second, expected) => {
        const slots = new RowSlots();
        slots.assign(first);
        expect(slots.assign(second, true)).toEqual(expected);
    });

    test("after slots by place, an item kept in range keeps the slot it got by place", () => {
        const slots = new RowSlots();
        slots.assign(keys(0, 3));
        slots.assign(keys(2, 5), true);
        // k2..k5 sit in slots 0..3 now; scrolling back by one keeps them there.
        expect(slots.assign(keys(1, 4))).toEqual([3, 0, 1, 2]);
    });

    test("slots released by a shorter range are reused before new ones are made", () => {
        const [, , third] = after(keys(0, 3), keys(0, 1), keys(0, 3));
        expect(third.slice(0, 2)).toEqual([0, 1]);
        expect([...third.slice(2)].sort()).toEqual([2, 3]);
    });

    test("no two items share a slot, even for a key given twice", () => {
        const [, second] = after(["a", "b"], ["a", "a", "b", "c"]);
        expect(second[0]).toBe(0);
        expect(second[2]).toBe(1);
        expect(new Set(second).size).toBe(4);
    });

    test("over many random ranges every slot is unique, kept items keep theirs, and the slots stay few", () => {
        const slots = new RowSlots();
        let seed = 7;
        const random = () => (seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31;
        let previous = new Map<string, number>();
        let most = 0;
        for (let round = 0; round < 500; round++) {
            const start = Math.floor(random() * 200);
            const length = Math.floor(random() * 30);
            const k = keys(start, start + length - 1);
            const assigned = slots.assign(k);
            expect(new Set(assigned).size).toBe(k.length);
            k.forEach((key, i) => {
                if (previous.has(key)) expect(assigned[i]).toBe(previous.get(key));
            });
            previous = new Map(k.map((key, i) => [key, assigned[i]]));
            most = Math.max(most, ...assigned, -1);
        }
        expect(most).toBeLessThan(30);
    });
});
