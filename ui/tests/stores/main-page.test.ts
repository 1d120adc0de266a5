import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";
import { logWindow, windowUpdate } from "../log-windows";
import type { StoredLogEntry, TabWindowUpdated } from "$stores/types";

/** Time for waits: CI machines are loaded. */
const WAIT = { timeout: 5000 };

// The page pulls in most stores: transform them once, outside the tests' time limit.
beforeAll(async () => {
    await import("$stores/main-page.svelte");
}, 60_000);

let fake: FakeBackend;
// The page's effects run on the fresh window's own copy of the runtime.
let flushSync: () => void;
let pages: Array<{ stop(): void }> = [];
beforeEach(async () => {
    fake = await freshWindow();
    ({ flushSync } = await import("svelte"));
    for (const cmd of [
        "set_aggregation_interval",
        "create_tab",
        "set_tab_order",
        "add_tab_source",
        "set_tab_pipeline",
        "set_tab_query",
        "set_tab_viewport_guard",
        "close_tab",
        "set_hidden_fields",
        "add_tab_marker",
        "plugin:window|set_min_size",
    ])
        fake.on(cmd, null);
    fake.on("reparse_tab_logs", 0);
    fake.on("query_logs_window", logWindow([]));
    fake.on("get_tab_pinned_ids", []);
    fake.on("list_tab_markers", []);
    fake.on("aggregate_fields", {});
});
afterEach(() => {
    for (const page of pages) page.stop();
    pages = [];
    vi.useRealTimers();
});

async function startPage() {
    const { MainPage } = await import("$stores/main-page.svelte");
    const page = new MainPage();
    pages.push(page);
    await page.start();
    await vi.waitFor(() => expect(page.ready).toBe(true), WAIT);
    flushSync();
    await settle();
    return page;
}

const TAB = { id: "t1", name: "API", sources: [{ type: "tcp", enabled: true, tcp: { port: 9123 } }] };
const entry = (id: string, value: Record<string, unknown> = { msg: id }): StoredLogEntry => ({
    id,
    Json: { raw: JSON.stringify(value), value: value as never },
});
const windowEvent = (tabId: string, ids: string[], extra: Partial<TabWindowUpdated> = {}): TabWindowUpdated =>
    windowUpdate(
        tabId,
        ids.map((id) => entry(id)),
        extra,
    );

async function pageWithTabs(...names: string[]) {
    fake.file.set("tarnwick_tabs_state", {
        tabs: names.map((name, i) => [`t${i + 1}`, { id: `t${i + 1}`, name, sources: [] }]),
        activeTabId: "t1",
    });
    const page = await startPage();
    const { tabsStore } = await import("$stores/tabs.svelte");
    return { page, tabsStore };
}

describe("the main window's start-up", () => {
    test("runs its steps in order and restores the stored tabs", async () => {
        fake.file.set("app.settings.v1", { fontSize: 15, fontFamily: "'Fira Code', monospace", sidebarExpanded: true });
        fake.file.set("tarnwick_tabs_state", { tabs: [["t1", TAB]], activeTabId: "t1" });
        const page = await startPage();
        const app = fake.callsOf().map((c) => c.cmd);
        // Start-up, the restore of the stored tab, then its log state's first load and the tab switch.
        expect(app.slice(0, 4)).toEqual(["set_aggregation_interval", "create_tab", "set_tab_order", "add_tab_source"]);
        expect(new Set(app.slice(4))).toEqual(
            new Set([
                "set_tab_query",
                "query_logs_window",
                "get_tab_pinned_ids",
                "list_tab_markers",
                "aggregate_fields",
                "set_tab_viewport_guard",
            ]),
        );
        expect(fake.callsOf("set_aggregation_interval")[0].args).toEqual({ seconds: 5 });
        expect(page.settings).toMatchObject({ fontSize: 15, fontFamily: "'Fira Code', monospace" });
        expect(document.documentElement.style.getPropertyValue("--log-font-size")).toBe("15px");
        for (const event of [
            "tab-window-updated",
            "pipeline-updated",
            "auto-detect-status-changed",
            "auto-detect-ready",
            "auto-detect-completed",
            "fields-aggregated",
            "request-active-tab",
            "menu-clear-logs",
        ])
            expect(fake.subscribedTo(event), event).toBe(true);
    });

    test("a backend that fails every call still ends ready, with no tabs", async () => {
        fake.failAll = true;
        const page = await startPage();
        const { tabsStore } = await import("$stores/tabs.svelte");
        expect(tabsStore.tabs).toEqual([]);
        expect(page.ready).toBe(true);
    });

    test("a settings file of wrong types gives the defaults", async () => {
        fake.file.set("app.settings.v1", { fontSize: "big", fontFamily: 3, syncFrequency: null });
        fake.file.set("uiState", "garbage");
        const page = await startPage();
        expect(page.settings).toEqual({
            fontSize: 12,
            fontFamily: "monospace",
            syncFrequency: 100,
            saveWindowSize: true,
        });
    });

    test("answers a request for the active tab only while one is active", async () => {
        const page = await startPage();
        fake.emitEvent("request-active-tab", null);
        await settle();
        expect(fake.callsOf("plugin:event|emit")).toEqual([]);
        const { tabsStore } = await import("$stores/tabs.svelte");
        const tab = await tabsStore.createTab("x");
        fake.emitEvent("request-active-tab", null);
        await vi.waitFor(
            () =>
                expect(fake.callsOf("plugin:event|emit").map((c) => c.args)).toContainEqual({
                    event: "active-tab-changed",
                    payload: { tabId: tab.id },
                }),
            WAIT,
        );
        page.stop();
    });

    test("a pipeline update without an id changes no tab; one with an id re-parses its tabs", async () => {
        const page = await startPage();
        const { tabsStore } = await import("$stores/tabs.svelte");
        const tab = await tabsStore.createTab("x");
        tabsStore.updateTab(tab.id, { pipelineId: "p1" });
        const steps = [{ processorId: "a", stopOnSuccess: true }];
        fake.emitEvent("pipeline-updated", { pipeline: { name: "no id", steps } });
        await settle();
        expect(fake.callsOf("reparse_tab_logs")).toEqual([]);
        fake.emitEvent("pipeline-updated", { pipeline: { id: "p1", name: "P", steps } });
        await vi.waitFor(() => expect(fake.callsOf("reparse_tab_logs")).toHaveLength(1), WAIT);
        expect(tabsStore.getTab(tab.id)?.pipeline).toEqual({ id: "p1", name: "P", steps, multilineRule: null });
        page.stop();
    });

    test("menu events reach their commands and every subscription ends with the page", async () => {
        const { page, tabsStore } = await pageWithTabs("A", "B", "C");
        fake.emitEvent("menu-switch-tab", 3);
        await vi.waitFor(() => expect(tabsStore.activeTabId).toBe("t3"), WAIT);
        page.stop();
        await settle();
        expect(fake.subscribedTo("menu-switch-tab")).toBe(false);
        expect(fake.subscribedTo("pipeline-updated")).toBe(false);
    });

    test("a page stopped while it starts subscribes to nothing, follows nothing and takes no keys", async () => {
        fake.file.set("tarnwick_tabs_state", {
            tabs: [["t1", { id: "t1", name: "A", sources: [] }]],
            activeTabId: "t1",
        });
        const { MainPage } = await import("$stores/main-page.svelte");
        const page = new MainPage();
        const started = page.start();
        page.stop();
        await started;
        await settle();
        await new Promise((r) => setTimeout(r, 50));
        await settle();
        expect(fake.subscribedTo("menu-switch-tab")).toBe(false);
        expect(fake.subscribedTo("tab-window-updated")).toBe(false);
        expect(page.ready).toBe(false);
        const key = new KeyboardEvent("keydown", { key: ",", ctrlKey: true, bubbles: true, cancelable: true });
        document.body.dispatchEvent(key);
        expect(key.defaultPrevented).toBe(false);
    });
});

describe("the main page's tabs and windows", () => {
    test("a first start without tabs opens the new-tab dialog; so does a failed restore", async () => {
        const page = await startPage();
        expect(page.modals.newTabDialogOpen).toBe(true);
        fake.file.set("tarnwick_tabs_state", { tabs: "broken" });
        const again = await startPage();
        expect(again.ready).toBe(true);
    });

    test("a window event reaches the tab's log state and statistics; one for an unknown tab is ignored", async () => {
        const { page, tabsStore } = await pageWithTabs("A");
        fake.emitEvent("tab-window-updated", windowEvent("t1", ["a", "b"], { unfilteredTotal: 5 }));
        fake.emitEvent("tab-window-updated", windowEvent("ghost", ["x"]));
        await vi.waitFor(() => expect(page.view.logs.map((l) => l.id)).toEqual(["a", "b"]), WAIT);
        expect(tabsStore.getTab("t1")?.stats.logCount).toBe(5);
        expect(page.manager.states.has("ghost")).toBe(false);
    });

    test("a window that builds on one the page does not hold: the tab's window is fetched again, and the next comes whole", async () => {
        const errors = vi.spyOn(console, "error").mockImplementation(() => {});
        const { page } = await pageWithTabs("A");
        fake.emitEvent("tab-window-updated", { ...windowEvent("t1", ["a"]), windowSeq: 1 });
        await vi.waitFor(() => expect(page.view.logs.map((l) => l.id)).toEqual(["a"]), WAIT);
        fake.on("query_logs_window", logWindow(["a", "b", "c"].map((id) => entry(id))));
        const loads = fake.callsOf("query_logs_window").length;
        // Window 2 went elsewhere; the tab falls quiet after window 3.
        fake.emitEvent("tab-window-updated", {
            ...windowEvent("t1", ["c"]),
            windowSeq: 3,
            windowBase: 2,
            windowRuns: [0, 2, 1],
        });
        await vi.waitFor(() => expect(page.view.logs.map((l) => l.id)).toEqual(["a", "b", "c"]), WAIT);
        expect(fake.callsOf("query_logs_window")).toHaveLength(loads + 1);
        expect(errors.mock.calls).toEqual([["[Events] The window of tab t1 could not be rebuilt"]]);
        expect(fake.resyncs).toEqual([["t1"]]);
        // Only the next request asks for it.
        fake.emitEvent("tab-window-updated", { ...windowEvent("t1", ["a", "b", "c", "d"]), windowSeq: 1 });
        await vi.waitFor(() => expect(page.view.logs.map((l) => l.id)).toEqual(["a", "b", "c", "d"]), WAIT);
        expect(fake.resyncs).toEqual([["t1"]]);
    });

    test("menu events switch tabs in display order, wrap around, and ignore numbers without a tab", async () => {
        const { tabsStore } = await pageWithTabs("A", "B", "C");
        const menu = async (event: string, payload: unknown = null) => {
            fake.emitEvent(event, payload);
            await settle();
        };
        await menu("menu-switch-tab", 5);
        expect(tabsStore.activeTabId).toBe("t1");
        await menu("menu-switch-tab", 3);
        expect(tabsStore.activeTabId).toBe("t3");
        await menu("menu-next-tab");
        expect(tabsStore.activeTabId).toBe("t1");
        await menu("menu-prev-tab");
        expect(tabsStore.activeTabId).toBe("t3");
    });

    test("closing asks first with the tab's log count, and not while only one tab exists", async () => {
        const { page, tabsStore } = await pageWithTabs("A", "B");
        tabsStore.updateStats("t1", { logCount: 1234 });
        fake.emitEvent("menu-close-tab", null);
        await settle();
        expect([page.modals.closeTabConfirmOpen, page.modals.closeTabConfirmLogCount]).toEqual([true, 1234]);
        const { closeTabMessage } = await import("$stores/modal-state.svelte");
        expect(closeTabMessage(0)).toBe("Close this tab?");
        expect(closeTabMessage(1)).toBe("Close this tab? It contains 1 log entry that will be lost.");
        expect(closeTabMessage(1234)).toBe("Close this tab? It contains 1,234 log entries that will be lost.");
        await page.tabActions.confirmCloseTab();
        expect(tabsStore.tabs.map((t) => t.id)).toEqual(["t2"]);
        page.tabActions.requestCloseActiveTab();
        expect(page.modals.closeTabConfirmOpen).toBe(false);
    });

    test("the other menu events open their dialogs and change the active view", async () => {
        const { page } = await pageWithTabs("A");
        for (const event of [
            "menu-settings",
            "menu-new-tab",
            "menu-tab-settings",
            "menu-toggle-view-mode",
            "menu-toggle-autoscroll",
        ])
            fake.emitEvent(event, null);
        await settle();
        expect([page.modals.settingsOpen, page.modals.newTabDialogOpen, page.modals.tabSettingsShown]).toEqual([
            true,
            true,
            true,
        ]);
        expect([page.view.viewMode, page.view.autoScroll]).toEqual(["table", false]);
    });

    test("a person's input over the list: a wheel turned up and a focused entry stop following, other input only marks the time", async () => {
        const { page } = await pageWithTabs("A");
        const state = page.active!;
        const list = document.createElement("div");
        list.setAttribute("data-log-list", "");
        const row = list.appendChild(document.createElement("div"));
        document.body.append(list);
        page.scroll.setViewer({
            scrollToBottom: vi.fn(),
            scrollToIndex: vi.fn(),
            isAtBottom: () => true,
            getScrollTop: () => 500,
            setScrollTop: vi.fn(),
            isReady: () => true,
            getVisibleRange: () => ({ start: 0, end: 0 }),
        });
        try {
            row.dispatchEvent(new WheelEvent("wheel", { deltaY: 40, bubbles: true }));
            document.body.dispatchEvent(new WheelEvent("wheel", { deltaY: -40, bubbles: true }));
            expect(state.autoScroll).toBe(true);
            expect(state.lastUserScrollIntentAt).toBeGreaterThan(0);
            row.dispatchEvent(new WheelEvent("wheel", { deltaY: -40, bubbles: true }));
            expect(state.autoScroll).toBe(false);
            state.autoScroll = true;
            page.logs.setFocusedIndex(-1);
            expect(state.autoScroll).toBe(true);
            page.logs.setFocusedIndex(0);
            expect([state.autoScroll, state.focusedLogIndex]).toEqual([false, 0]);
        } finally {
            list.remove();
        }
    });

    test("a tab switch syncs its query at once, resets the viewport guard and restores its scroll position", async () => {
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        const { page, tabsStore } = await pageWithTabs("A", "B");
        const view = {
            ready: false,
            scrollToBottom: vi.fn(),
            scrollToIndex: vi.fn(),
            isAtBottom: () => true,
            getScrollTop: () => 0,
            setScrollTop: vi.fn(),
            isReady: () => view.ready,
            getVisibleRange: () => ({ start: 0, end: 0 }),
        };
        page.scroll.setViewer(view);
        const b = page.manager.states.get("t2")!;
        b.autoScroll = false;
        b.savedScrollTop = 480;
        b.searchTerm = "timeout";
        fake.calls = [];
        tabsStore.switchTab("t2");
        flushSync();
        await settle();
        expect(fake.callsOf("set_tab_query").map((c) => c.args)).toEqual([
            { tabId: "t2", query: "timeout", fieldFilters: [] },
        ]);
        expect(fake.callsOf("set_tab_viewport_guard").map((c) => c.args)).toEqual([
            { tabId: "t2", logIds: [], paused: false },
        ]);
        vi.advanceTimersByTime(30 + 30 * 3);
        expect(view.setScrollTop).not.toHaveBeenCalled();
        view.ready = true;
        vi.advanceTimersByTime(30);
        expect(view.setScrollTop).toHaveBeenCalledWith(480);
    });

    test("typing twice within 200 ms sends one query, with the second text; the newest sync ends the filtering", async () => {
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        const { page } = await pageWithTabs("A");
        fake.calls = [];
        page.logs.setSearchText("lev");
        flushSync();
        vi.advanceTimersByTime(150);
        page.logs.setSearchText('level="error"');
        flushSync();
        vi.advanceTimersByTime(199);
        expect(fake.callsOf("set_tab_query")).toEqual([]);
        vi.advanceTimersByTime(1);
        await settle();
        expect(fake.callsOf("set_tab_query").map((c) => c.args)).toEqual([
            { tabId: "t1", query: 'level="error"', fieldFilters: [{ field: "level", values: ["error"] }] },
        ]);
        expect(page.sync.isFiltering).toBe(false);
    });

    test("answers that come back out of order leave the filtering flag to the newest sync", async () => {
        const { page } = await pageWithTabs("A");
        const answers: Array<() => void> = [];
        fake.on("set_tab_query", () => new Promise<null>((resolve) => answers.push(() => resolve(null))));
        page.sync.requestQuerySync(true);
        page.sync.requestQuerySync(true);
        await settle();
        expect(page.sync.isFiltering).toBe(true);
        answers[1]();
        await settle();
        expect(page.sync.isFiltering).toBe(false);
        page.sync.requestQuerySync(true);
        await settle();
        answers[0]();
        await settle();
        expect(page.sync.isFiltering).toBe(true);
        answers[2]();
        await settle();
        expect(page.sync.isFiltering).toBe(false);
    });

    test("a query text of three clauses gives include and exclude filters", async () => {
        const { page } = await pageWithTabs("A");
        page.logs.setSearchText('level="error" AND (host="a" OR host="b") AND status!="200"');
        flushSync();
        const state = page.active!;
        expect([...state.fieldFilters].map(([f, v]) => [f, [...v]])).toEqual([
            ["level", ["error"]],
            ["host", ["a", "b"]],
        ]);
        expect([...state.fieldExcludeFilters].map(([f, v]) => [f, [...v]])).toEqual([["status", ["200"]]]);
    });

    test("view settings reach the settings file and the tab record a second after the last change", async () => {
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        const { page, tabsStore } = await pageWithTabs("A");
        page.logs.setViewMode("table");
        flushSync();
        vi.advanceTimersByTime(500);
        page.active!.setColumnWidth("$summary", 320);
        flushSync();
        vi.advanceTimersByTime(999);
        expect(tabsStore.getTab("t1")?.viewMode).toBeUndefined();
        vi.advanceTimersByTime(1);
        expect(tabsStore.getTab("t1")?.viewMode).toBe("table");
        expect(tabsStore.getTab("t1")?.columnWidths).toContainEqual(["$summary", 320]);
        await vi.waitFor(
            () => expect(fake.file.get("app.settings.v1")).toMatchObject({ searchTerm: "", sidebarWidth: 280 }),
            WAIT,
        );
    });
});

describe("the main page's actions", () => {
    test("clearing keeps pinned entries and the search text; a failure keeps everything", async () => {
        const { page } = await pageWithTabs("A");
        fake.emitEvent("tab-window-updated", windowEvent("t1", ["a", "b"], { pinnedIds: ["b"] }));
        await vi.waitFor(() => expect(page.view.logs).toHaveLength(2), WAIT);
        const { toast } = await import("$stores/toast");
        const shown = vi.spyOn(toast, "show");
        page.logs.setSearchText('x="1"');
        flushSync();
        fake.fail("clear_tab_logs", "busy");
        await page.logs.clearLogs();
        expect(page.view.logs).toHaveLength(2);
        expect(shown).toHaveBeenLastCalledWith("Failed to clear logs", "error", undefined);
        fake.on("clear_tab_logs", null);
        page.active!.autoScroll = false;
        await page.logs.clearLogs();
        expect(page.view.logs.map((l) => l.id)).toEqual(["b"]);
        expect([page.view.searchTerm, page.view.fieldFilters.size, page.view.autoScroll]).toEqual(['x="1"', 0, true]);
        expect(fake.callsOf("clear_tab_logs")[1].args).toEqual({ tabId: "t1", keepPinned: true });
        expect(shown).toHaveBeenLastCalledWith("Tab logs cleared (kept pinned)", "info", undefined);
    });

    test("hiding a field saves the view and tells the backend, then syncs the query", async () => {
        const { page } = await pageWithTabs("A");
        fake.calls = [];
        page.fields.toggleHidden("host");
        await vi.waitFor(() => expect(fake.callsOf("set_tab_query")).toHaveLength(1), WAIT);
        expect(fake.callsOf("set_hidden_fields")[0].args).toEqual({ tabId: "t1", fields: ["host"] });
        expect(fake.file.get("app.settings.v1")).toMatchObject({ hiddenFields: ["host"] });
    });

    test("the value menu filters by a number as text and shows a field in the header", async () => {
        const { page } = await pageWithTabs("A");
        page.menus.openValueMenu({ x: 1, y: 2, value: 42, fieldKey: "status", fieldPath: "status" });
        const items = page.menus.valueMenuItems();
        expect(items.map((i) => i.label)).toEqual([
            "Copy value",
            "Filter by this value",
            "Exclude this value",
            "Display in header",
        ]);
        items[1].action();
        expect([...(page.view.fieldFilters.get("status") ?? [])]).toEqual(["42"]);
        expect(page.view.searchTerm).toBe('status="42"');
        expect(page.menus.valueMenu.visible).toBe(false);
        page.menus.openValueMenu({ x: 0, y: 0, value: { a: 1 }, fieldKey: "user.name", fieldPath: "user.name" });
        page.menus.valueMenuItems()[3].action();
        expect([...page.view.visibleFields]).toContain("user.name");
        expect(page.view.fieldOrder).toEqual(["user.name"]);
    });

    test("an embedded JSON text offers its raw view; the header menu offers removal only for plain fields", async () => {
        const { page } = await pageWithTabs("A");
        const toggle = vi.fn();
        page.menus.openValueMenu({
            x: 0,
            y: 0,
            value: "{}",
            fieldKey: "body",
            fieldPath: "body",
            isJsonString: true,
            showingRaw: false,
            onToggleRaw: toggle,
        });
        const raw = page.menus.valueMenuItems().find((i) => i.label === "Show raw string")!;
        raw.action();
        expect(toggle).toHaveBeenCalled();
        const event = new MouseEvent("click", { clientX: 5, clientY: 6 });
        page.menus.toggleHeaderMenu("$timestamp", "10:00", event);
        expect(page.menus.headerMenuItems().map((i) => i.label)).toEqual([
            "Copy value",
            "Filter by this value",
            "Exclude this value",
        ]);
        page.menus.toggleHeaderMenu("$timestamp", "10:00", event);
        expect(page.menus.headerMenu.visible).toBe(false);
        page.menus.toggleHeaderMenu("host", "", event);
        expect(page.menus.headerMenuItems().map((i) => i.label)).toEqual(["Copy value", "Remove from display"]);
    });

    test.each([
        ["the value menu's", true, "success", "Value copied to clipboard"],
        ["the value menu's", false, "error", "Failed to copy to clipboard"],
        ["the header menu's", true, "success", "Value copied to clipboard"],
        ["the header menu's", false, "error", "Failed to copy to clipboard"],
    ])(
        "%s Copy value with a clipboard that takes it: %s, shows only what happened",
        async (menu, takes, type, text) => {
            const writes: string[] = [];
            Object.assign(navigator, {
                clipboard: {
                    writeText: async (t: string) => {
                        if (!takes) throw new Error("refused");
                        writes.push(t);
                    },
                },
            });
            if (!takes) fake.fail("plugin:clipboard-manager|write_text", "no clipboard");
            const { page } = await pageWithTabs("A");
            const { toast } = await import("$stores/toast");
            const shown = vi.spyOn(toast, "show");
            if (menu === "the value menu's") {
                page.menus.openValueMenu({ x: 0, y: 0, value: "GET /", fieldKey: "request" });
                page.menus.valueMenuItems()[0].action();
            } else {
                page.menus.toggleHeaderMenu("request", "GET /", new MouseEvent("click"));
                page.menus.headerMenuItems()[0].action();
            }
            await vi.waitFor(() => expect(shown).toHaveBeenCalled(), WAIT);
            await settle();
            expect(shown.mock.calls.map((c) => [c[1], c[0]])).toEqual([[type, text]]);
            expect(writes).toEqual(takes ? ["GET /"] : []);
        },
    );

    test("the log menu shows the parser detail and adds markers above and below", async () => {
        const { page } = await pageWithTabs("A");
        fake.emitEvent("tab-window-updated", windowEvent("t1", ["a", "b"]));
        await vi.waitFor(() => expect(page.view.logs).toHaveLength(2), WAIT);
        page.menus.openLogMenu("b", new MouseEvent("contextmenu", { clientX: 3, clientY: 4 }));
        const [detail, above, below] = page.menus.logMenuItems();
        detail.action();
        expect(page.parserInfo.entry?.id).toBe("b");
        page.menus.openLogMenu("b", new MouseEvent("contextmenu"));
        above.action();
        below.action();
        await settle();
        expect(fake.callsOf("add_tab_marker").map((c) => c.args.insertedAfterLogId)).toEqual(["a", "b"]);
    });

    test.each<[string, Record<string, unknown>, string, string]>([
        [
            "a partial match",
            { success: true, processorName: "nginx", matchRate: 85 },
            "warning",
            "Format detected: nginx (85% match - some logs may not parse)",
        ],
        [
            "a full match",
            { success: true, processorName: "nginx", matchRate: 100 },
            "success",
            "Format detected: nginx",
        ],
        ["a failure", { success: false }, "error", "Format detection failed: Unknown error"],
    ])("a completed detection with %s shows its toast", async (_label, result, type, text) => {
        const page = await startPage();
        const { toast } = await import("$stores/toast");
        const shown = vi.spyOn(toast, "show");
        fake.emitEvent("auto-detect-completed", { tabId: "t1", result });
        await vi.waitFor(() => expect(shown).toHaveBeenCalledWith(text, type, undefined), WAIT);
        expect(page.ready).toBe(true);
    });

    test("a detection that found a stored pipeline gives it to the tab's record", async () => {
        const { tabsStore } = await pageWithTabs("A");
        const steps = [{ processorId: "p", stopOnSuccess: true }];
        fake.on("list_pipelines", [
            { id: "pipe", name: "Nginx", steps, multilineRule: null, isBuiltIn: false, createdAt: "" },
        ]);
        fake.emitEvent("auto-detect-completed", {
            tabId: "t1",
            result: { success: true, pipelineId: "pipe", processorName: "nginx", matchRate: 100 },
        });
        await vi.waitFor(() => expect(tabsStore.getTab("t1")?.pipelineId).toBe("pipe"), WAIT);
        expect(tabsStore.getTab("t1")?.pipeline).toEqual({ id: "pipe", name: "Nginx", steps, multilineRule: null });
        expect(fake.logLines()).toContain("[AutoDetect] Synced pipeline 'Nginx' to tab t1");
    });

    test("a tab ready for detection is tried against the stored formats only", async () => {
        await pageWithTabs("A");
        fake.on("trigger_auto_detect", { success: false });
        fake.emitEvent("auto-detect-ready", { tabId: "t1", sampleCount: 20 });
        await vi.waitFor(() => expect(fake.callsOf("trigger_auto_detect")).toHaveLength(1), WAIT);
        expect(fake.callsOf("trigger_auto_detect")[0].args).toEqual({ tabId: "t1", parserType: null, llmConfig: null });
    });

    test("a closed tab's detection status goes with it, and a late report of it is not kept", async () => {
        const { tabsStore } = await pageWithTabs("A", "B");
        const { autoDetect } = await import("$stores/auto-detect.svelte");
        fake.on("trigger_auto_detect", { success: false });
        for (const tabId of ["t1", "t2"])
            fake.emitEvent("auto-detect-status-changed", {
                tabId,
                status: { type: "collecting", sampleCount: 10, startedAt: "" },
            });
        await settle();
        expect([...autoDetect.statuses.keys()].sort()).toEqual(["t1", "t2"]);
        await tabsStore.deleteTab("t2");
        flushSync();
        expect([...autoDetect.statuses.keys()]).toEqual(["t1"]);
        fake.emitEvent("auto-detect-status-changed", { tabId: "t2", status: { type: "analyzing" } });
        fake.emitEvent("auto-detect-ready", { tabId: "t2", sampleCount: 12 });
        fake.emitEvent("auto-detect-status-changed", { tabId: "gone", status: { type: "analyzing" } });
        await settle();
        expect([...autoDetect.statuses.keys()]).toEqual(["t1"]);
        expect(fake.callsOf("trigger_auto_detect")).toHaveLength(0);
        expect(tabsStore.tabs.map((t) => t.id)).toEqual(["t1"]);
    });

    test("the reports for samples 10 to 20 start one detection; an idle status starts the next cycle", async () => {
        await pageWithTabs("A");
        const { autoDetect } = await import("$stores/auto-detect.svelte");
        fake.on("trigger_auto_detect", { success: true, processorName: "JSON", matchRate: 60 });
        const burst = async () => {
            for (let n = 10; n <= 20; n++) fake.emitEvent("auto-detect-ready", { tabId: "t1", sampleCount: n });
            await settle();
        };
        await burst();
        fake.emitEvent("auto-detect-status-changed", { tabId: "t1", status: { type: "analyzing" } });
        await burst();
        await vi.waitFor(() => expect(autoDetect.getStatus("t1")).toEqual({ type: "Analyzing" }), WAIT);
        expect(fake.callsOf("trigger_auto_detect")).toHaveLength(1);
        fake.emitEvent("auto-detect-status-changed", { tabId: "t1", status: { type: "idle" } });
        await settle();
        await burst();
        expect(fake.callsOf("trigger_auto_detect")).toHaveLength(2);
    });

    test("the source polling starts with the page and stops with it", async () => {
        const { MainPage } = await import("$stores/main-page.svelte");
        const page = new MainPage();
        const polling = { started: 0, stopped: 0 };
        await page.start({ startSourcePolling: () => (polling.started++, () => polling.stopped++) });
        expect(polling).toEqual({ started: 1, stopped: 0 });
        page.stop();
        expect(polling).toEqual({ started: 1, stopped: 1 });
    });

    test("equal detection toasts within 5 s are shown once", async () => {
        await startPage();
        const { toast } = await import("$stores/toast");
        let shown: Array<{ message: string }> = [];
        const stop = toast.subscribe((list) => (shown = list));
        vi.useFakeTimers({ toFake: ["Date", "setTimeout", "clearTimeout"] });
        const completed = () =>
            fake.emitEvent("auto-detect-completed", {
                tabId: "t1",
                result: { success: true, processorName: "JSON", matchRate: 60 },
            });
        for (let i = 0; i < 10; i++) completed();
        await settle();
        const text = "Format detected: JSON (60% match - some logs may not parse)";
        expect(shown.map((t) => t.message)).toEqual([text]);
        // The toast leaves after 3 s; the same text a second later is still not shown.
        vi.advanceTimersByTime(4000);
        completed();
        await settle();
        expect(shown).toEqual([]);
        vi.advanceTimersByTime(1000);
        completed();
        await settle();
        expect(shown.map((t) => t.message)).toEqual([text]);
        stop();
    });
});

describe("one owner for each piece of page state", () => {
    /** Profile files the backend wrote, by path. */
    let files: Map<string, string>;
    beforeEach(() => {
        files = new Map();
        fake.on("export_profile", (a) => (files.set(String(a.path), String(a.content)), null));
        fake.on("import_profile", (a) => files.get(String(a.path)) ?? "");
    });
    const exported = async (page: { profiles: { exportProfile(path: string): Promise<boolean> } }) => {
        expect(await page.profiles.exportProfile("/out.json")).toBe(true);
        return JSON.parse(files.get("/out.json")!) as Record<string, unknown>;
    };

    test("an export carries the sidebar and the font the page shows", async () => {
        const { page } = await pageWithTabs("A");
        page.sidebar.toggle();
        page.sidebar.updateWidth(350);
        page.pageSettings.save(15, "'Iosevka', monospace", true, 100);
        expect([page.sidebar.expanded, page.sidebar.width]).toEqual([true, 350]);
        expect(await exported(page)).toMatchObject({
            sidebarExpanded: true,
            sidebarWidth: 350,
            fontSize: 15,
            fontFamily: "'Iosevka', monospace",
        });
    });

    test("an import is what the page shows, what the settings save and what the next save keeps", async () => {
        const { page } = await pageWithTabs("A");
        files.set(
            "/in.json",
            JSON.stringify({ sidebarExpanded: true, sidebarWidth: 420, fontSize: 17, favoriteFields: ["host"] }),
        );
        expect(await page.profiles.importAndApply("/in.json")).toBe(true);
        expect([page.sidebar.expanded, page.sidebar.width, page.settings.fontSize]).toEqual([true, 420, 17]);
        expect([...page.view.favoriteFields]).toEqual(["host"]);
        expect(document.documentElement.style.getPropertyValue("--log-font-size")).toBe("17px");
        // A later change of something else saves the view settings again: the imported values stay.
        page.fields.toggleFavorite("level");
        await settle();
        expect(fake.file.get("app.settings.v1")).toMatchObject({
            sidebarExpanded: true,
            sidebarWidth: 420,
            fontSize: 17,
            favoriteFields: ["host", "level"],
        });
        expect(fake.file.get("uiState")).toMatchObject({ sidebarExpanded: true, sidebarWidth: 420, fontSize: 17 });
        expect(await exported(page)).toMatchObject({
            sidebarExpanded: true,
            sidebarWidth: 420,
            fontSize: 17,
            favoriteFields: ["host", "level"],
        });
    });

    test("a restart shows what was saved: the settings object's sidebar and font over a stale interface state", async () => {
        fake.file.set("app.settings.v1", {
            sidebarExpanded: true,
            sidebarWidth: 333,
            fontSize: 16,
            fontFamily: "serif",
        });
        fake.file.set("uiState", {
            sidebarExpanded: false,
            sidebarWidth: 250,
            fontSize: 11,
            fontFamily: "monospace",
            autoScroll: true,
            saveWindowSize: false,
        });
        const page = await startPage();
        expect([page.sidebar.expanded, page.sidebar.width]).toEqual([true, 333]);
        expect(page.settings).toEqual({ fontSize: 16, fontFamily: "serif", syncFrequency: 100, saveWindowSize: false });
        expect(await exported(page)).toMatchObject({
            sidebarExpanded: true,
            sidebarWidth: 333,
            fontSize: 16,
            fontFamily: "serif",
        });
    });
});

describe("the main window's commands", () => {
    /** A page with one tab of `count` plain entries and a log view `height` px high. */
    async function pageWithEntries(count = 30, height = 720) {
        const { page, tabsStore } = await pageWithTabs("A", "B");
        const ids = Array.from({ length: count }, (_, i) => `log-${i}`);
        const event = windowEvent("t1", []);
        event.window.logs = ids.map((id, i) => ({ id, Plain: `line ${i}` }));
        fake.emitEvent("tab-window-updated", event);
        await vi.waitFor(() => expect(page.view.logs).toHaveLength(count), WAIT);
        const list = document.createElement("div");
        Object.defineProperty(list, "clientHeight", { value: height });
        list.scrollBy = () => {};
        const scrolledTo: number[] = [];
        page.scroll.setViewer({
            scrollToBottom: () => {},
            scrollToIndex: (i) => scrolledTo.push(i),
            isAtBottom: () => true,
            getScrollTop: () => 0,
            setScrollTop: () => {},
            isReady: () => true,
            getVisibleRange: () => ({ start: 7, end: 20 }),
            scrollElement: () => list,
        });
        const press = (key: string, init: KeyboardEventInit = {}) => {
            const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
            (document.activeElement ?? document.body).dispatchEvent(e);
            return e.defaultPrevented;
        };
        const focusAt = (i: number) => (page.active!.focusedLogIndex = i);
        return { page, tabsStore, press, focusAt, scrolledTo, focused: () => page.view.focusedLogIndex };
    }

    test("every shortcut, every menu event and every context menu item reaches a command of the main window", async () => {
        const page = await startPage();
        const { ShortcutRegistry } = await import("$stores/shortcuts.svelte");
        const { MENU_EVENTS } = await import("$stores/events");
        const registry = page.commands.registry;
        for (const s of new ShortcutRegistry().shortcutsArray) expect(registry.get(s.id)?.window, s.id).toBe("main");
        // The native menu's items as the backend's menu model has them.
        const { MENU_ITEMS } = await import("$stores/backend-contract");
        for (const { item, event, payload } of MENU_ITEMS)
            expect(registry.forMenu(event, payload)?.window, item).toBe("main");
        expect(new Set(MENU_ITEMS.map((i) => i.event))).toEqual(new Set(MENU_EVENTS));
        // The menu and the keys run one and the same row.
        expect(registry.forMenu("menu-close-tab", null)?.id).toBe("tabs.close");
        expect(registry.forMenu("menu-switch-tab", 4)?.id).toBe("tabs.switch4");

        const run = vi.spyOn(registry, "run");
        const event = new MouseEvent("contextmenu", { clientX: 1, clientY: 1 });
        const items = () => {
            page.menus.closeAll();
            page.menus.openLogMenu("a", event);
            const log = page.menus.logMenuItems();
            page.menus.openValueMenu({
                x: 0,
                y: 0,
                value: "{}",
                fieldKey: "k",
                fieldPath: "k",
                isJsonString: true,
                onToggleRaw: () => {},
            });
            const value = page.menus.valueMenuItems();
            page.menus.toggleHeaderMenu("host", "a", event);
            const header = page.menus.headerMenuItems();
            return [...log, ...value, ...header];
        };
        const all = items();
        expect(all).toHaveLength(3 + 5 + 4);
        all.forEach((item, i) => {
            run.mockClear();
            items()[i].action();
            expect(run, item.label).toHaveBeenCalledTimes(1);
            expect(registry.get(run.mock.calls[0][0] as string)?.window, item.label).toBe("main");
        });
    });

    test("with the focus in the query field, plain keys type and Ctrl+K still clears the tab", async () => {
        const { page, press } = await pageWithEntries(3);
        fake.on("clear_tab_logs", null);
        const field = document.createElement("input");
        document.body.append(field);
        field.focus();
        expect(press("j")).toBe(false);
        expect(press("k", { ctrlKey: true })).toBe(true);
        await vi.waitFor(() => expect(page.view.logs).toHaveLength(0), WAIT);
        expect(fake.callsOf("clear_tab_logs")[0].args).toEqual({ tabId: "t1", keepPinned: true });
        field.remove();
    });

    test("while a new combination is captured, a menu key is that combination and its command does not run", async () => {
        const { page } = await pageWithEntries(3);
        fake.on("clear_tab_logs", null);
        const { ShortcutEditor } = await import("$stores/shortcut-editor.svelte");
        const editor = new ShortcutEditor();
        editor.startEditing("actions.copy");
        // Ctrl+K and Ctrl+Shift+] reach the page only as the menu's events.
        fake.emitEvent("menu-clear-logs", null);
        await settle();
        expect(fake.callsOf("clear_tab_logs")).toEqual([]);
        expect(editor.captured).toEqual({ key: "k", modifiers: { meta: true, shift: false, alt: false } });
        expect(editor.conflictText).toBe("Already used by: Clear Logs");
        fake.emitEvent("menu-next-tab", null);
        await settle();
        expect(editor.captured).toEqual({ key: "]", modifiers: { meta: true, shift: true, alt: false } });
        editor.cancel();
        fake.emitEvent("menu-clear-logs", null);
        await vi.waitFor(() => expect(fake.callsOf("clear_tab_logs")).toHaveLength(1), WAIT);
        page.stop();
    });

    test("Arrow Down focuses the first entry and Arrow Up the last when none is focused", async () => {
        const k = await pageWithEntries(5);
        k.press("ArrowDown");
        expect(k.focused()).toBe(0);
        k.focusAt(-1);
        k.press("ArrowUp");
        expect(k.focused()).toBe(4);
        expect(k.scrolledTo.at(-1)).toBe(4);
    });

    test.each([
        [720, 5, 23],
        [200, 5, 15],
    ])("Page Down on a list %d px high moves the focus from %d to %d", async (height, from, to) => {
        const k = await pageWithEntries(100, height);
        k.focusAt(from);
        k.press("PageDown");
        expect(k.focused()).toBe(to);
    });

    test("Cmd+1 selects the first tab; Cmd+9 without a ninth tab changes nothing but still suppresses the key", async () => {
        const k = await pageWithEntries(1);
        k.tabsStore.switchTab("t2");
        expect(k.press("1", { metaKey: true })).toBe(true);
        expect(k.tabsStore.activeTabId).toBe("t1");
        expect(k.press("9", { ctrlKey: true })).toBe(true);
        expect(k.tabsStore.activeTabId).toBe("t1");
    });

    test("copying a plain entry copies its text; a structured one copies nothing", async () => {
        const writes: string[] = [];
        Object.assign(navigator, { clipboard: { writeText: async (t: string) => void writes.push(t) } });
        const k = await pageWithEntries(2);
        k.focusAt(0);
        k.press("c", { ctrlKey: true });
        await vi.waitFor(() => expect(writes).toEqual(["line 0"]), WAIT);
        k.page.active!.logs = [{ id: "s", Structured: { raw: "x", format: "f", fields: {} } }];
        k.press("c", { ctrlKey: true });
        await settle();
        expect(writes).toEqual(["line 0"]);
    });

    test("without an active tab moving the focus is not handled, and the help still opens", async () => {
        const page = await startPage();
        const e = new KeyboardEvent("keydown", { key: "ArrowDown", bubbles: true, cancelable: true });
        document.body.dispatchEvent(e);
        expect(e.defaultPrevented).toBe(false);
        document.body.dispatchEvent(
            new KeyboardEvent("keydown", { key: "?", shiftKey: true, bubbles: true, cancelable: true }),
        );
        expect(page.modals.keyboardHelpOpen).toBe(true);
    });

    test("j with no focus focuses the first visible entry; g g within 600 ms goes to the top, with a pause it does not", async () => {
        const k = await pageWithEntries();
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
        k.press("j");
        expect(k.focused()).toBe(7);
        k.press("j");
        expect(k.focused()).toBe(8);
        k.press("g");
        vi.advanceTimersByTime(700);
        k.press("g");
        expect(k.focused()).toBe(8);
        vi.advanceTimersByTime(100);
        k.press("g");
        expect(k.focused()).toBe(0);
    });

    test("z then a within 600 ms toggles the focused entry; a alone does nothing", async () => {
        const k = await pageWithEntries();
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
        k.focusAt(2);
        k.press("a");
        expect(k.page.view.expandedLogs.size).toBe(0);
        expect(k.press("z")).toBe(false);
        vi.advanceTimersByTime(300);
        expect(k.press("a")).toBe(true);
        expect([...k.page.view.expandedLogs]).toEqual(["log-2"]);
    });

    test("} with no focus finds the first pinned entry from the top; { searches backwards; d with Control is no half page", async () => {
        const k = await pageWithEntries(10);
        k.page.active!.pinnedLogs = new Set(["log-3", "log-6"]);
        k.press("}", { shiftKey: true });
        expect(k.focused()).toBe(3);
        k.press("}", { shiftKey: true });
        expect(k.focused()).toBe(6);
        k.press("{", { shiftKey: true });
        expect(k.focused()).toBe(3);
        k.focusAt(0);
        k.press("d", { ctrlKey: true });
        expect(k.focused()).toBe(0);
        k.press("d");
        expect(k.focused()).toBe(9);
    });
});
