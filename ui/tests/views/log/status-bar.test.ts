import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/svelte";
import { installFakeBackend, type FakeBackend } from "../../fake-backend";
import StatusBar from "$views/log/StatusBar.svelte";
import { tabsStore } from "$stores/tabs.svelte";
import { mcpStore } from "$stores/mcp.svelte";
import { updateStore } from "$stores/updates.svelte";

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
