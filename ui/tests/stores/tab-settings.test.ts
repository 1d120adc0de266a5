import { beforeEach, describe, expect, test } from "vitest";
import { freshWindow, type FakeBackend } from "../fake-backend";
import type { TabFieldState } from "$stores/tab-settings";

let fake: FakeBackend;
beforeEach(async () => {
    fake = await freshWindow();
    for (const cmd of [
        "create_tab",
        "set_tab_order",
        "set_tab_name",
        "set_tab_log_limit",
        "set_tab_pipeline",
        "add_tab_source",
        "remove_tab_source",
        "set_tab_pipe_logs",
    ])
        fake.on(cmd, null);
    fake.on("reparse_tab_logs", 12);
});

async function setup() {
    const { tabsStore } = await import("$stores/tabs.svelte");
    const { TabSettingsHandlers } = await import("$stores/tab-settings");
    const tab = await tabsStore.createTab("t", [
        { type: "tcp", enabled: true, tcp: { port: 9000 } },
        { type: "tcp", enabled: true, tcp: { port: 9001 } },
    ]);
    let limit = 0;
    let written = 0;
    const state: TabFieldState = {
        visibleFields: new Set(),
        fieldOrder: [],
        fieldColors: new Map(),
        fieldAliases: {},
        knownFields: new Set(["a"]),
        setMaxLogLimit: (n) => (limit = n),
    };
    const handlers = new TabSettingsHandlers(tab.id, { state: () => state, writeViewState: () => written++ });
    fake.calls = [];
    return { tabsStore, tab, handlers, state, limit: () => limit, written: () => written };
}
const sourceCalls = () =>
    fake
        .callsOf()
        .filter((c) => c.cmd.endsWith("_tab_source"))
        .map((c) => [c.cmd, c.args.sourceType]);

describe("saving a tab's settings", () => {
    test.each([
        [500, 1000],
        [70000, 50000],
        [12345, 12345],
    ])("a log limit of %d is kept as %d", async (typed, kept) => {
        const { clampLogLimit } = await import("$stores/tab-settings");
        expect(clampLogLimit(typed)).toBe(kept);
    });

    test("a new limit reaches the record, the log state and the backend; a refusal shows as an error", async () => {
        const { handlers, tabsStore, tab, limit } = await setup();
        await handlers.maxLogs(2000);
        expect(tabsStore.getTab(tab.id)?.maxLogs).toBe(2000);
        expect(limit()).toBe(2000);
        fake.fail("set_tab_log_limit", "Tab gone");
        await expect(handlers.maxLogs(3000)).rejects.toBe("Tab gone");
    });

    test("disabling a source removes it and adds every other enabled source", async () => {
        const { handlers, tabsStore, tab } = await setup();
        await handlers.sources([
            { type: "tcp", enabled: false, tcp: { port: 9000 } },
            { type: "tcp", enabled: true, tcp: { port: 9001 } },
        ]);
        expect(sourceCalls()).toEqual([
            ["remove_tab_source", { type: "tcp", port: 9000, bind_address: "127.0.0.1" }],
            ["add_tab_source", { type: "tcp", port: 9001, bind_address: "127.0.0.1" }],
        ]);
        expect(tabsStore.getTab(tab.id)?.sources[0].enabled).toBe(false);
    });

    test("choosing the pipeline that is selected does not re-parse; another one does", async () => {
        const { handlers } = await setup();
        const p = { id: "p1", name: "P", steps: [], multilineRule: null };
        await handlers.pipeline(p, "p1");
        await handlers.pipeline(p, "p1");
        expect(fake.callsOf("reparse_tab_logs")).toHaveLength(1);
        await handlers.pipeline(null, null);
        expect(fake.callsOf("set_tab_pipeline").at(-1)?.args).toEqual({ tabId: expect.any(String), pipeline: null });
        expect(fake.callsOf("reparse_tab_logs")).toHaveLength(2);
    });

    test("piping starts only with a path; switching it off stops it", async () => {
        const { handlers } = await setup();
        await handlers.pipeLogsEnabled(true);
        expect(fake.callsOf("set_tab_pipe_logs")).toEqual([]);
        await handlers.pipeLogsPath("  /tmp/out.log ");
        await handlers.pipeLogsEnabled(false);
        expect(fake.callsOf("set_tab_pipe_logs").map((c) => c.args)).toEqual([
            { tabId: expect.any(String), enabled: true, path: "/tmp/out.log" },
            { tabId: expect.any(String), enabled: false, path: null },
        ]);
    });

    test("an empty name keeps the old one; field settings reach the log state and the record", async () => {
        const { handlers, tabsStore, tab, state, written } = await setup();
        await handlers.tabName("   ");
        expect(tabsStore.getTab(tab.id)?.name).toBe("t");
        await handlers.fields({
            visibleFields: ["a"],
            fieldOrder: ["a"],
            fieldColors: [["a", "#ef4444"]],
            fieldAliases: {},
        });
        expect([...state.visibleFields]).toEqual(["a"]);
        expect(state.fieldColors.get("a")).toBe("#ef4444");
        expect(written()).toBe(1);
    });
});
