import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/svelte";
import { installFakeBackend, type FakeBackend } from "../../fake-backend";
import StatusBar from "$views/log/StatusBar.svelte";
import { tabsStore } from "$stores/tabs.svelte";
import { mcpStore } from "$stores/mcp.svelte";
import { updateStore } from "$stores/updates.svelte";
import { autoDetect } from "$stores/auto-detect.svelte";

let fake: FakeBackend;
beforeEach(() => {
    fake = installFakeBackend();
    for (const cmd of ["create_tab", "set_tab_order"]) fake.on(cmd, null);
    fake.on("get_memory_usage", { physical_mem: 1_234_567, virtual_mem: 9_000_000 });
});
afterEach(() => vi.useRealTimers());

const props = (activeTabId: string | null) => ({
    logCount: 120,
    filteredCount: 30,
    maxLogLimit: 10000,
    activeTabId,
    viewMode: "list" as const,
    hasTruncatedLogs: true,
    onViewModeChange: vi.fn(),
    openTabSettings: vi.fn(),
    openSettings: vi.fn(),
});

describe("the status bar", () => {
    test("without an active tab the sources popup says none are configured", async () => {
        fake.on("list_tab_sources", []);
        render(StatusBar, props(null));
        await fireEvent.click(screen.getByTitle("Tab log sources"));
        expect(screen.getByText("No sources configured")).toBeTruthy();
        await fireEvent.click(screen.getByTitle("Log statistics: 30 / 120"));
        expect(screen.getByText("120 / 10000")).toBeTruthy();
        expect(screen.getByText("Older logs trimmed")).toBeTruthy();
    });

    test("each configured source shows its live state", async () => {
        const tab = await tabsStore.createTab("status-bar tab", [
            { type: "tcp", enabled: true, tcp: { port: 9000 } },
            { type: "udp", enabled: false, udp: { port: 9001 } },
            { type: "http", enabled: true, http: { port: 9002 } },
        ]);
        fake.on("list_tab_sources", [
            { id: "s", type: "tcp", port: 9000, bind_address: "127.0.0.1", status: "active", subscriber_count: 1 },
        ]);
        render(StatusBar, props(tab.id));
        await fireEvent.click(screen.getByTitle("Tab log sources"));
        expect(screen.getByText("Sources: 2/3", { exact: false })).toBeTruthy();
        await waitFor(() => expect(screen.getByTitle("active")).toBeTruthy());
        expect(screen.getByTitle("disabled")).toBeTruthy();
        expect(screen.getByTitle("error")).toBeTruthy();
    });

    test("a source that did not start shows why", async () => {
        const tab = await tabsStore.createTab("taken port", [
            {
                type: "tcp",
                enabled: true,
                tcp: { port: 9100 },
                status: "error",
                error: "TCP port 9100 is already in use",
            },
        ]);
        fake.on("list_tab_sources", []);
        render(StatusBar, props(tab.id));
        await fireEvent.click(screen.getByTitle("Tab log sources"));
        await waitFor(() => expect(screen.getByTitle("error")).toBeTruthy());
        expect(screen.getByText("TCP port 9100 is already in use")).toBeTruthy();
    });

    test.each([
        ["idle", { type: "idle" }, null],
        ["completed", { type: "completed", processorName: "JSON" }, null],
        ["disabled", { type: "disabled" }, null],
        [
            "collecting",
            { type: "collecting", sampleCount: 7 },
            ["Collecting (7)", "Collecting log samples (7 unique samples)"],
        ],
        ["analyzing", { type: "analyzing" }, ["Analyzing...", "Analyzing log format..."]],
        ["failed", { type: "failed", error: "No match" }, ["Detection failed", "Click for details"]],
    ])("the detection indicator of a tab that is %s", async (_, status, shown) => {
        fake.on("list_tab_sources", []);
        autoDetect.handleStatusChanged({ tabId: "det", status });
        render(StatusBar, props("det"));
        const indicator = document.querySelector("[data-auto-detect]");
        if (!shown) {
            expect(indicator).toBeNull();
            return;
        }
        expect(indicator?.textContent?.trim()).toBe(shown[0]);
        expect(indicator?.getAttribute("title")).toBe(shown[1]);
    });

    test("a failed detection's indicator opens the error, and a click outside closes it", async () => {
        fake.on("list_tab_sources", []);
        autoDetect.handleStatusChanged({
            tabId: "det2",
            status: { type: "failed", error: "No existing pipeline/processor matched." },
        });
        render(StatusBar, props("det2"));
        await fireEvent.click(screen.getByTitle("Click for details"));
        expect(screen.getByRole("dialog", { name: "Auto-Detection Failed" }).textContent).toContain(
            "No existing pipeline/processor matched.",
        );
        await fireEvent.mouseDown(document.body);
        expect(screen.queryByRole("dialog", { name: "Auto-Detection Failed" })).toBeNull();
    });

    test("without an active tab there is no detection indicator", () => {
        fake.on("list_tab_sources", []);
        render(StatusBar, props(null));
        expect(document.querySelector("[data-auto-detect]")).toBeNull();
    });

    test("a full tab taking 2000 lines a second shows a rate of 2000 in the error colour, not 0", async () => {
        vi.useFakeTimers();
        fake.on("list_tab_sources", []);
        const full = { ...props("full-tab"), logCount: 10000, maxLogLimit: 10000, arrivedCount: 40000 };
        const view = render(StatusBar, full);
        for (let second = 1; second <= 6; second++) {
            await view.rerender({ ...full, arrivedCount: 40000 + 2000 * second });
            await vi.advanceTimersByTimeAsync(1000);
        }
        await fireEvent.click(screen.getByTitle("Log statistics: 30 / 10000"));
        const rate = screen.getByText("2000 logs/s");
        expect(rate.className).toContain("text-error-ink");
    });

    test("the memory reads in decimal units", async () => {
        fake.on("list_tab_sources", []);
        render(StatusBar, props(null));
        await waitFor(() => expect(screen.getByText("Memory: 1.23 MB", { exact: false })).toBeTruthy());
    });

    test("the MCP indicator follows the server, opens the MCP settings; Feedback opens its dialog; a ready update marks Settings", async () => {
        fake.on("list_tab_sources", []);
        fake.on("get_mcp_server_status", { running: true, client_count: 2 });
        const p = { ...props(null), openMcpSettings: vi.fn() };
        render(StatusBar, p);
        expect(screen.getByTitle("MCP Server not running")).toBeTruthy();
        await fireEvent.click(screen.getByText("MCP:", { exact: false }));
        await waitFor(() => expect(screen.getByText("2 connected")).toBeTruthy());
        expect(screen.getByTitle(`MCP Server running on port ${mcpStore.port}`)).toBeTruthy();
        await fireEvent.click(screen.getByLabelText("Open MCP settings"));
        expect(p.openMcpSettings).toHaveBeenCalledOnce();

        expect(screen.queryByText("Send Feedback")).toBeNull();
        await fireEvent.click(screen.getByTitle("Send feedback"));
        expect(screen.getByText("Send Feedback")).toBeTruthy();

        const settings = screen.getByTitle("Open settings", { exact: false });
        expect(settings.querySelector(".bg-warning")).toBeNull();
        updateStore.downloaded = true;
        await waitFor(() => expect(settings.querySelector(".bg-warning")).not.toBeNull());
        updateStore.reset();
        mcpStore.isRunning = false;
    });
});
