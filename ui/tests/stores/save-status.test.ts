import { afterEach, describe, expect, test, vi } from "vitest";
import { SaveStatuses } from "$stores/save-status.svelte";

afterEach(() => vi.useRealTimers());

describe("save indicators", () => {
    test("saving, then Saved for 2 s, then nothing; a new save restarts the count", async () => {
        vi.useFakeTimers();
        const s = new SaveStatuses();
        let finish!: () => void;
        const running = s.run("name", () => new Promise<void>((r) => (finish = r)));
        expect(s.of("name")).toBe("saving");
        finish();
        await running;
        expect(s.of("name")).toBe("success");
        vi.advanceTimersByTime(1500);
        await s.run("name", () => {});
        vi.advanceTimersByTime(1999);
        expect(s.of("name")).toBe("success");
        vi.advanceTimersByTime(1);
        expect(s.of("name")).toBe("idle");
        expect(s.counter.name).toBe(2);
    });

    test("a failing save shows Error and passes the error on", async () => {
        const s = new SaveStatuses();
        await expect(s.run("limit", () => Promise.reject("boom"))).rejects.toBe("boom");
        expect(s.of("limit")).toBe("error");
        expect(s.of("other")).toBe("idle");
    });
});
