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
        expect(listener).toHaveBeenCalledWith([expect.objectContaining({ message: "a" }), expect.objectContaining({ message: "b" })]);
        stop();
        t.info("c");
        expect(listener).toHaveBeenCalledTimes(1);
    });
});
