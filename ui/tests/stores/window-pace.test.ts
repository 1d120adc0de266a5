import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { HURRY_MS, WindowPace } from "$stores/window-pace";

/** Whether the pace lets the pump ask for the next batch now. */
async function opens(pace: WindowPace): Promise<boolean> {
    const gap = pace.ready();
    if (gap === null) return true;
    let open = false;
    void gap.then(() => (open = true));
    await Promise.resolve();
    return open;
}

describe("the pace of a tab's windows", () => {
    beforeEach(() => vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] }));
    afterEach(() => vi.useRealTimers());

    test("the first window after a quiet spell is asked for at once; after a handled window the next waits out the gap", async () => {
        const pace = new WindowPace();
        expect(pace.ready()).toBeNull();
        pace.handled(25);
        expect(await opens(pace)).toBe(false);
        await vi.advanceTimersByTimeAsync(24);
        expect(await opens(pace)).toBe(false);
        await vi.advanceTimersByTimeAsync(1);
        expect(pace.ready()).toBeNull();
        // A quiet spell: nothing to wait for.
        await vi.advanceTimersByTimeAsync(1000);
        expect(pace.ready()).toBeNull();
        // A gap of 0 (a bridge without one) never waits.
        pace.handled(0);
        expect(pace.ready()).toBeNull();
    });

    test.each([
        ["a command that answers at once", 0],
        ["a command that answers after 2 s", 2000],
    ])(
        "%s: the gap ends when it starts, and windows come without one until HURRY_MS after its answer",
        async (_, answerMs) => {
            const pace = new WindowPace();
            pace.handled(25);
            const gap = pace.ready();
            let answer!: () => void;
            const reply = new Promise<void>((resolve) => (answer = resolve));
            void pace.track(reply);
            expect(pace.ready()).toBeNull();
            await gap;
            await vi.advanceTimersByTimeAsync(answerMs);
            pace.handled(25);
            expect(pace.ready()).toBeNull();
            answer();
            await vi.advanceTimersByTimeAsync(HURRY_MS - 1);
            pace.handled(25);
            expect(pace.ready()).toBeNull();
            await vi.advanceTimersByTimeAsync(1);
            pace.handled(25);
            expect(await opens(pace)).toBe(false);
        },
    );

    test("a failed command hurries like one that answered; its reply is passed on unchanged", async () => {
        const pace = new WindowPace();
        const failed = Promise.reject(new Error("refused"));
        await expect(pace.track(failed)).rejects.toThrow("refused");
        pace.handled(25);
        expect(pace.ready()).toBeNull();
        await vi.advanceTimersByTimeAsync(HURRY_MS);
        pace.handled(25);
        expect(pace.ready()).not.toBeNull();
        pace.stop();
        expect(pace.ready()).toBeNull();
        expect(vi.getTimerCount()).toBe(0);
    });
});
