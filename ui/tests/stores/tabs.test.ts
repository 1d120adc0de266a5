import { beforeEach, describe, expect, test } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";
import type { TabRecord } from "$stores/tab-record";

let fake: FakeBackend;
beforeEach(async () => {
    fake = await freshWindow();
    for (const cmd of [
        "create_tab",
        "close_tab",
        "set_tab_order",
        "set_tab_name",
        "set_tab_log_limit",
        "add_tab_source",
        "set_tab_pipeline",
    ])
        fake.on(cmd, null);
    fake.on("reparse_tab_logs", 3);
});

async function stores() {
    const { tabsStore } = await import("$stores/tabs.svelte");
    const { deletedTabsStore } = await import("$stores/deleted-tabs.svelte");
    return { tabsStore, deletedTabsStore };
}

function record(id: string, name: string, extra: Partial<TabRecord> = {}): [string, TabRecord] {
    return [
        id,
        {
            id,
            name,
            createdAt: "2026-01-01T00:00:00.000Z",
            sources: [],
            maxLogs: 10000,
            stats: { logCount: 0, memoryUsage: 0, lastActivity: "2026-01-01T00:00:00.000Z" },
            ...extra,
        },
    ];
}

const pipeline = {
    id: "p1",
    name: "P",
    steps: [{ processorId: "x", stopOnSuccess: true }],
    multilineRule: null,
};

describe("the start-up restore", () => {
    test("a first start with no stored tabs sends no command", async () => {
        const { tabsStore } = await stores();
        await tabsStore.initialize();
        expect(fake.callsOf()).toEqual([]);
        expect(tabsStore.tabs).toEqual([]);
    });

    test("tabs are registered, ordered, given pipelines and then their enabled sources, in that order", async () => {
        fake.file.set("tarnwick_tabs_state", {
            tabs: [
                record("a", "A", {
                    pipeline,
                    sources: [
                        { type: "tcp", enabled: true, tcp: { port: 9000 } },
                        { type: "udp", enabled: false, udp: { port: 9001 } },
                        { type: "file", enabled: true, file: { path: "/var/log/x.log" } },
                        { type: "http", enabled: true },
                    ],
                }),
                record("b", "B", { pipeline: { ...pipeline, steps: [] } }),
            ],
            activeTabId: "b",
        });
        const { tabsStore } = await stores();
        await tabsStore.initialize();
        expect(fake.callsOf().map((c) => [c.cmd, c.args])).toEqual([
            ["create_tab", { tabId: "a", name: "A", maxLogs: 10000 }],
            ["create_tab", { tabId: "b", name: "B", maxLogs: 10000 }],
            ["set_tab_order", { order: ["a", "b"] }],
            ["set_tab_pipeline", { tabId: "a", pipeline }],
            ["add_tab_source", { tabId: "a", sourceType: { type: "tcp", port: 9000, bind_address: "127.0.0.1" } }],
            [
                "add_tab_source",
                { tabId: "a", sourceType: { type: "file", path: "/var/log/x.log", load_existing: false } },
            ],
        ]);
        expect(tabsStore.activeTab?.name).toBe("B");
    });

    test("a tab the backend still has is not an error; other failures are logged and the restore goes on", async () => {
        fake.file.set("tarnwick_tabs_state", {
            tabs: [record("a", "A"), record("b", "B", { sources: [{ type: "tcp", enabled: true, tcp: { port: 1 } }] })],
            activeTabId: "a",
        });
        fake.on("create_tab", (a) => {
            throw a.tabId === "a" ? "Tab a already exists" : "Failed to lock tab_manager: poisoned";
        });
        fake.fail("add_tab_source", "TCP port 1 is already in use");
        const { tabsStore } = await stores();
        await tabsStore.initialize();
        const lines = fake.logLines();
        expect(lines.filter((l) => l.includes("already exists"))).toEqual([]);
        expect(lines).toContain("[TabsStore] Failed to sync tab to backend: Failed to lock tab_manager: poisoned");
        expect(lines).toContain("[TabsStore] Failed to restore source: TCP port 1 is already in use");
        expect(tabsStore.tabs.map((t) => t.id)).toEqual(["a", "b"]);
        const { toast } = await import("$stores/toast");
        const shown: string[] = [];
        toast.subscribe((list) => shown.splice(0, shown.length, ...list.map((t) => t.message)));
        expect(shown).toEqual(["[B] TCP 127.0.0.1:1 did not start: TCP port 1 is already in use"]);
        // The record keeps why, for the status bar and the tab settings.
        expect(tabsStore.getTab("b")?.sources.map((s) => [s.status, s.error])).toEqual([
            ["error", "TCP port 1 is already in use"],
        ]);
    });

    test.each([
        ["a text", "not tabs"],
        ["tabs that are not a list", { tabs: 5, activeTabId: "a" }],
    ])("a stored value of %s starts with no tabs", async (_, stored) => {
        fake.file.set("tarnwick_tabs_state", stored);
        const { tabsStore } = await stores();
        await tabsStore.initialize();
        expect(tabsStore.tabs).toEqual([]);
        expect(tabsStore.activeTabId).toBeNull();
        expect(fake.callsOf("create_tab")).toEqual([]);
    });
});

describe("names", () => {
    test("names are the same after trimming and ignoring case; unique names count up", async () => {
        fake.file.set("tarnwick_tabs_state", {
            tabs: [record("a", "Logs"), record("b", "Logs (1)")],
            activeTabId: null,
        });
        const { tabsStore } = await stores();
        await tabsStore.initialize();
        expect(tabsStore.isNameTaken("logs ")).toBe(true);
        expect(tabsStore.isNameTaken("logs", "a")).toBe(false);
        expect(tabsStore.generateUniqueName("Logs")).toBe("Logs (2)");
        expect(tabsStore.generateUniqueName("Other")).toBe("Other");
    });

    test("a tab created without a name is named after the count; a refused create adds nothing", async () => {
        const { tabsStore } = await stores();
        for (const n of ["x", "y", "z"]) await tabsStore.createTab(n);
        const fourth = await tabsStore.createTab();
        expect(fourth.name).toBe("Tab 4");
        expect(tabsStore.activeTabId).toBe(fourth.id);
        fake.fail("create_tab", "Tab name 'w' already exists");
        await expect(tabsStore.createTab("w")).rejects.toBe("Tab name 'w' already exists");
        expect(tabsStore.tabs).toHaveLength(4);
        expect(tabsStore.activeTabId).toBe(fourth.id);
    });
});

describe("changes", () => {
    test("closing the active second of three makes the first active; closing the last leaves none", async () => {
        const { tabsStore } = await stores();
        const [a, b, c] = [
            await tabsStore.createTab("a"),
            await tabsStore.createTab("b"),
            await tabsStore.createTab("c"),
        ];
        tabsStore.switchTab(b.id);
        await tabsStore.deleteTab(b.id);
        expect(tabsStore.activeTabId).toBe(a.id);
        await tabsStore.deleteTab(a.id);
        await tabsStore.deleteTab(c.id);
        expect(tabsStore.activeTabId).toBeNull();
        await settle();
        expect(fake.file.get("tarnwick_tabs_state")).toEqual({ tabs: [], activeTabId: null });
    });

    test("a failed close in the backend still closes the tab here", async () => {
        const { tabsStore } = await stores();
        const a = await tabsStore.createTab("a");
        fake.fail("close_tab", "gone");
        await tabsStore.deleteTab(a.id);
        expect(tabsStore.tabs).toEqual([]);
        expect(fake.logLines()).toContain("[TabsStore] Failed to close tab in backend: gone");
    });

    test("updating a name or limit informs the backend without waiting and persists", async () => {
        const { tabsStore } = await stores();
        const a = await tabsStore.createTab("a");
        tabsStore.updateTab(a.id, { name: "renamed", maxLogs: 500, searchTerm: "x" });
        await settle();
        expect(fake.callsOf("set_tab_name").at(-1)?.args).toEqual({ tabId: a.id, name: "renamed" });
        expect(fake.callsOf("set_tab_log_limit").at(-1)?.args).toEqual({ tabId: a.id, limit: 500 });
        const stored = fake.file.get("tarnwick_tabs_state") as { tabs: Array<[string, TabRecord]> };
        expect(stored.tabs[0][1]).toMatchObject({ name: "renamed", maxLogs: 500, searchTerm: "x" });
    });

    test("reordering keeps only the listed tabs, in the listed order", async () => {
        const { tabsStore } = await stores();
        const [a, b, c] = [
            await tabsStore.createTab("a"),
            await tabsStore.createTab("b"),
            await tabsStore.createTab("c"),
        ];
        tabsStore.reorderTabs([c.id, "nope", a.id]);
        expect(tabsStore.tabs.map((t) => t.name)).toEqual(["c", "a"]);
        await settle();
        expect(fake.callsOf("set_tab_order").at(-1)?.args).toEqual({ order: [c.id, a.id] });
        expect(b.id).not.toBe(c.id);
    });

    test("switching announces the tab to every window; an unknown id changes nothing", async () => {
        const { tabsStore } = await stores();
        const a = await tabsStore.createTab("a");
        const b = await tabsStore.createTab("b");
        tabsStore.switchTab(a.id);
        tabsStore.switchTab("unknown");
        expect(tabsStore.activeTabId).toBe(a.id);
        await settle();
        expect(fake.callsOf("plugin:event|emit").map((c) => c.args)).toEqual([
            { event: "active-tab-changed", payload: { tabId: a.id } },
        ]);
        expect(b).toBeTruthy();
    });

    test("a pipeline update reaches every tab that runs it, then re-parses it", async () => {
        const { tabsStore } = await stores();
        const a = await tabsStore.createTab("a");
        const b = await tabsStore.createTab("b");
        tabsStore.updateTab(a.id, { pipelineId: "p1", pipeline });
        const next = { ...pipeline, name: "P2" };
        await tabsStore.updatePipelineAndReparse("p1", next);
        expect(tabsStore.getTab(a.id)?.pipeline).toEqual(next);
        expect(tabsStore.getTab(b.id)?.pipeline).toBeUndefined();
        expect(fake.callsOf("reparse_tab_logs").map((c) => c.args)).toEqual([{ tabId: a.id }]);
    });
});

describe("recently closed tabs", () => {
    test("eleven closes keep the ten newest, newest first", async () => {
        const { tabsStore, deletedTabsStore } = await stores();
        for (let i = 1; i <= 11; i++) await tabsStore.deleteTab((await tabsStore.createTab(`t${i}`)).id);
        expect(deletedTabsStore.count).toBe(10);
        expect(deletedTabsStore.deletedTabs.map((e) => e.tab.name)).toEqual([
            "t11",
            "t10",
            "t9",
            "t8",
            "t7",
            "t6",
            "t5",
            "t4",
            "t3",
            "t2",
        ]);
        await settle();
        expect((fake.file.get("tarnwick_deleted_tabs") as unknown[]).length).toBe(10);
    });

    test("a restored tab gets a free name, a new id, its pipeline and view settings but not its query", async () => {
        const { tabsStore, deletedTabsStore } = await stores();
        await tabsStore.createTab("api");
        const old = await tabsStore.createTab("API", [{ type: "tcp", enabled: true, tcp: { port: 9 } }], 200);
        tabsStore.updateTab(old.id, { pipeline, pipelineId: "p1", searchTerm: "level:error", pipeLogsPath: "/tmp/x" });
        await tabsStore.deleteTab(old.id, {
            visibleFields: ["msg"],
            fieldOrder: ["msg"],
            fieldColors: [["msg", "red"]],
            fieldAliases: { severity: ["lvl"] },
            queryHistory: ["q"],
            knownFields: [],
            favoriteFields: [],
            hiddenFields: [],
        });
        const restored = await tabsStore.restoreDeletedTab(0);
        expect(restored).toMatchObject({
            name: "API (1)",
            maxLogs: 200,
            sources: [{ type: "tcp", enabled: true, tcp: { port: 9 } }],
            pipeline,
            visibleFields: ["msg"],
            queryHistory: ["q"],
            pipeLogsPath: "/tmp/x",
        });
        expect(restored?.id).not.toBe(old.id);
        expect(restored?.searchTerm).toBeUndefined();
        expect(restored?.pipelineId).toBeUndefined();
        expect(deletedTabsStore.count).toBe(0);
        expect(fake.callsOf("set_tab_pipeline").at(-1)?.args).toEqual({ tabId: restored?.id, pipeline });
        expect(fake.callsOf("add_tab_source")).toEqual([]);
        expect(await tabsStore.restoreDeletedTab(5)).toBeNull();
    });

    test("closing without a view state keeps the tab's own query history", async () => {
        const { tabsStore, deletedTabsStore } = await stores();
        const a = await tabsStore.createTab("a");
        tabsStore.updateTab(a.id, { queryHistory: ["x"] });
        await tabsStore.deleteTab(a.id);
        expect(deletedTabsStore.deletedTabs[0].tabState).toEqual({
            visibleFields: [],
            fieldOrder: [],
            fieldColors: [],
            fieldAliases: {},
            queryHistory: ["x"],
            knownFields: [],
            favoriteFields: [],
            hiddenFields: [],
        });
    });
});
