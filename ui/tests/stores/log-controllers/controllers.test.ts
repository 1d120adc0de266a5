import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../../fake-backend";
import { windowUpdate } from "../../log-windows";
import type { LogViewHandle } from "$stores/log-view-handle";
import type { TabState } from "$stores/tab-log-state.svelte";
import type { StoredLogEntry } from "$stores/types";

let fake: FakeBackend;
beforeEach(async () => {
    fake = await freshWindow();
    for (const cmd of ["add_tab_marker", "update_tab_marker", "remove_tab_marker", "toggle_tab_pin", "clear_tab_pins"])
        fake.on(cmd, null);
});
afterEach(() => vi.useRealTimers());

const entry = (id: string): StoredLogEntry => ({ id, Plain: id });

async function stateWith(ids: string[], markers: Array<[string, string | null]> = []): Promise<TabState> {
    const { TabState } = await import("$stores/tab-log-state.svelte");
    const state = new TabState("t");
    state.applyWindowSnapshot(
        windowUpdate("t", ids.map(entry), {
            markers: markers.map(([id, after]) => ({
                id,
                label: "",
                createdAt: "",
                color: null,
                insertedAfterLogId: after,
            })),
        }),
    );
    return state;
}

function viewer(overrides: Partial<LogViewHandle> = {}): LogViewHandle & { atBottom: boolean } {
    const v: LogViewHandle & { atBottom: boolean } = {
        atBottom: true,
        scrollToBottom: vi.fn(),
        scrollToIndex: vi.fn(),
        isAtBottom: (): boolean => v.atBottom,
        getScrollTop: () => 120,
        setScrollTop: vi.fn(),
        isReady: () => true,
        getVisibleRange: () => ({ start: 1, end: 2 }),
        ...overrides,
    };
    return v;
}

describe("the scroll controller", () => {
    async function setup(now = { t: 10_000 }) {
        vi.useFakeTimers();
        const { ScrollController } = await import("$stores/log-controllers/scroll-controller");
        const state = await stateWith(["a", "b", "c", "d"]);
        const reports = { viewportIds: vi.fn(), pauseChanged: vi.fn() };
        const scroll = new ScrollController(
            () => state,
            reports,
            () => now.t,
        );
        const view = viewer();
        scroll.setViewer(view);
        return { scroll, state, reports, view, now };
    }

    test("a wheel scroll up pauses and stops following; back at the bottom both return with no focused entry", async () => {
        const { scroll, state, reports, view } = await setup();
        state.lastUserScrollIntentAt = 9_500;
        state.focusedLogIndex = 2;
        view.atBottom = false;
        scroll.handleScroll();
        expect([state.isPaused, state.autoScroll, state.savedScrollTop]).toEqual([true, false, 120]);
        expect(reports.pauseChanged).toHaveBeenLastCalledWith(true);
        view.atBottom = true;
        scroll.handleScroll();
        expect([state.isPaused, state.autoScroll, state.focusedLogIndex]).toEqual([false, true, -1]);
        expect(reports.pauseChanged).toHaveBeenLastCalledWith(false);
    });

    test("the list moving without a recent wheel event pauses but keeps auto-scroll", async () => {
        const { scroll, state, view } = await setup();
        state.lastUserScrollIntentAt = 9_000; // exactly 1 s ago
        view.atBottom = false;
        scroll.handleScroll();
        expect([state.isPaused, state.autoScroll]).toEqual([true, true]);
    });

    test("500 ms after the last scroll event the visible ids are reported, once", async () => {
        const { scroll, state, reports } = await setup();
        scroll.handleScroll();
        vi.advanceTimersByTime(400);
        scroll.handleScroll();
        vi.advanceTimersByTime(499);
        expect(reports.viewportIds).not.toHaveBeenCalled();
        expect(state.isUserScrolling).toBe(true);
        vi.advanceTimersByTime(1);
        expect(reports.viewportIds).toHaveBeenCalledTimes(1);
        expect([...reports.viewportIds.mock.calls[0][0]]).toEqual(["b", "c"]);
        expect(state.isUserScrolling).toBe(false);
    });

    test("the view's own scroll only records the position and whether it left the bottom", async () => {
        const { scroll, state, reports, view } = await setup();
        state.lastUserScrollIntentAt = 9_900;
        view.atBottom = false;
        scroll.handleScroll(true);
        expect([state.savedScrollTop, state.isPaused, state.autoScroll, state.isUserScrolling]).toEqual([
            120,
            true,
            true,
            false,
        ]);
        view.atBottom = true;
        scroll.handleScroll(true);
        expect(state.isPaused).toBe(false);
        expect(reports.pauseChanged.mock.calls).toEqual([[true], [false]]);
        vi.advanceTimersByTime(1000);
        expect(reports.viewportIds).not.toHaveBeenCalled();
    });

    test.each([
        ["a wheel turned up", "wheel-up", 120, false],
        ["a press on the scrollbar", "scrollbar", 120, false],
        ["a wheel turned up at the very top", "wheel-up", 0, true],
        ["a wheel turned down", "wheel-down", 120, true],
        ["a key", "key", 120, true],
        ["a touch", "touch", 120, true],
    ] as const)("%s at once leaves auto-scroll %s", async (_label, input, top, following) => {
        const { scroll, state } = await setup();
        scroll.setViewer(viewer({ getScrollTop: () => top }));
        scroll.userInput(input);
        expect([state.autoScroll, state.lastUserScrollIntentAt]).toEqual([following, 10_000]);
    });

    test("scrolling to the bottom is the view's own, at the next frame", async () => {
        const { scroll, view } = await setup();
        scroll.scrollToBottom();
        expect(view.scrollToBottom).not.toHaveBeenCalled();
        vi.advanceTimersToNextFrame();
        expect(view.scrollToBottom).toHaveBeenCalledTimes(1);
        scroll.setViewer(null);
        scroll.scrollToBottom();
    });

    test("without an active state it warns and reports auto-scroll as on", async () => {
        const { ScrollController } = await import("$stores/log-controllers/scroll-controller");
        const scroll = new ScrollController(() => null, { viewportIds: vi.fn(), pauseChanged: vi.fn() });
        scroll.handleScroll();
        scroll.toggleAutoScroll();
        expect(scroll.isAutoScrollEnabled()).toBe(true);
        await settle();
        expect(fake.logLines()).toContain("[ScrollController] No active state!");
    });
});

describe("the marker controller", () => {
    test("a new marker is numbered after the tab's markers and placed below an entry", async () => {
        const { MarkerController } = await import("$stores/log-controllers/marker-controller");
        const state = await stateWith(
            ["a", "b"],
            [
                ["m1", "a"],
                ["m2", "a"],
                ["m3", null],
            ],
        );
        await new MarkerController(() => state).addMarkerBelow("b");
        expect(fake.callsOf("add_tab_marker")[0].args).toEqual({
            tabId: "t",
            label: "Marker 4",
            color: null,
            insertedAfterLogId: "b",
        });
    });

    test.each<[string, string, string | undefined]>([
        ["above the first entry goes before all logs", "x", undefined],
        ["above an entry preceded by markers goes after the nearest earlier log", "b", "a"],
        ["above an entry not in the list goes before all logs", "nope", undefined],
    ])("%s", async (_label, target, anchor) => {
        const { MarkerController } = await import("$stores/log-controllers/marker-controller");
        const state = await stateWith(
            ["x", "a", "b"],
            [
                ["m1", "a"],
                ["m2", "a"],
            ],
        );
        await new MarkerController(() => state).addMarkerAbove(target);
        const args = fake.callsOf("add_tab_marker")[0].args;
        expect(args.insertedAfterLogId).toBe(anchor);
        expect("insertedAfterLogId" in args).toBe(anchor !== undefined);
    });

    test("relabelling sends no colour; jumping focuses the marker and stops following; failures are logged", async () => {
        const { MarkerController } = await import("$stores/log-controllers/marker-controller");
        const state = await stateWith(["a", "b"], [["m1", "a"]]);
        const markers = new MarkerController(() => state);
        await markers.updateMarkerLabel("m1", "Deploy");
        expect(fake.callsOf("update_tab_marker")[0].args).toEqual({
            tabId: "t",
            markerId: "m1",
            label: "Deploy",
            color: null,
        });
        markers.jumpToMarker("m1");
        expect([state.focusedLogIndex, state.autoScroll]).toEqual([1, false]);
        fake.fail("remove_tab_marker", "gone");
        await markers.removeMarker("m1");
        await settle();
        expect(fake.logLines()).toContain("[MarkerController] Failed to remove marker: gone");
        expect(state.markers.has("m1")).toBe(true);
    });
});

describe("the pin controller", () => {
    test("an empty id sends nothing; a pinned entry is scrolled to and the tab stops following", async () => {
        vi.useFakeTimers();
        const { PinController } = await import("$stores/log-controllers/pin-controller");
        const state = await stateWith(["a", "b"]);
        const pins = new PinController(() => state);
        await pins.togglePinLog("");
        expect(fake.callsOf("toggle_tab_pin")).toEqual([]);
        const scrollTo = vi.fn();
        pins.scrollToPinnedLog("b", scrollTo);
        expect(scrollTo).not.toHaveBeenCalled(); // the tab has no pins
        state.pinnedLogs = new Set(["b"]);
        pins.scrollToPinnedLog("b", scrollTo);
        expect(scrollTo).toHaveBeenCalledWith(1);
        expect(state.autoScroll).toBe(false);
    });
});

describe("the query history and sidebar controllers", () => {
    test("history adds trimmed texts, saves, and clearing says so", async () => {
        const { QueryHistoryController } = await import("$stores/log-controllers/query-history-controller");
        const { toast } = await import("$stores/toast");
        const shown = vi.spyOn(toast, "info");
        const state = await stateWith([]);
        const save = vi.fn();
        const history = new QueryHistoryController(() => state, save);
        history.addQueryToHistory("  level=error  ");
        expect(history.getQueryHistory()).toEqual(["level=error"]);
        history.clearQueryHistory();
        expect(history.getQueryHistory()).toEqual([]);
        expect(save).toHaveBeenCalledTimes(2);
        expect(shown).toHaveBeenCalledWith("Query history cleared");
        expect(new QueryHistoryController(() => null, save).getHistorySize()).toBe(50);
    });

    test("the sidebar saves a toggle at once and a width 300 ms after the last change while open", async () => {
        vi.useFakeTimers();
        const { SidebarController } = await import("$stores/log-controllers/sidebar-controller.svelte");
        const save = vi.fn();
        const sidebar = new SidebarController(save);
        sidebar.updateWidth(300);
        vi.advanceTimersByTime(1000);
        expect(save).not.toHaveBeenCalled();
        sidebar.toggle();
        expect(save).toHaveBeenCalledTimes(1);
        sidebar.updateWidth(310);
        vi.advanceTimersByTime(200);
        sidebar.updateWidth(320);
        vi.advanceTimersByTime(299);
        expect(save).toHaveBeenCalledTimes(1);
        vi.advanceTimersByTime(1);
        expect(save).toHaveBeenCalledTimes(2);
        sidebar.loadState({ sidebarExpanded: false, sidebarWidth: 50 });
        sidebar.ensureMinimumWidth();
        expect(sidebar.getState()).toEqual({ sidebarExpanded: false, sidebarWidth: 280 });
    });
});

describe("the field filter controller", () => {
    async function setup() {
        vi.useFakeTimers();
        const { FieldFilterController } = await import("$stores/log-controllers/field-filter-controller");
        const state = await stateWith([]);
        const save = vi.fn();
        const history = vi.fn();
        return { filters: new FieldFilterController(() => state, save, history), state, save, history };
    }

    test("an include beside free text, a second value, then an exclude rewrite the query text", async () => {
        const { filters, state, history } = await setup();
        state.searchTerm = "timeout";
        filters.handleFieldClick("level", "error");
        expect(state.searchTerm).toBe('timeout AND level="error"');
        filters.handleFieldClick("level", "warn");
        expect(state.searchTerm).toBe('timeout AND (level="error" OR level="warn")');
        filters.handleFieldExclude("level", "debug");
        expect(state.searchTerm).toBe('timeout AND (level="error" OR level="warn") AND level!="debug"');
        expect(history).toHaveBeenLastCalledWith(state.searchTerm);
        expect(filters.hasExcludeFilter("level", "debug")).toBe(true);
    });

    test("toggling three times goes include, exclude, cleared; the syncing flag lasts until the task ends", async () => {
        const { filters, state, save } = await setup();
        filters.toggleFieldFilter("level", "error");
        expect(filters.syncingFromFilters).toBe(true);
        expect(filters.hasFilter("level", "error")).toBe(true);
        filters.toggleFieldFilter("level", "error");
        expect(filters.hasExcludeFilter("level", "error")).toBe(true);
        expect(filters.hasFilter("level", "error")).toBe(false);
        filters.toggleFieldFilter("level", "error");
        expect([filters.hasFilter("level", "error"), filters.hasExcludeFilter("level", "error")]).toEqual([
            false,
            false,
        ]);
        expect(state.searchTerm).toBe("");
        vi.advanceTimersByTime(0);
        expect(filters.syncingFromFilters).toBe(false);
        expect(save).toHaveBeenCalledTimes(3);
        filters.toggleFieldFilter("a", "1", "exclude");
        filters.clearFieldFilters("a");
        expect(filters.getFieldExcludeFilters().size).toBe(0);
    });
});

describe("the aggregation controller", () => {
    test("sends the interval, fetches the active tab's fields and routes events by tab", async () => {
        const { AggregationController } = await import("$stores/log-controllers/aggregation-controller");
        const { TabState } = await import("$stores/tab-log-state.svelte");
        fake.on("set_aggregation_interval", null);
        fake.on("aggregate_fields", { level: [{ value: "info", count: 1 }] });
        const active = new TabState("a");
        const other = new TabState("b");
        const states = new Map([
            ["a", active],
            ["b", other],
        ]);
        const aggregation = new AggregationController(() => active, { states });
        await aggregation.setAggregationInterval(5);
        expect(fake.callsOf("set_aggregation_interval")[0].args).toEqual({ seconds: 5 });
        const stop = await aggregation.init();
        await vi.waitFor(() => expect(active.fieldAggregation.has("level")).toBe(true));
        fake.emitEvent("fields-aggregated", { tabId: "b", fields: { host: [{ value: "h", count: 2 }] } });
        fake.emitEvent("fields-aggregated", { tabId: "nobody", fields: { x: [] } });
        fake.emitEvent("fields-aggregated", { tabId: null, fields: { global: [] } });
        await vi.waitFor(() => expect(active.fieldAggregation.has("global")).toBe(true));
        expect(other.fieldAggregation.get("host")?.get("h")).toBe(2);
        stop();
        await settle();
        expect(fake.subscribedTo("fields-aggregated")).toBe(false);
    });
});
