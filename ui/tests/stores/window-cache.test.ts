import { describe, expect, test } from "vitest";
import { REMEMBERED_WINDOWS, WindowCache, freshEntries } from "$stores/window-cache";
import type { StoredLogEntry, TabWindowUpdated } from "$stores/types";
import { windowUpdate } from "../log-windows";

const entry = (id: string): StoredLogEntry => ({ id, Plain: `line ${id}` });

const payload = (tabId: string, logs: StoredLogEntry[], extra: Record<string, unknown> = {}) =>
    windowUpdate(tabId, logs, extra) as TabWindowUpdated & Record<string, unknown>;

describe("rebuilding a tab's window from the difference", () => {
    test("kept entries are the objects received before; new ones come from the payload; the extra keys go", () => {
        const cache = new WindowCache();
        const first = cache.take(payload("t", [entry("a"), entry("b"), entry("c")], { windowSeq: 1 }))!;
        expect(Object.keys(first)).toEqual(["tabId", "window", "pinnedIds", "markers", "unfilteredTotal"]);
        const [, b, c] = first.window.logs;
        // "a" trimmed, "b" and "c" kept, "d" new, then "a" pinned back at the end is not possible: runs say where.
        const second = cache.take(payload("t", [entry("d")], { windowSeq: 2, windowBase: 1, windowRuns: [1, 2, 1] }))!;
        expect(second.window.logs.map((l) => l.id)).toEqual(["b", "c", "d"]);
        expect(second.window.logs[0]).toBe(b);
        expect(second.window.logs[1]).toBe(c);
        expect("windowRuns" in second).toBe(false);
    });

    test("the new entries of a rebuilt window are known; a whole window's are all new; other lists are unknown", () => {
        const cache = new WindowCache();
        const first = cache.take(payload("t", [entry("a"), entry("b")], { windowSeq: 1 }))!;
        expect(freshEntries(first.window.logs)).toEqual(first.window.logs);
        const second = cache.take(
            payload("t", [entry("c"), entry("d")], { windowSeq: 2, windowBase: 1, windowRuns: [1, 1, 2] }),
        )!;
        const [b, c, d] = second.window.logs;
        expect(b).toBe(first.window.logs[1]);
        expect(freshEntries(second.window.logs)).toEqual([c, d]);
        expect(freshEntries(second.window.logs)?.[0]).toBe(c);
        expect(freshEntries([entry("x")])).toBeUndefined();
    });

    test("a window of more short runs than a call takes arguments is rebuilt in order", () => {
        const cache = new WindowCache();
        const count = 150_000;
        const first = cache.take(
            payload(
                "t",
                Array.from({ length: count }, (_, i) => entry(`k${i}`)),
                { windowSeq: 1 },
            ),
        )!;
        // Every kept entry is followed by a new one: 300 000 parts.
        const added = Array.from({ length: count }, (_, i) => entry(`n${i}`));
        const runs = Array.from({ length: count }, (_, i) => [i, 1, 1]).flat();
        const next = cache.take(payload("t", added, { windowSeq: 2, windowBase: 1, windowRuns: runs }))!;
        expect(next.window.logs).toHaveLength(2 * count);
        expect(next.window.logs[0]).toBe(first.window.logs[0]);
        expect(next.window.logs[2 * count - 2]).toBe(first.window.logs[count - 1]);
        expect(next.window.logs[2 * count - 1].id).toBe(`n${count - 1}`);
    });

    test("runs may start with new entries and take kept ones from anywhere", () => {
        const cache = new WindowCache();
        cache.take(payload("t", [entry("a"), entry("b"), entry("c")], { windowSeq: 7 }));
        const next = cache.take(
            payload("t", [entry("x"), entry("y")], {
                windowSeq: 8,
                windowBase: 7,
                windowRuns: [0, 0, 1, 2, 1, 1, 0, 1, 0],
            }),
        )!;
        expect(next.window.logs.map((l) => l.id)).toEqual(["x", "c", "y", "a"]);
    });

    test.each([
        ["a base this page never had", { windowSeq: 3, windowBase: 2, windowRuns: [0, 1, 0] }],
        ["runs past the kept window", { windowSeq: 2, windowBase: 1, windowRuns: [1, 5, 0] }],
        ["runs that leave new entries over", { windowSeq: 2, windowBase: 1, windowRuns: [0, 1, 0] }],
        ["runs that are not triples", { windowSeq: 2, windowBase: 1, windowRuns: [0, 1] }],
        ["runs with negative numbers", { windowSeq: 2, windowBase: 1, windowRuns: [-1, 1, 1] }],
    ])("%s gives nothing and forgets the tab", (_label, numbers) => {
        const cache = new WindowCache();
        cache.take(payload("t", [entry("a"), entry("b")], { windowSeq: 1 }));
        expect(cache.take(payload("t", [entry("n")], numbers))).toBeNull();
        // Forgotten: even the right base no longer builds.
        expect(cache.take(payload("t", [], { windowSeq: 2, windowBase: 1, windowRuns: [0, 1, 0] }))).toBeNull();
        // A whole window starts again.
        expect(cache.take(payload("t", [entry("z")], { windowSeq: 1 }))?.window.logs.map((l) => l.id)).toEqual(["z"]);
    });

    test("a payload without a number passes unchanged and leaves the kept window", () => {
        const cache = new WindowCache();
        cache.take(payload("t", [entry("a")], { windowSeq: 1 }));
        const plain = payload("t", [entry("q")]);
        expect(cache.take(plain)).toBe(plain);
        expect(
            cache
                .take(payload("t", [], { windowSeq: 2, windowBase: 1, windowRuns: [0, 1, 0] }))
                ?.window.logs.map((l) => l.id),
        ).toEqual(["a"]);
        expect(cache.take(null)).toBeNull();
    });

    test("the least recently updated of more than 64 tabs is forgotten, as the desktop layer does", () => {
        const cache = new WindowCache();
        for (let i = 0; i <= REMEMBERED_WINDOWS; i++) cache.take(payload(`t${i}`, [entry("a")], { windowSeq: 1 }));
        expect(cache.take(payload("t0", [], { windowSeq: 2, windowBase: 1, windowRuns: [0, 1, 0] }))).toBeNull();
        expect(cache.take(payload("t1", [], { windowSeq: 2, windowBase: 1, windowRuns: [0, 1, 0] }))).not.toBeNull();
    });
});
