import { afterEach, describe, expect, test, vi } from "vitest";
import { invoke, listen, onWindowLost, setTransport, type Transport } from "$stores/backend";
import { HURRY_MS, WINDOW_GAP_MS } from "$stores/window-pace";
import { nextFrame } from "$stores/next-frame";

/** A bridge whose batches and pauses the test releases one by one. */
function pacedBridge(windowGapMs?: number) {
    const batches: Array<(batch: Array<[string, unknown]> | null) => void> = [];
    const paces: Array<() => void> = [];
    const answers: Array<() => void> = [];
    const transport: Transport = {
        invoke: (cmd) =>
            cmd === "plugin:event|listen"
                ? Promise.resolve(1)
                : new Promise((resolve) => answers.push(() => resolve(null))),
        nextEvents: () => new Promise((resolve) => batches.push(resolve)),
        pace: () => new Promise((resolve) => paces.push(resolve)),
        windowGapMs,
    };
    return { transport, batches, paces, answers };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("the event pump", () => {
    test("a batch with a window is handled after the next frame, the next asked for right after; other batches at once; all in order", async () => {
        const bridge = pacedBridge();
        setTransport(bridge.transport);
        const seen: unknown[] = [];
        await listen("source-changed", (e) => seen.push(e.payload));
        await listen("tab-window-updated", (e) => seen.push((e.payload as { tabId: string }).tabId));
        await settle();
        expect(bridge.batches).toHaveLength(1);

        bridge.batches[0]([
            ["source-changed", "a"],
            ["tab-window-updated", { tabId: "t" }],
        ]);
        await settle();
        // Waiting for the frame: nothing handled, no second request yet.
        expect(seen).toEqual([]);
        expect(bridge.paces).toHaveLength(1);
        expect(bridge.batches).toHaveLength(1);

        bridge.paces[0]();
        await settle();
        expect(seen).toEqual(["a", "t"]);
        expect(bridge.batches).toHaveLength(2);
        // An empty batch, or one without windows, needs no frame.
        bridge.batches[1]([]);
        await settle();
        expect(bridge.batches).toHaveLength(3);
        bridge.batches[2]([["source-changed", "c"]]);
        await settle();
        expect(bridge.paces).toHaveLength(1);
        expect(seen).toEqual(["a", "t", "c"]);
        expect(bridge.batches).toHaveLength(4);
    });

    test("a bridge replaced while a batch waits for its frame: the batch is not handled", async () => {
        const bridge = pacedBridge();
        setTransport(bridge.transport);
        const seen: unknown[] = [];
        await listen("tab-window-updated", (e) => seen.push(e.payload));
        await settle();
        bridge.batches[0]([["tab-window-updated", { tabId: "t" }]]);
        await settle();
        setTransport(pacedBridge().transport);
        bridge.paces[0]();
        await settle();
        expect(seen).toEqual([]);
        expect(bridge.batches).toHaveLength(1);
    });
});

describe("the event pump with a gap between windows", () => {
    afterEach(() => vi.useRealTimers());
    const settle = () => vi.advanceTimersByTimeAsync(0);
    const window = (tabId: string): [string, unknown] => ["tab-window-updated", { tabId }];

    test("after a handled window the next batch is asked for once the gap is over; every event is handled in order", async () => {
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        const bridge = pacedBridge(WINDOW_GAP_MS);
        setTransport(bridge.transport);
        const seen: unknown[] = [];
        await listen("source-changed", (e) => seen.push(e.payload));
        await listen("tab-window-updated", (e) => seen.push((e.payload as { tabId: string }).tabId));
        await settle();
        // A quiet spell: the first window waits only for its frame.
        bridge.batches[0]([window("t1"), ["source-changed", "a"]]);
        await settle();
        bridge.paces[0]();
        await settle();
        expect(seen).toEqual(["t1", "a"]);
        expect(bridge.batches).toHaveLength(1);
        await vi.advanceTimersByTimeAsync(WINDOW_GAP_MS - 1);
        expect(bridge.batches).toHaveLength(1);
        await vi.advanceTimersByTimeAsync(1);
        expect(bridge.batches).toHaveLength(2);
        // A batch without a window starts no gap.
        bridge.batches[1]([["source-changed", "b"]]);
        await settle();
        expect(bridge.batches).toHaveLength(3);
        bridge.batches[2]([window("t2")]);
        await settle();
        bridge.paces[1]();
        await settle();
        expect(seen).toEqual(["t1", "a", "b", "t2"]);
        expect(bridge.batches).toHaveLength(3);
        await vi.advanceTimersByTimeAsync(WINDOW_GAP_MS);
        expect(bridge.batches).toHaveLength(4);
    });

    test("a user's command ends the gap at once, and no gap follows windows until after its answer", async () => {
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        const bridge = pacedBridge(WINDOW_GAP_MS);
        setTransport(bridge.transport);
        await listen("tab-window-updated", () => {});
        await settle();
        bridge.batches[0]([window("t")]);
        await settle();
        bridge.paces[0]();
        await settle();
        expect(bridge.batches).toHaveLength(1);
        // A command that does not change a window leaves the gap.
        void invoke("get_tab_stats", { tabId: "t" });
        await settle();
        expect(bridge.batches).toHaveLength(1);
        const query = invoke("set_tab_query", { tabId: "t", query: "error", fieldFilters: [] });
        await settle();
        expect(bridge.batches).toHaveLength(2);
        // Windows while it runs, and its own after it answered, come without a gap.
        for (const n of [2, 3]) {
            bridge.batches[n - 1]([window("t")]);
            await settle();
            bridge.paces[n - 1]();
            await settle();
            expect(bridge.batches).toHaveLength(n + 1);
            if (n === 2) bridge.answers[1]();
            await query;
        }
        await vi.advanceTimersByTimeAsync(HURRY_MS);
        bridge.batches[3]([window("t")]);
        await settle();
        bridge.paces[3]();
        await settle();
        expect(bridge.batches).toHaveLength(4);
        await vi.advanceTimersByTimeAsync(WINDOW_GAP_MS);
        expect(bridge.batches).toHaveLength(5);
    });
});

describe("waiting for the next frame", () => {
    afterEach(() => {
        vi.useRealTimers();
        vi.unstubAllGlobals();
    });

    test("a page that draws: the wait ends at the next frame", async () => {
        vi.useFakeTimers({
            toFake: ["setTimeout", "clearTimeout", "requestAnimationFrame", "cancelAnimationFrame", "performance"],
        });
        let done = false;
        void nextFrame(100).then(() => (done = true));
        await vi.advanceTimersByTimeAsync(15);
        expect(done).toBe(false);
        await vi.advanceTimersByTimeAsync(1);
        expect(done).toBe(true);
        // The time-out went with it.
        expect(vi.getTimerCount()).toBe(0);
    });

    test("after drawing: the wait ends in a task after the frame's callbacks, not in them", async () => {
        let frame: FrameRequestCallback | null = null;
        vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => ((frame = callback), 3));
        vi.stubGlobal("cancelAnimationFrame", () => {});
        let done = false;
        void nextFrame(100, true).then(() => (done = true));
        frame!(0);
        await Promise.resolve();
        await Promise.resolve();
        expect(done).toBe(false);
        await new Promise((r) => setTimeout(r, 0));
        expect(done).toBe(true);
    });

    test("a hidden page draws no frames: the time-out ends the wait and gives up the frame", async () => {
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        const cancel = vi.fn();
        vi.stubGlobal("requestAnimationFrame", () => 7);
        vi.stubGlobal("cancelAnimationFrame", cancel);
        let done = false;
        void nextFrame(100).then(() => (done = true));
        await vi.advanceTimersByTimeAsync(99);
        expect(done).toBe(false);
        await vi.advanceTimersByTimeAsync(1);
        expect(done).toBe(true);
        expect(cancel).toHaveBeenCalledWith(7);
    });
});

describe("a window the page cannot rebuild", () => {
    afterEach(() => vi.restoreAllMocks());

    test("is said on the console and not handled; the next request asks for its tab whole and the lost-window handlers hear of it once", async () => {
        const errors = vi.spyOn(console, "error").mockImplementation(() => {});
        const batches: Array<(batch: Array<[string, unknown]> | null) => void> = [];
        const asked: string[][] = [];
        setTransport({
            invoke: () => Promise.resolve(1),
            nextEvents: (resync = []) => {
                asked.push(resync);
                return new Promise((resolve) => batches.push(resolve));
            },
        });
        const seen: unknown[] = [];
        const lost: string[] = [];
        await listen("tab-window-updated", (e) => seen.push(e.payload));
        const stop = onWindowLost((tabId) => lost.push(tabId));
        onWindowLost(() => {
            throw new Error("a failing handler");
        });
        await settle();
        const logs = [{ id: "a", Plain: "a" }];
        const whole = (tabId: string, seq: number) => ({ tabId, window: { logs }, windowSeq: seq });
        batches[0]([["tab-window-updated", whole("t", 1)]]);
        await settle();
        batches[1]([
            [
                "tab-window-updated",
                { tabId: "t", window: { logs: [] }, windowSeq: 3, windowBase: 2, windowRuns: [0, 1, 0] },
            ],
            ["tab-window-updated", whole("u", 1)],
        ]);
        await settle();
        expect(seen).toEqual([
            { tabId: "t", window: { logs } },
            { tabId: "u", window: { logs } },
        ]);
        expect(lost).toEqual(["t"]);
        expect(errors.mock.calls[0]).toEqual(["[Events] The window of tab t could not be rebuilt"]);
        expect(errors.mock.calls[1][0]).toBe("[Events] Handler of a lost window failed:");
        expect(asked).toEqual([[], [], ["t"]]);
        stop();
        batches[2]([
            ["tab-window-updated", { tabId: "u", window: { logs: [] }, windowSeq: 2, windowBase: 9, windowRuns: [] }],
        ]);
        await settle();
        expect(lost).toEqual(["t"]);
        expect(asked).toEqual([[], [], ["t"], ["u"]]);
    });
});
