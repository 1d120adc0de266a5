import { beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";

/** Time for waits: CI machines are loaded. */
const WAIT = { timeout: 5000 };

let fake: FakeBackend;
beforeEach(async () => {
    fake = await freshWindow();
    for (const cmd of ["set_aggregation_interval", "create_tab", "set_tab_order", "add_tab_source", "set_tab_pipeline"])
        fake.on(cmd, null);
    fake.on("reparse_tab_logs", 0);
    fake.on("plugin:window|set_min_size", null);
});

async function startPage(menu = {}) {
    const { MainPage } = await import("$stores/main-page.svelte");
    const page = new MainPage();
    await page.start(menu);
    await vi.waitFor(() => expect(page.ready).toBe(true), WAIT);
    return page;
}

describe("the main window's start-up", () => {
    test("runs its steps in order and restores the stored tabs", async () => {
        fake.file.set("app.settings.v1", { fontSize: 15, fontFamily: "'Fira Code', monospace", sidebarExpanded: true });
        fake.file.set("tarnwick_tabs_state", {
            tabs: [["t1", { id: "t1", name: "API", sources: [{ type: "tcp", enabled: true, tcp: { port: 9123 } }] }]],
            activeTabId: "t1",
        });
        const page = await startPage();
        const app = fake.callsOf().map((c) => c.cmd);
        expect(app).toEqual(["set_aggregation_interval", "create_tab", "set_tab_order", "add_tab_source"]);
        expect(fake.callsOf("set_aggregation_interval")[0].args).toEqual({ seconds: 5 });
        expect(page.settings).toMatchObject({ fontSize: 15, fontFamily: "'Fira Code', monospace" });
        expect(document.documentElement.style.getPropertyValue("--log-font-size")).toBe("15px");
        expect(fake.subscribedTo("pipeline-updated")).toBe(true);
        expect(fake.subscribedTo("request-active-tab")).toBe(true);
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
        expect(page.settings).toEqual({ fontSize: 12, fontFamily: "monospace", syncFrequency: 100, saveWindowSize: true });
    });

    test("answers a request for the active tab only while one is active", async () => {
        const page = await startPage();
        fake.emitEvent("request-active-tab", null);
        await settle();
        expect(fake.callsOf("plugin:event|emit")).toEqual([]);
        const { tabsStore } = await import("$stores/tabs.svelte");
        const tab = await tabsStore.createTab("x");
        fake.emitEvent("request-active-tab", null);
        await vi.waitFor(() =>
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

    test("menu events reach their handlers and every subscription ends with the page", async () => {
        const switchTab = vi.fn();
        const page = await startPage({ "menu-switch-tab": switchTab });
        fake.emitEvent("menu-switch-tab", 3);
        await vi.waitFor(() => expect(switchTab).toHaveBeenCalledWith(3), WAIT);
        page.stop();
        await settle();
        expect(fake.subscribedTo("menu-switch-tab")).toBe(false);
        expect(fake.subscribedTo("pipeline-updated")).toBe(false);
    });
});
