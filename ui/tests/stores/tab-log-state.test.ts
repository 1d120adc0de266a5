import { beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";
import { logWindow, windowUpdate } from "../log-windows";
import type { StoredLogEntry, TabMarker, TabWindowUpdated } from "$stores/types";

let fake: FakeBackend;
// The page's effects run on the fresh window's own copy of the runtime.
let flushSync: () => void;
beforeEach(async () => {
    fake = await freshWindow();
    ({ flushSync } = await import("svelte"));
    for (const cmd of ["set_tab_query", "create_tab", "set_tab_order", "set_tab_log_limit"]) fake.on(cmd, null);
    fake.on("query_logs_window", logWindow([]));
    fake.on("get_tab_pinned_ids", []);
    fake.on("list_tab_markers", []);
    fake.on("aggregate_fields", {});
});

const entry = (id: string, value: Record<string, unknown> = { n: id }): StoredLogEntry => ({
    id,
    Json: { raw: JSON.stringify(value), value: value as never },
});
const marker = (id: string, after: string | null, label = id): TabMarker => ({
    id,
    label,
    createdAt: "2024-01-01T00:00:00Z",
    color: null,
    insertedAfterLogId: after,
});
const snapshot = (tabId: string, logs: StoredLogEntry[], extra: Partial<TabWindowUpdated> = {}): TabWindowUpdated =>
    windowUpdate(tabId, logs, extra);

async function modules() {
    const state = await import("$stores/tab-log-state.svelte");
    const { tabsStore } = await import("$stores/tabs.svelte");
    return { ...state, tabsStore };
}

describe("a tab's log state", () => {
    test("a full tab's arrivals keep counting from its entries' ids while its count stays at the limit", async () => {
        const { TabState, arrivalCount } = await modules();
        expect(
            ["log-1798418698245-37553", "log-1-1", "log-t1-4", "log-12-", "x", null, 7].map((id) => arrivalCount(id)),
        ).toEqual([37553, 1, null, null, null, null, null]);
        const s = new TabState("t1");
        const full = (newest: number) => {
            const logs = Array.from({ length: 3 }, (_, i) => entry(`log-1700000000000-${newest - 2 + i}`));
            return snapshot("t1", logs, { unfilteredTotal: 3, window: { ...logWindow(logs), last_id: logs[2].id } });
        };
        s.applyWindowSnapshot(full(3));
        s.applyWindowSnapshot(full(2003));
        expect([s.unfilteredTotalCount, s.arrivedCount]).toEqual([3, 2003]);
        // A query's window ends at its newest match: an older one never counts down.
        s.applyWindowSnapshot(snapshot("t1", [entry("log-1700000000000-10")]));
        expect(s.arrivedCount).toBe(2003);
    });

    test("entries without an id are numbered per tab from 0", async () => {
        const { TabState } = await modules();
        const s = new TabState("t1");
        s.applyWindowSnapshot(snapshot("t1", [{ Plain: "a" } as StoredLogEntry, { Plain: "b" } as StoredLogEntry]));
        expect(s.logs.map((l) => l.id)).toEqual(["log-t1-0", "log-t1-1"]);
        s.applyWindowSnapshot(snapshot("t1", [{ Plain: "c" } as StoredLogEntry]));
        expect(s.logs.map((l) => l.id)).toEqual(["log-t1-2"]);
    });

    test("the focus stays on its entry as windows trim and add entries, and goes with it", async () => {
        const { TabState } = await modules();
        const s = new TabState("t1");
        const ids = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => entry(`e${from + i}`));
        s.applyWindowSnapshot(snapshot("t1", ids(0, 10)));
        s.focusedLogIndex = 6;
        s.applyWindowSnapshot(snapshot("t1", ids(4, 14)));
        expect([s.focusedLogIndex, s.logs[s.focusedLogIndex].id]).toEqual([2, "e6"]);
        s.applyWindowSnapshot(snapshot("t1", ids(4, 14), { markers: [marker("m", null)] }));
        expect(s.logs[s.focusedLogIndex].id).toBe("e6");
        s.applyWindowSnapshot(snapshot("t1", ids(7, 17)));
        expect(s.focusedLogIndex).toBe(-1);
    });

    test("markers stand after their entry, later ones nearer; at the end without their entry; at the front without one", async () => {
        const { TabState } = await modules();
        const s = new TabState("t");
        s.applyWindowSnapshot(
            snapshot("t", [entry("a"), entry("b")], {
                markers: [
                    marker("m1", "a"),
                    marker("m2", "a"),
                    marker("gone", "zzz"),
                    marker("top1", null),
                    marker("top2", null),
                ],
            }),
        );
        expect(s.logs.map((l) => l.id)).toEqual(["top2", "top1", "a", "m2", "m1", "b", "gone"]);
        expect(s.getMarkers().map((m) => m.id)).toEqual(["m1", "m2", "gone", "top1", "top2"]);
        expect(s.isMarker("m1")).toBe(true);
        s.scrollToMarker("m1");
        expect(s.focusedLogIndex).toBe(4);
    });

    test("a snapshot sets pins, counts and the more-before flag; an unchanged pin set keeps its object", async () => {
        const { TabState } = await modules();
        const s = new TabState("t");
        s.applyWindowSnapshot({
            ...snapshot("t", [entry("a")], { pinnedIds: ["a"], unfilteredTotal: 99 }),
            window: logWindow([entry("a")], true),
        });
        expect([...s.pinnedLogs]).toEqual(["a"]);
        expect(s.unfilteredTotalCount).toBe(99);
        expect(s.hasMoreBefore).toBe(true);
        const pins = s.pinnedLogs;
        s.applyWindowSnapshot(snapshot("t", [entry("a"), entry("b")], { pinnedIds: ["a"] }));
        expect(s.pinnedLogs).toBe(pins);
    });

    test("fields are discovered to three keys, through the first element of arrays", async () => {
        const { TabState } = await modules();
        const s = new TabState("t");
        s.applyWindowSnapshot(
            snapshot("t", [
                entry("a", {
                    a: { b: { c: { d: 1 } } },
                    items: [{ name: "x", tags: [{ k: 1 }] }],
                    list: [1, 2],
                    e: [],
                }),
                { id: "s", Structured: { raw: "", format: "grok", fields: { host: "h" } } },
                { id: "p", Plain: "text" },
            ]),
        );
        expect([...s.knownFields].sort()).toEqual(
            [
                "a",
                "a.b",
                "a.b.c",
                "e",
                "host",
                "items",
                "items[*].name",
                "items[*].tags",
                "items[*].tags[*].k",
                "list",
            ].sort(),
        );
    });

    test("a window rebuilt from a difference: only its new entries are searched and given ids", async () => {
        const { TabState } = await modules();
        const { WindowCache } = await import("$stores/window-cache");
        const cache = new WindowCache();
        const s = new TabState("t");
        const whole = cache.take({ ...snapshot("t", [entry("a", { host: "h" })]), windowSeq: 1 })!;
        s.applyWindowSnapshot(whole);
        const kept = whole.window.logs[0];
        (kept.Json!.value as Record<string, unknown>).late = 1;
        const added = { Json: { raw: "", value: { user: "u" } } } as unknown as StoredLogEntry;
        const next = cache.take({ ...snapshot("t", [added]), windowSeq: 2, windowBase: 1, windowRuns: [0, 1, 1] })!;
        s.applyWindowSnapshot(next);
        expect([...s.knownFields].sort()).toEqual(["host", "user"]);
        expect(s.logs[0]).toBe(kept);
        expect(typeof s.logs[1].id).toBe("string");
    });

    test("entries kept from one window to the next are searched once; another state searches them again; their keys and JSON stay as sent", async () => {
        const { TabState } = await modules();
        const a = entry("a", { host: "h" });
        const s = new TabState("t");
        s.applyWindowSnapshot(snapshot("t", [a]));
        expect([...s.knownFields]).toEqual(["host"]);
        // A field added to a kept entry is not looked for again: the entry was searched.
        (a.Json!.value as Record<string, unknown>).late = 1;
        s.applyWindowSnapshot(snapshot("t", [a, entry("b", { user: "u" })]));
        expect([...s.knownFields].sort()).toEqual(["host", "user"]);
        const again = new TabState("t");
        again.applyWindowSnapshot(snapshot("t", [a]));
        expect([...again.knownFields].sort()).toEqual(["host", "late"]);
        expect(Object.keys(a)).toEqual(["id", "Json"]);
        expect(JSON.parse(JSON.stringify(a))).toEqual({ id: "a", Json: a.Json });
        expect({ ...a }).toEqual({ id: "a", Json: a.Json });
    });

    test("whether a list holds marker rows: known for the state's lists, looked for in others", async () => {
        const { TabState, hasMarkerRows } = await modules();
        const s = new TabState("t");
        s.applyWindowSnapshot(snapshot("t", [entry("a")]));
        expect(hasMarkerRows(s.logs)).toBe(false);
        s.applyWindowSnapshot(snapshot("t", [entry("a")], { markers: [marker("m", "zzz")] }));
        expect(hasMarkerRows(s.logs)).toBe(true);
        expect(
            hasMarkerRows([
                entry("x"),
                { id: "m", Marker: { label: "", createdAt: "", color: null, insertedAfterLogId: null } },
            ]),
        ).toBe(true);
        expect(hasMarkerRows([entry("x")])).toBe(false);
    });

    test("clearing keeps only pinned entries and no marker row, or empties everything", async () => {
        const { TabState } = await modules();
        const s = new TabState("t");
        s.applyWindowSnapshot(
            snapshot("t", [entry("a"), entry("b")], { pinnedIds: ["b"], markers: [marker("m", "a")] }),
        );
        s.focusedLogIndex = 1;
        s.clearLogs(true);
        expect(s.logs.map((l) => l.id)).toEqual(["b"]);
        expect(s.focusedLogIndex).toBe(-1);
        s.expand("b");
        s.clearLogs();
        expect([s.logs.length, s.pinnedLogs.size, s.expandedLogs.size, s.markers.size, s.markerEntries.size]).toEqual([
            0, 0, 0, 0, 0,
        ]);
    });

    test("lowering the limit to 100 with 150 shown drops the oldest 50 and marks older logs", async () => {
        const { TabState } = await modules();
        const s = new TabState("t");
        s.applyWindowSnapshot(
            snapshot(
                "t",
                Array.from({ length: 150 }, (_, i) => entry(`e${i}`)),
            ),
        );
        s.setMaxLogLimit(100);
        expect(s.logs).toHaveLength(100);
        expect(s.logs[0].id).toBe("e50");
        expect(s.hasMoreBefore).toBe(true);
    });

    test("filters: an include becomes an exclude, values leave and fields go with their last value", async () => {
        const { TabState } = await modules();
        const s = new TabState("t");
        s.addFieldFilter("level", "a");
        s.addFieldExcludeFilter("level", "a");
        expect(s.fieldFilters.has("level")).toBe(false);
        expect([...(s.fieldExcludeFilters.get("level") ?? [])]).toEqual(["a"]);
        s.addFieldFilter("host", "x");
        s.addFieldFilter("host", "y");
        s.removeFieldFilter("host", "x");
        expect([...(s.fieldFilters.get("host") ?? [])]).toEqual(["y"]);
        s.removeFieldFilter("host", "y");
        expect(s.fieldFilters.has("host")).toBe(false);
        s.clearFieldFilters();
        expect(s.fieldExcludeFilters.size).toBe(0);
    });

    test("query history moves a repeated query to the front and keeps 50", async () => {
        const { TabState } = await modules();
        const s = new TabState("t");
        for (let i = 0; i < 51; i++) s.addQueryToHistory(`q${i}`);
        expect(s.queryHistory).toHaveLength(50);
        expect(s.queryHistory.at(-1)).toBe("q1");
        s.addQueryToHistory("q10");
        expect(s.queryHistory[0]).toBe("q10");
        expect(s.queryHistory.filter((q) => q === "q10")).toHaveLength(1);
        s.addQueryToHistory("   ");
        expect(s.queryHistory).toHaveLength(50);
    });

    test("a column width below 30 is stored as 30; the view mode toggles", async () => {
        const { TabState } = await modules();
        const s = new TabState("t");
        s.setColumnWidth("$summary", 10);
        expect(s.columnWidths.get("$summary")).toBe(30);
        s.toggleViewMode();
        expect(s.viewMode).toBe("table");
    });

    test("the aggregation keeps the order received and adds new fields to the known ones", async () => {
        const { TabState } = await modules();
        const s = new TabState("t");
        s.updateFieldAggregation({
            level: [
                { value: "info", count: 3 },
                { value: "error", count: 1 },
            ],
            host: [],
        });
        expect([...(s.fieldAggregation.get("level") ?? [])]).toEqual([
            ["info", 3],
            ["error", 1],
        ]);
        expect([...s.knownFields]).toEqual(["level", "host"]);
    });
});

describe("the initial load", () => {
    test("syncs the query, then fetches window, pins, markers and fields together", async () => {
        const { TabState } = await modules();
        fake.on("query_logs_window", logWindow([entry("a"), entry("b")]));
        fake.on("get_tab_pinned_ids", ["b"]);
        fake.on("list_tab_markers", [marker("m", "a")]);
        fake.on("aggregate_fields", { level: [{ value: "info", count: 2 }] });
        const s = new TabState("t");
        s.searchTerm = ' level="info" ';
        s.addFieldFilter("level", "info");
        await s.loadInitialLogs();
        expect(fake.callsOf().map((c) => [c.cmd, c.args])).toEqual([
            [
                "set_tab_query",
                { tabId: "t", query: ' level="info" ', fieldFilters: [{ field: "level", values: ["info"] }] },
            ],
            [
                "query_logs_window",
                {
                    tabId: "t",
                    messageField: "message",
                    direction: "latest",
                    limit: 200,
                    query: 'level="info"',
                    fieldFilters: [{ field: "level", values: ["info"] }],
                },
            ],
            ["get_tab_pinned_ids", { tabId: "t" }],
            ["list_tab_markers", { tabId: "t" }],
            ["aggregate_fields", { tabId: "t", messageField: "message", query: null }],
        ]);
        expect(s.logs.map((l) => l.id)).toEqual(["a", "m", "b"]);
        expect([...s.pinnedLogs]).toEqual(["b"]);
        expect(s.fieldAggregation.get("level")?.get("info")).toBe(2);
        expect(s.isLoadingInitial).toBe(false);
    });

    test("failing side requests count as empty; a failing window ends the load with a log line", async () => {
        const { TabState } = await modules();
        fake.fail("get_tab_pinned_ids", "no").fail("list_tab_markers", "no").fail("aggregate_fields", "no");
        fake.on("query_logs_window", logWindow([entry("a")]));
        const s = new TabState("t");
        await s.loadInitialLogs();
        expect(s.logs.map((l) => l.id)).toEqual(["a"]);
        fake.fail("query_logs_window", "boom");
        const t = new TabState("u");
        await t.loadInitialLogs();
        expect(t.logs).toEqual([]);
        expect(t.isLoadingInitial).toBe(false);
        expect(fake.logLines()).toContain("[TabState] Failed to load initial logs: boom");
    });

    test("runs once at a time; with no query it sends nulls and leaves the keys out", async () => {
        const { TabState } = await modules();
        const s = new TabState("t");
        const first = s.loadInitialLogs();
        const second = s.loadInitialLogs();
        await Promise.all([first, second]);
        expect(fake.callsOf("set_tab_query")).toHaveLength(1);
        expect(fake.callsOf("set_tab_query")[0].args).toEqual({ tabId: "t", query: null, fieldFilters: null });
        expect(fake.callsOf("query_logs_window")[0].args).toEqual({
            tabId: "t",
            messageField: "message",
            direction: "latest",
            limit: 200,
        });
    });
});

describe("the manager", () => {
    test("follows the tabs store: a state per tab with its limit and saved view settings, dropped with the tab", async () => {
        const { TabStateManager, tabsStore } = await modules();
        const manager = new TabStateManager(tabsStore);
        manager.watch();
        const tab = await tabsStore.createTab("API", [], 500);
        tabsStore.updateTab(tab.id, {
            searchTerm: "x",
            fieldFilters: [["level", ["error"]]],
            viewMode: "table",
            columnWidths: [["$summary", 300]],
            fieldColors: [["level", "red"]],
            visibleFields: ["level"],
        });
        flushSync();
        const state = manager.states.get(tab.id);
        expect(state?.maxLogLimit).toBe(500);
        expect(manager.activeState).toBe(state);
        await settle();
        // The record was changed after the state existed: a new state reads it.
        manager.destroyStateForTab(tab.id);
        const again = manager.getState(tab.id)!;
        expect(again.searchTerm).toBe("x");
        expect([...(again.fieldFilters.get("level") ?? [])]).toEqual(["error"]);
        expect(again.viewMode).toBe("table");
        expect(again.columnWidths.get("$summary")).toBe(300);
        expect(again.fieldColors.get("level")).toBe("red");
        expect([...again.visibleFields]).toEqual(["level"]);
        await tabsStore.deleteTab(tab.id);
        flushSync();
        expect(manager.states.has(tab.id)).toBe(false);
        expect(manager.getState("unknown")).toBeNull();
        manager.unwatch();
    });

    test("applies snapshots of known tabs only and refreshes the tab's statistics", async () => {
        const { TabStateManager, tabsStore } = await modules();
        const manager = new TabStateManager(tabsStore);
        const tab = await tabsStore.createTab("A");
        manager.applyWindowSnapshot(snapshot(tab.id, [entry("a")], { unfilteredTotal: 7 }));
        expect(manager.states.get(tab.id)?.logs).toHaveLength(1);
        expect(tabsStore.getTab(tab.id)?.stats.logCount).toBe(7);
        manager.applyWindowSnapshot(snapshot("stranger", [entry("a")]));
        expect(manager.states.has("stranger")).toBe(false);
    });

    test("writes the view settings into the tab record", async () => {
        const { TabStateManager, tabsStore } = await modules();
        const manager = new TabStateManager(tabsStore);
        const tab = await tabsStore.createTab("A");
        const state = manager.getState(tab.id)!;
        state.searchTerm = "q";
        state.addFieldFilter("a", "1");
        state.addFieldExcludeFilter("b", "2");
        state.setColumnWidth("x", 77);
        manager.persistFilterState(tab.id);
        const record = tabsStore.getTab(tab.id)!;
        expect(record.searchTerm).toBe("q");
        expect(record.fieldFilters).toEqual([["a", ["1"]]]);
        expect(record.columnWidths).toContainEqual(["x", 77]);
        expect(record.viewMode).toBe("list");
        expect(record.visibleFields).toEqual(["$_source"]);
    });

    test("a tab created while the backend is empty loads an empty window, then fills from the first event", async () => {
        const { TabStateManager, tabsStore } = await modules();
        const manager = new TabStateManager(tabsStore);
        const tab = await tabsStore.createTab("A");
        const state = manager.getState(tab.id)!;
        await vi.waitFor(() => expect(fake.callsOf("aggregate_fields")).toHaveLength(1));
        await settle();
        expect(state.logs).toEqual([]);
        manager.applyWindowSnapshot(snapshot(tab.id, [entry("a")]));
        expect(state.logs).toHaveLength(1);
        manager.setMaxLogLimit(0);
        expect(state.logs).toHaveLength(0);
    });
});
