import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { PlaceKeeper } from "$views/log/place-keeper";
import { ViewScroller } from "$views/log/view-scroller";
import { FakeList, FRAME_MS } from "./fake-list";

interface Row {
    id: string;
    marker?: boolean;
}
const rows = (from: number, to: number): Row[] => Array.from({ length: to - from }, (_, i) => ({ id: `e${from + i}` }));
const marker = (id: string): Row => ({ id, marker: true });

/** A list over `items()`, rows of 36 px and markers of 50 px, as the list view sizes them. */
function listOf(items: () => Row[], viewport = 600) {
    return new FakeList(
        () => items().length,
        (i) => (items()[i]?.marker ? 50 : 36),
        viewport,
    );
}

/** The entry at the top of the view and how far its top stands from the view's. */
function topOf(items: Row[], list: FakeList): [string, number] {
    const index = list.indexAt(list.getScrollTop());
    return [items[index].id, list.offsetOf(index) - list.getScrollTop()];
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("following and keeping the place", () => {
    test("with auto-scroll on, a new last entry scrolls to the bottom; an unchanged one does not", () => {
        const keeper = new PlaceKeeper();
        const list = listOf(() => []);
        expect(keeper.itemsChanged(rows(0, 2), true, list)).toEqual({ kind: "bottom" });
        expect(keeper.itemsChanged(rows(0, 2), true, list)).toBeNull();
        expect(keeper.itemsChanged(rows(1, 3), true, list)).toEqual({ kind: "bottom" });
        expect(keeper.itemsChanged([], true, list)).toBeNull();
    });

    // Each change of the list, with auto-scroll off: the entry at the top stays, and as far from the top.
    test.each<[string, (items: Row[]) => Row[]]>([
        ["entries trimmed from the head and added at the end", (items) => [...items.slice(300), ...rows(1000, 1300)]],
        ["entries added at the end of a list below its limit", (items) => [...items, ...rows(1000, 1050)]],
        [
            "markers inserted above",
            (items) => [marker("m1"), ...items.slice(0, 100), marker("m2"), ...items.slice(100)],
        ],
        ["a window rebuilt with new objects for the same entries", (items) => items.map((i) => ({ ...i }))],
        ["markers removed above", (items) => items.filter((i) => !i.marker)],
    ])("%s", (_label, change) => {
        let items: Row[] = [...rows(0, 50), marker("m0"), ...rows(50, 1000)];
        const list = listOf(() => items);
        const keeper = new PlaceKeeper();
        list.setScrollTop(20_000 + 13);
        keeper.take(items, list);
        const before = topOf(items, list);
        items = change(items);
        list.recomputeSizes();
        const action = keeper.itemsChanged(items, false, list);
        if (action?.kind === "scroll") list.setScrollTop(action.scrollTop);
        expect(topOf(items, list)).toEqual(before);
        expect(keeper.anchorId).toBe(before[0]);
    });

    test("another list (a tab switched to) moves nothing: the page puts it where it was", () => {
        let items = rows(0, 100);
        const list = listOf(() => items);
        const keeper = new PlaceKeeper();
        keeper.itemsChanged(items, false, list);
        list.setScrollTop(360);
        keeper.take(items, list);
        items = rows(500, 600);
        list.recomputeSizes();
        expect(keeper.itemsChanged(items, false, list)).toBeNull();
        expect(keeper.anchorId).toBeNull();
        // The next change anchors the top of the view where the page put it.
        list.setScrollTop(720);
        expect(keeper.itemsChanged([...items, ...rows(600, 610)], false, list)).toBeNull();
        expect(keeper.anchorId).toBe("e520");
    });

    test("an anchor trimmed away goes to the top and anchors the first item; without an anchor the top of the view becomes one", () => {
        let items = rows(0, 100);
        const list = listOf(() => items);
        const keeper = new PlaceKeeper();
        list.setScrollTop(360);
        keeper.take(items, list);
        expect(keeper.anchorId).toBe("e10");
        items = rows(50, 150);
        list.recomputeSizes();
        expect(keeper.itemsChanged(items, false, list)).toEqual({ kind: "scroll", scrollTop: 0 });
        expect(keeper.anchorId).toBe("e50");
        keeper.take([], list);
        expect(keeper.anchorId).toBeNull();
        expect(keeper.itemsChanged(items, false, list)).toBeNull();
        expect(keeper.anchorId).toBe("e60");
    });
});

describe("the view's scrolling", () => {
    test("switching between list and table keeps the anchored entry in view with auto-scroll off, and shows the newest with it on", () => {
        const items = rows(0, 5000);
        let following = false;
        const scroller = new ViewScroller({ following: () => following, scrolled: () => {} });
        const asList = listOf(() => items, 700);
        asList.recomputeSizes();
        scroller.attach(asList, items);
        asList.setScrollTop(36 * 1234 + 10);
        vi.advanceTimersByTime(FRAME_MS);
        scroller.scrolled(false);
        const anchored = topOf(items, asList);
        // The table: another list, 32 px shorter for its header.
        scroller.detach(asList);
        const asTable = listOf(() => items, 668);
        asTable.recomputeSizes();
        scroller.attach(asTable, items);
        expect(topOf(items, asTable)).toEqual(anchored);
        // And back.
        scroller.detach(asTable);
        const again = listOf(() => items, 700);
        again.recomputeSizes();
        scroller.attach(again, items);
        expect(topOf(items, again)).toEqual(anchored);
        following = true;
        scroller.detach(again);
        const followed = listOf(() => items, 668);
        followed.recomputeSizes();
        scroller.attach(followed, items);
        expect(followed.isAtBottom()).toBe(true);
        expect(followed.getVisibleRange().end).toBe(4999);
    });

    test("a smooth scroll to an entry the user asked for ends at the entry when a window moves the list", () => {
        let items = rows(0, 1000);
        const scroller = new ViewScroller({ following: () => false, scrolled: () => {} });
        const list = listOf(() => items);
        list.recomputeSizes();
        scroller.attach(list, items);
        scroller.scrollToItem(100);
        vi.advanceTimersByTime(FRAME_MS * 2);
        items = [...items.slice(40), ...rows(1000, 1040)];
        scroller.itemsChanged(items);
        vi.advanceTimersByTime(FRAME_MS * 10);
        const { start, end } = list.getVisibleRange();
        expect(items[Math.round((start + end) / 2)].id).toBe("e100");
    });
});
