import { describe, expect, test } from "vitest";
import { closedAgo, closeTabMessage } from "$stores/tab-texts";
import { menuPosition } from "$stores/context-menu";

describe("tab texts", () => {
    test.each([
        [0, "Close this tab?"],
        [1, "Close this tab? It contains 1 log entry that will be lost."],
        [1234, "Close this tab? It contains 1,234 log entries that will be lost."],
    ])("closing a tab of %d logs asks %j", (count, text) => {
        expect(closeTabMessage(count)).toBe(text);
    });

    const now = Date.parse("2026-03-10T12:00:00Z");
    const ago = (ms: number) => new Date(now - ms).toISOString();
    test.each([
        [30_000, "just now"],
        [59 * 60_000, "59m ago"],
        [60 * 60_000, "1h ago"],
        [23 * 3_600_000 + 59 * 60_000, "23h ago"],
    ])("closed %d ms ago reads %s", (ms, text) => {
        expect(closedAgo(ago(ms), now)).toBe(text);
    });

    test("a tab closed 24 hours ago shows its date", () => {
        expect(closedAgo(ago(24 * 3_600_000), now)).toBe(new Date(now - 24 * 3_600_000).toLocaleDateString());
    });
});

describe("context menu placement", () => {
    test.each([
        ["at the pointer when there is room", 100, 100, 4, { left: 100, top: 100 }],
        ["four items 20 px above the bottom move up to end 10 px above it", 100, 748, 4, { left: 100, top: 768 - 154 }],
        ["50 px from the right edge starts 210 px from it", 974, 100, 2, { left: 1024 - 210, top: 100 }],
    ])("%s", (_, x, y, items, expected) => {
        expect(menuPosition(x, y, items, 1024, 768)).toEqual(expected);
    });
});
