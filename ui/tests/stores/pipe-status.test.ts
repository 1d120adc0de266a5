import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, type FakeBackend } from "../fake-backend";

let fake: FakeBackend;
beforeEach(async () => {
    vi.useFakeTimers();
    fake = await freshWindow();
});
afterEach(() => vi.useRealTimers());

const failing = {
    message: "Failed to flush log: No space left on device (os error 28)",
    failed_writes: 1234,
    since: "2026-12-27T18:05:09Z",
};

describe("the piping settings' view of a failing pipe file", () => {
    test("a failure is shown while it lasts and gone once the file takes lines again", async () => {
        const { PipeStatusWatch } = await import("$stores/pipe-status.svelte");
        let answer: unknown = { log_count: 3, memory_usage: 1500, source_count: 1, pipe_error: failing };
        fake.on("get_tab_stats", () => answer);
        const watch = new PipeStatusWatch("t1", 2000);
        watch.start();
        await vi.advanceTimersByTimeAsync(0);
        expect(watch.failure).toEqual(failing);
        expect(fake.callsOf("get_tab_stats").map((c) => c.args)).toEqual([{ tabId: "t1" }]);

        answer = { log_count: 3, memory_usage: 1500, source_count: 1, pipe_error: null };
        await vi.advanceTimersByTimeAsync(1999);
        expect(watch.failure).toEqual(failing);
        await vi.advanceTimersByTimeAsync(1);
        expect(watch.failure).toBeNull();

        watch.stop();
        await vi.advanceTimersByTimeAsync(10_000);
        expect(fake.callsOf("get_tab_stats")).toHaveLength(2);
    });

    test("a backend slower than the interval is not asked again until it answers", async () => {
        const { PipeStatusWatch } = await import("$stores/pipe-status.svelte");
        let answer: (value: unknown) => void = () => {};
        fake.on("get_tab_stats", () => new Promise((resolve) => (answer = resolve)));
        const watch = new PipeStatusWatch("t1", 2000);
        watch.start();
        await vi.advanceTimersByTimeAsync(10_000);
        expect(fake.callsOf("get_tab_stats")).toHaveLength(1);
        answer({ log_count: 0, memory_usage: 0, source_count: 0, pipe_error: failing });
        await vi.advanceTimersByTimeAsync(2000);
        expect(watch.failure).toEqual(failing);
        expect(fake.callsOf("get_tab_stats")).toHaveLength(2);
        watch.stop();
        answer({ log_count: 0, memory_usage: 0, source_count: 0, pipe_error: null });
    });

    test("a backend without the key, or one that fails, shows nothing new", async () => {
        const { PipeStatusWatch } = await import("$stores/pipe-status.svelte");
        fake.on("get_tab_stats", { log_count: 0, memory_usage: 0, source_count: 0 });
        const watch = new PipeStatusWatch("t1");
        await watch.refresh();
        expect(watch.failure).toBeNull();
        fake.fail("get_tab_stats", "Tab t1 not found");
        await watch.refresh();
        expect(watch.failure).toBeNull();
    });

    test("the text names the cause, the count and that piping resumes by itself", async () => {
        const { describePipeFailure } = await import("$stores/pipe-status.svelte");
        const text = describePipeFailure(failing, "en-GB");
        expect(text).toContain("No space left on device (os error 28)");
        expect(text).toContain("1,234 writes failed since");
        expect(text).toContain("once the file takes data again");
        expect(describePipeFailure({ ...failing, failed_writes: 1 })).toContain("1 write failed");
    });
});
