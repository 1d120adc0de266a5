import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { AnimationRunner } from "$views/pipeline/tutorial/animation.svelte";

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("tutorial animations", () => {
    test("a diagram starts 500 ms after it is shown, and a start while it runs is ignored", async () => {
        const marks: string[] = [];
        const runner = new AnimationRunner(
            async (wait) => {
                marks.push("run");
                await wait(800);
                marks.push("end");
            },
            () => marks.push("reset"),
        );
        const stop = runner.show();
        await vi.advanceTimersByTimeAsync(499);
        expect(marks).toEqual([]);
        await vi.advanceTimersByTimeAsync(1);
        expect(marks).toEqual(["reset", "run"]);
        runner.start();
        expect(runner.running).toBe(true);
        await vi.advanceTimersByTimeAsync(800);
        expect(marks).toEqual(["reset", "run", "end"]);
        expect(runner.running).toBe(false);
        runner.start();
        expect(marks).toEqual(["reset", "run", "end", "reset", "run"]);
        stop();
        await vi.advanceTimersByTimeAsync(1000);
        expect(marks.at(-1)).toBe("run");
        expect(runner.running).toBe(false);
    });
});
