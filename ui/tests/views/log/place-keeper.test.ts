import { describe, expect, test } from "vitest";
import { PlaceKeeper } from "$views/log/place-keeper";

const items = (...ids: string[]) => ids.map((id) => ({ id }));

describe("following and keeping the place", () => {
    test("with auto-scroll on, a new last entry scrolls to the bottom; an unchanged one does not", () => {
        const keeper = new PlaceKeeper();
        expect(keeper.itemsChanged(items("a", "b"), true, 0)).toEqual({ kind: "bottom" });
        expect(keeper.itemsChanged(items("a", "b"), true, 0)).toBeNull();
        expect(keeper.itemsChanged(items("b", "c"), true, 0)).toEqual({ kind: "bottom" });
        expect(keeper.itemsChanged([], true, 0)).toBeNull();
    });

    test("with auto-scroll off, entries trimmed from the head keep the anchored entry in its place", () => {
        const keeper = new PlaceKeeper();
        keeper.itemsChanged(items("a", "b", "c", "d", "e"), false, 0);
        keeper.ensureAnchor(items("a", "b", "c", "d", "e"), 3, false);
        expect(keeper.anchorId).toBe("d");
        expect(keeper.itemsChanged(items("c", "d", "e", "f"), false, 200)).toEqual({ kind: "scroll", scrollTop: 200 - 2 * 36 });
        // Not below 0.
        expect(keeper.itemsChanged(items("d", "e", "f"), false, 10)).toEqual({ kind: "scroll", scrollTop: 0 });
        // A higher index leaves the position.
        expect(keeper.itemsChanged(items("x", "d", "e"), false, 50)).toBeNull();
    });

    test("a lost anchor goes to the top and anchors the first item; new entries at the end change nothing", () => {
        const keeper = new PlaceKeeper();
        keeper.itemsChanged(items("a", "b"), false, 0);
        keeper.takeAnchor(items("a", "b"), 1);
        expect(keeper.itemsChanged(items("a", "b", "c"), false, 40)).toBeNull();
        expect(keeper.itemsChanged(items("q", "r"), false, 40)).toEqual({ kind: "top" });
        expect(keeper.anchorId).toBe("q");
        keeper.clearAnchor();
        expect(keeper.itemsChanged(items("z"), false, 0)).toBeNull();
    });
});
