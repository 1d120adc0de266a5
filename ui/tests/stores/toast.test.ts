import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { ToastStore, type Toast } from "$stores/toast";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("toasts", () => {
    test("each toast leaves 3 s after it came, in the order they came", () => {
        const t = new ToastStore();
        let seen: Toast[] = [];
        t.subscribe((list) => (seen = list));
        t.info("one");
        vi.advanceTimersByTime(400);
        t.success("two");
        vi.advanceTimersByTime(400);
        t.error("three");
        expect(seen.map((x) => [x.id, x.message, x.type])).toEqual([
            [1, "one", "info"],
            [2, "two", "success"],
            [3, "three", "error"],
        ]);
        vi.advanceTimersByTime(2200);
        expect(seen.map((x) => x.message)).toEqual(["two", "three"]);
        vi.advanceTimersByTime(800);
        expect(seen).toEqual([]);
    });

    test("a duration of 0 stays until it is closed; a manual close before the timer leaves the others", () => {
        const t = new ToastStore();
        const sticky = t.warning("sticky", 0);
        const short = t.info("short");
        const other = t.info("other");
        t.remove(short);
        vi.advanceTimersByTime(10_000);
        expect(t["toasts"].map((x) => x.id)).toEqual([sticky]);
        t.remove(sticky);
        t.remove(other);
        expect(t["toasts"]).toEqual([]);
    });

    test("a listener that subscribes later gets the current list at once", () => {
        const t = new ToastStore();
        t.info("a");
        t.info("b");
        const listener = vi.fn();
        const stop = t.subscribe(listener);
        expect(listener).toHaveBeenCalledWith([
            expect.objectContaining({ message: "a" }),
            expect.objectContaining({ message: "b" }),
        ]);
        stop();
        t.info("c");
        expect(listener).toHaveBeenCalledTimes(1);
    });

    test.each([
        ["the same text again within 5 s is shown once", [0, 1000, 4999], ["same"], 1],
        ["the same text 5 s after it was shown is shown again", [0, 5000], ["same"], 2],
        ["a repeat does not stretch the 5 s of the first", [0, 3000, 5000, 6000], ["same"], 2],
        ["other texts at once are each shown", [0, 0, 0], ["a", "b", "c"], 3],
    ])("%s", (_label, times, texts, shown) => {
        const t = new ToastStore();
        const start = Date.now();
        const ids = times.map((at, i) => {
            vi.setSystemTime(start + at);
            return t.warning(texts[i % texts.length], 0);
        });
        expect(t["toasts"].length).toBe(shown);
        expect(new Set(ids).size).toBe(shown);
    });

    test("a repeat within 5 s is not shown even after the first was closed, and answers the first's id", () => {
        const t = new ToastStore();
        const first = t.error("Format detection failed: x");
        t.remove(first);
        vi.advanceTimersByTime(2000);
        expect(t.error("Format detection failed: x")).toBe(first);
        expect(t["toasts"]).toEqual([]);
        vi.advanceTimersByTime(3000);
        expect(t.error("Format detection failed: x")).not.toBe(first);
        expect(t["toasts"].length).toBe(1);
    });
});
