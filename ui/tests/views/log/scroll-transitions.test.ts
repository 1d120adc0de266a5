// The scroll controller and the view's scrolling together, against a list
// that scrolls as the browser's does, while windows of a full tab arrive at
// 2 000 lines a second every 16, 100 or 1 000 ms: each way a person stops
// following keeps the entry at the top of the view, and each way back
// follows again.

import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow } from "../../fake-backend";
import { windowUpdate } from "../../log-windows";
import type { ScrollController } from "$stores/log-controllers/scroll-controller";
import type { TabState } from "$stores/tab-log-state.svelte";
import type { StoredLogEntry } from "$stores/types";
import type { ViewScroller } from "$views/log/view-scroller";
import { FakeList, FRAME_MS } from "./fake-list";

const LIMIT = 10_000;
const RATE = 2000;

beforeEach(async () => {
    await freshWindow();
    vi.useFakeTimers({
        toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "requestAnimationFrame", "Date"],
    });
});
afterEach(() => vi.useRealTimers());

/** A tab's state, the page's scroll controller and the view's scrolling over one list, as the page wires them. */
class Rig {
    state!: TabState;
    controller!: ScrollController;
    scroller!: ViewScroller;
    list!: FakeList;
    private next = 0;
    private shownLogs: readonly unknown[] | null = null;
    private shownFollow: boolean | null = null;
    private feed: ReturnType<typeof setInterval> | null = null;

    async start(): Promise<this> {
        const { TabState } = await import("$stores/tab-log-state.svelte");
        const { ScrollController } = await import("$stores/log-controllers/scroll-controller");
        const { ViewScroller } = await import("$views/log/view-scroller");
        this.state = new TabState("t");
        this.scroller = new ViewScroller({
            following: () => this.state.autoScroll,
            scrolled: (own) => this.controller.handleScroll(own),
        });
        this.list = new FakeList(
            () => this.state.logs.length,
            36,
            600,
            (own) => {
                this.scroller.scrolled(own);
                this.sync();
            },
        );
        this.controller = new ScrollController(() => this.state, { viewportIds: () => {}, pauseChanged: () => {} });
        this.controller.setViewer({
            scrollToBottom: () => this.scroller.toBottom(),
            scrollToIndex: (i) => this.scroller.scrollToItem(i),
            isAtBottom: () => this.list.isAtBottom(),
            getScrollTop: () => this.list.getScrollTop(),
            setScrollTop: (px) => this.scroller.restore(px),
            isReady: () => true,
            getVisibleRange: () => this.list.getVisibleRange(),
        });
        this.add(LIMIT);
        this.list.recomputeSizes();
        this.scroller.attach(this.list, this.state.logs);
        this.sync();
        return this;
    }

    /** A window with `count` new entries, the oldest trimmed to the limit. */
    add(count: number): void {
        const kept = this.state.logs.slice(Math.max(0, this.state.logs.length + count - LIMIT)) as StoredLogEntry[];
        const fresh = Array.from({ length: count }, () => ({ id: `e${this.next}`, Plain: `line ${this.next++}` }));
        const logs = [...kept, ...fresh];
        this.state.applyWindowSnapshot(windowUpdate("t", logs, { moreBefore: true }));
        this.sync();
    }

    /** What the log view's effects do after a change: the new list first, then a change of auto-scroll. */
    sync(): void {
        if (this.state.logs !== this.shownLogs) {
            this.shownLogs = this.state.logs;
            this.scroller.itemsChanged(this.state.logs);
        }
        if (this.state.autoScroll !== this.shownFollow) {
            if (this.shownFollow !== null) this.scroller.followingChanged(this.state.autoScroll);
            this.shownFollow = this.state.autoScroll;
        }
    }

    /** Windows every `ms`, as many lines as the rate brings in that time. */
    stream(ms: number): void {
        this.feed = setInterval(() => this.add((RATE * ms) / 1000), ms);
    }

    stop(): void {
        if (this.feed !== null) clearInterval(this.feed);
    }

    /** The entry at the top of the view. */
    top(): string {
        return this.state.logs[this.list.indexAt(this.list.getScrollTop())].id;
    }

    newestInView(): boolean {
        const { end } = this.list.getVisibleRange();
        return end === this.state.logs.length - 1 && this.list.isAtBottom();
    }
}

type Stop = (rig: Rig) => void;

// What the page does for each way a person stops following.
const stops: Array<[string, Stop]> = [
    [
        "a wheel turned up",
        (rig) => {
            rig.controller.userInput("wheel-up");
            rig.sync();
            rig.list.userScrollBy(-120);
        },
    ],
    [
        "one notch of the wheel up, within the bottom's margin",
        (rig) => {
            rig.controller.userInput("wheel-up");
            rig.sync();
            rig.list.userScrollBy(-40);
        },
    ],
    [
        "the scrollbar dragged up",
        (rig) => {
            rig.controller.userInput("scrollbar");
            rig.sync();
            const from = rig.list.getScrollTop();
            for (let i = 1; i <= 4; i++) setTimeout(() => rig.list.userScrollTo(from - 200 * i), FRAME_MS * i);
        },
    ],
    [
        "a key that focuses the newest entry",
        (rig) => {
            // The keyboard's navigation.up with no focus: the page focuses the last item and scrolls to it.
            rig.controller.userInput("key");
            rig.controller.userMovesView();
            rig.state.focusedLogIndex = rig.state.logs.length - 1;
            rig.sync();
            rig.scroller.scrollToItem(rig.state.logs.length - 1);
        },
    ],
    [
        "a click on a row",
        (rig) => {
            rig.controller.userMovesView();
            rig.state.focusedLogIndex = rig.list.getVisibleRange().start + 8;
            rig.sync();
        },
    ],
    [
        "the shortcut",
        (rig) => {
            rig.controller.toggleAutoScroll();
            rig.sync();
        },
    ],
];

describe.each([16, 100, 1000])("with windows every %i ms", (interval) => {
    test.each(stops)("%s stops following and the top entry stays for 3 s", async (_label, stopFollowing) => {
        const rig = await new Rig().start();
        rig.stream(interval);
        vi.advanceTimersByTime(1000);
        expect([rig.state.autoScroll, rig.newestInView()]).toEqual([true, true]);
        stopFollowing(rig);
        // The user's own move comes to rest within a few frames.
        vi.advanceTimersByTime(FRAME_MS * 6);
        const top = rig.top();
        const focused = rig.state.logs[rig.state.focusedLogIndex]?.id;
        for (let t = 0; t < 3000; t += 250) {
            vi.advanceTimersByTime(250);
            expect(rig.state.autoScroll).toBe(false);
            expect(rig.top()).toBe(top);
        }
        // A focused entry keeps the focus while the window moves under it.
        expect(rig.state.logs[rig.state.focusedLogIndex]?.id).toBe(focused);
        expect(rig.state.isPaused).toBe(true);
        rig.stop();
    });

    test.each([
        ["the shortcut", (rig: Rig) => rig.controller.toggleAutoScroll()],
        // The page's resume: on, no focus, and the bottom at the next frame.
        [
            "the button",
            (rig: Rig) => {
                rig.state.autoScroll = true;
                rig.state.focusedLogIndex = -1;
                rig.controller.scrollToBottom();
            },
        ],
        [
            "a wheel back down to the bottom",
            (rig: Rig) => {
                rig.controller.userInput("wheel-down");
                rig.list.userScrollBy(1_000_000);
            },
        ],
    ] as const)("%s follows again within a second", async (_label, resume) => {
        const rig = await new Rig().start();
        rig.stream(interval);
        vi.advanceTimersByTime(500);
        rig.controller.userInput("wheel-up");
        rig.sync();
        rig.list.userScrollBy(-2000);
        vi.advanceTimersByTime(2000);
        expect([rig.state.autoScroll, rig.newestInView()]).toEqual([false, false]);
        resume(rig);
        rig.sync();
        vi.advanceTimersByTime(Math.max(FRAME_MS * 3, interval + FRAME_MS * 2));
        expect([rig.state.autoScroll, rig.state.isPaused, rig.state.focusedLogIndex]).toEqual([true, false, -1]);
        expect(rig.newestInView()).toBe(true);
        // And it keeps following.
        vi.advanceTimersByTime(interval * 3);
        expect(rig.newestInView()).toBe(true);
        rig.stop();
    });
});

describe("the view's own scrolls", () => {
    test("following at every frame never counts as the user's, and a list that moves by itself pauses but keeps following", async () => {
        const rig = await new Rig().start();
        rig.stream(16);
        vi.advanceTimersByTime(2000);
        expect(rig.list.events.every((own) => own)).toBe(true);
        expect([rig.state.autoScroll, rig.state.isPaused]).toEqual([true, false]);
        // Long after any input, the list moves without its own scroll (content that shrank).
        rig.list.userScrollBy(-300);
        vi.advanceTimersByTime(FRAME_MS);
        expect(rig.state.autoScroll).toBe(true);
        vi.advanceTimersByTime(100);
        expect(rig.newestInView()).toBe(true);
        rig.stop();
    });

    test("a wheel scroll made between a window and the scroll event still stops following, at the user's entry", async () => {
        const rig = await new Rig().start();
        vi.advanceTimersByTime(100);
        rig.controller.markUserScrollIntent();
        rig.list.userScrollBy(-360);
        const top = rig.state.logs[rig.list.indexAt(rig.list.getScrollTop())].id;
        // A window arrives before the browser's scroll event.
        rig.add(32);
        expect([rig.state.autoScroll, rig.top()]).toEqual([false, top]);
        vi.advanceTimersByTime(FRAME_MS * 2);
        rig.add(32);
        expect(rig.top()).toBe(top);
    });
});
