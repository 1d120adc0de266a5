import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";
import { clockText, formatBytes, LogRate, rateColour, shownStatus } from "$stores/status-format";
import type { TabSourceConfig } from "$stores/tab-record";
import type { LogSource } from "$stores/types";

/** Time for waits: CI machines are loaded. */
const WAIT = { timeout: 5000 };

describe("status texts", () => {
    test.each([
        [0, "0 B"],
        [0.5, "0.5 B"],
        [999, "999 B"],
        [1000, "1 kB"],
        [1234, "1.23 kB"],
        [12345, "12.3 kB"],
        [123456, "123 kB"],
        [999_999, "1 MB"],
        [1_500_000_000, "1.5 GB"],
        [2e24, "2 YB"],
    ])("%d bytes read %s", (bytes, text) => {
        expect(formatBytes(bytes)).toBe(text);
    });

    test("the clock is local time with zero-padded fields", () => {
        expect(clockText(new Date(2026, 0, 5, 7, 3, 9))).toBe("2026-01-05 07:03:09");
    });

    test("a burst of 500 logs then four quiet seconds is a rate of 100, in the warning colour", () => {
        const rate = new LogRate();
        rate.tick(500);
        for (let i = 0; i < 4; i++) rate.tick(500);
        expect(rate.rate).toBe(100);
        expect(rateColour(rate.rate)).toBe("text-warning-ink");
        rate.tick(200); // a cleared tab never counts negative
        expect(rate.rate).toBe(0);
        expect(rateColour(1000)).toBe("text-error-ink");
    });

    test("counted per tab: the first tab counts from none, a switch to another counts no arrivals", () => {
        const rate = new LogRate();
        const ticks = [
            [0, null],
            [2000, "a"], // a tab made and filled within the second
            [4000, "a"],
            [900, "b"],
            [1000, "b"],
        ] as const;
        expect(ticks.map(([count, tab]) => rate.tick(count, tab))).toEqual([0, 1000, 1333, 0, 50]);
    });

    const tcp = (port: number, enabled = true): TabSourceConfig => ({ type: "tcp", enabled, tcp: { port } });
    const running = (port: number, status: LogSource["status"]): LogSource =>
        ({ id: "s", type: "tcp", port, bind_address: "127.0.0.1", status, subscriber_count: 1 }) as LogSource;
    test.each([
        ["a disabled source", tcp(9000, false), [running(9000, "active")], "disabled"],
        ["a running source", tcp(9000), [running(9000, "active")], "active"],
        ["a stopped source", tcp(9000), [running(9000, "stopped")], "stopped"],
        ["a failed source", tcp(9000), [running(9000, { error: { message: "x" } })], "error"],
        ["a source without a backend counterpart", tcp(9000), [running(9001, "active")], "error"],
    ])("%s shows %s", (_, source, list, status) => {
        expect(shownStatus(source, list)).toBe(status);
    });
});

describe("the source controller", () => {
    let fake: FakeBackend;
    beforeEach(async () => {
        fake = await freshWindow();
        for (const cmd of ["create_tab", "set_tab_order", "remove_tab_source", "add_tab_source"]) fake.on(cmd, null);
    });
    afterEach(() => vi.useRealTimers());

    test("records each source's state; a missing one says it is not running", async () => {
        const { tabsStore } = await import("$stores/tabs.svelte");
        const { sourceController } = await import("$stores/source-controller");
        const tab = await tabsStore.createTab("a", [
            { type: "tcp", enabled: true, tcp: { port: 9000 } },
            { type: "udp", enabled: true, udp: { port: 9001 } },
            { type: "file", enabled: false, file: { path: "/x" } },
        ]);
        fake.on("list_tab_sources", [
            {
                id: "s1",
                type: "tcp",
                port: 9000,
                bind_address: "127.0.0.1",
                status: { error: { message: "boom" } },
                subscriber_count: 1,
            },
        ]);
        await sourceController.poll();
        expect(tabsStore.getTab(tab.id)?.sources.map((s) => [s.status, s.error])).toEqual([
            ["error", "boom"],
            ["error", "Source not running in backend"],
            ["stopped", undefined],
        ]);
    });

    test("a source's error recorded while the list was on its way is kept", async () => {
        const { tabsStore } = await import("$stores/tabs.svelte");
        const { sourceController } = await import("$stores/source-controller");
        const tab = await tabsStore.createTab("a", [{ type: "tcp", enabled: true, tcp: { port: 9000 } }]);
        fake.on("list_tab_sources", () => {
            // The start-up restore records the failure meanwhile.
            tabsStore.updateTab(tab.id, {
                sources: [{ ...tab.sources[0], status: "error", error: "TCP port 9000 is already in use" }],
            });
            return [];
        });
        await sourceController.poll();
        expect(tabsStore.getTab(tab.id)?.sources[0].error).toBe("TCP port 9000 is already in use");
    });

    test("a failing list for one tab does not stop the others", async () => {
        const { tabsStore } = await import("$stores/tabs.svelte");
        const { sourceController } = await import("$stores/source-controller");
        const a = await tabsStore.createTab("a", [{ type: "tcp", enabled: true, tcp: { port: 1 } }]);
        const b = await tabsStore.createTab("b", [{ type: "tcp", enabled: true, tcp: { port: 2 } }]);
        fake.on("list_tab_sources", (args) => {
            if (args.tabId === a.id) throw "locked";
            return [
                { id: "s", type: "tcp", port: 2, bind_address: "127.0.0.1", status: "active", subscriber_count: 1 },
            ];
        });
        await sourceController.poll();
        expect(tabsStore.getTab(b.id)?.sources[0].status).toBe("active");
        expect(fake.logLines()).toContain(`[SourceController] Failed to list sources for tab ${a.id}: locked`);
    });

    test("polls at once and then every two seconds until stopped", async () => {
        vi.useFakeTimers();
        const { tabsStore } = await import("$stores/tabs.svelte");
        const { sourceController } = await import("$stores/source-controller");
        await tabsStore.createTab("a");
        fake.on("list_tab_sources", []);
        sourceController.startPolling();
        await settle();
        for (let i = 0; i < 2; i++) {
            vi.advanceTimersByTime(2000);
            await settle();
        }
        sourceController.stopPolling();
        vi.advanceTimersByTime(4000);
        expect(fake.callsOf("list_tab_sources")).toHaveLength(3);
    });

    test("a backend slower than the interval gets no second poll before the first ends", async () => {
        vi.useFakeTimers();
        const { tabsStore } = await import("$stores/tabs.svelte");
        const { sourceController } = await import("$stores/source-controller");
        await tabsStore.createTab("a");
        let answer: (value: unknown) => void = () => {};
        fake.on("list_tab_sources", () => new Promise((resolve) => (answer = resolve)));
        sourceController.startPolling();
        await settle();
        vi.advanceTimersByTime(10_000);
        await settle();
        expect(fake.callsOf("list_tab_sources")).toHaveLength(1);
        answer([]);
        await settle();
        vi.advanceTimersByTime(2000);
        await settle();
        sourceController.stopPolling();
        answer([]);
        expect(fake.callsOf("list_tab_sources")).toHaveLength(2);
    });

    test("a restart removes and re-adds each enabled source with its own bind address", async () => {
        const { tabsStore } = await import("$stores/tabs.svelte");
        const { sourceController } = await import("$stores/source-controller");
        await tabsStore.createTab("a", [
            { type: "tcp", enabled: true, tcp: { port: 9000, bind_address: "[::]" } },
            { type: "udp", enabled: false, udp: { port: 9001 } },
        ]);
        fake.on("list_tab_sources", []);
        await sourceController.restartListeners();
        const sourceType = { type: "tcp", port: 9000, bind_address: "[::]" };
        expect(
            fake
                .callsOf()
                .filter((c) => c.cmd.endsWith("_tab_source"))
                .map((c) => [c.cmd, c.args.sourceType]),
        ).toEqual([
            ["remove_tab_source", sourceType],
            ["add_tab_source", sourceType],
        ]);
    });
});

describe("the status bar's figures", () => {
    let fake: FakeBackend;
    beforeEach(async () => {
        fake = await freshWindow();
        vi.useFakeTimers();
    });
    afterEach(() => vi.useRealTimers());

    test("memory is read after 100 ms, then every second, and 5 s after a failure", async () => {
        const { StatusBarState } = await import("$stores/status-bar.svelte");
        fake.on("get_memory_usage", { physical_mem: 1234, virtual_mem: 5678 });
        fake.on("list_tab_sources", []);
        const bar = new StatusBarState(
            () => null,
            () => 0,
        );
        bar.start();
        await vi.advanceTimersByTimeAsync(100);
        expect(bar.physicalMemory).toBe(1234);
        fake.fail("get_memory_usage", "no /proc");
        await vi.advanceTimersByTimeAsync(1000);
        expect(fake.callsOf("get_memory_usage")).toHaveLength(2);
        await vi.advanceTimersByTimeAsync(4999);
        expect(fake.callsOf("get_memory_usage")).toHaveLength(2);
        await vi.advanceTimersByTimeAsync(1);
        expect(fake.callsOf("get_memory_usage")).toHaveLength(3);
        bar.stop();
    });

    test("a source list slower than its 2 s refresh is not asked for again until it answers", async () => {
        const { StatusBarState } = await import("$stores/status-bar.svelte");
        fake.on("get_memory_usage", { physical_mem: 1, virtual_mem: 1 });
        let answer: (value: unknown) => void = () => {};
        fake.on("list_tab_sources", () => new Promise((resolve) => (answer = resolve)));
        const bar = new StatusBarState(
            () => "t1",
            () => 0,
        );
        bar.start();
        await vi.advanceTimersByTimeAsync(10_000);
        expect(fake.callsOf("list_tab_sources")).toHaveLength(1);
        answer([]);
        await vi.advanceTimersByTimeAsync(2000);
        expect(fake.callsOf("list_tab_sources")).toHaveLength(2);
        bar.stop();
        answer([]);
    });

    test("started again after a stop, the figures are read again", async () => {
        const { StatusBarState } = await import("$stores/status-bar.svelte");
        fake.on("get_memory_usage", { physical_mem: 1234, virtual_mem: 5678 });
        fake.on("list_tab_sources", []);
        const bar = new StatusBarState(
            () => null,
            () => 0,
        );
        bar.start();
        bar.stop();
        bar.start();
        await vi.advanceTimersByTimeAsync(100);
        expect(bar.physicalMemory).toBe(1234);
        bar.stop();
    });

    test("a source change of another tab reloads nothing; one of the active tab or without payload does", async () => {
        const { StatusBarState } = await import("$stores/status-bar.svelte");
        fake.on("get_memory_usage", { physical_mem: 0, virtual_mem: 0 });
        fake.on("list_tab_sources", []);
        const bar = new StatusBarState(
            () => "active",
            () => 0,
        );
        bar.start();
        await vi.waitFor(() => expect(fake.subscribedTo("source-changed")).toBe(true), WAIT);
        const before = fake.callsOf("list_tab_sources").length;
        fake.emitEvent("source-changed", "other");
        await settle();
        expect(fake.callsOf("list_tab_sources")).toHaveLength(before);
        fake.emitEvent("source-changed", "active");
        fake.emitEvent("source-changed", "");
        await settle();
        expect(fake.callsOf("list_tab_sources")).toHaveLength(before + 2);
        bar.stop();
    });
});
