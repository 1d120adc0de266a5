import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { installFakeBackend, type FakeBackend } from "../../fake-backend";
import TabBar from "$views/log/TabBar.svelte";
import { tabsStore } from "$stores/tabs.svelte";
import { deletedTabsStore } from "$stores/deleted-tabs.svelte";

let fake: FakeBackend;
beforeEach(async () => {
    fake = installFakeBackend();
    for (const cmd of ["create_tab", "set_tab_order", "close_tab", "set_tab_name"]) fake.on(cmd, null);
    for (const tab of [...tabsStore.tabs]) await tabsStore.deleteTab(tab.id);
    deletedTabsStore.clearHistory();
});
afterEach(() => vi.useRealTimers());

const handlers = () => ({ onNewTab: vi.fn(), onTabSettings: vi.fn(), onRename: vi.fn() });

describe("the tab bar", () => {
    test("the gear is only on the active tab and the count badge only above 0", async () => {
        const a = await tabsStore.createTab("Alpha");
        await tabsStore.createTab("Beta");
        tabsStore.updateStats(a.id, { logCount: 1234 });
        render(TabBar, handlers());
        expect(screen.getAllByTitle("Tab settings")).toHaveLength(1);
        expect(screen.getByText("1,234")).toBeTruthy();
        const tabs = screen.getAllByRole("tab");
        expect(tabs.map((t) => t.getAttribute("aria-selected"))).toEqual(["false", "true"]);
    });

    test("a tab's new stats update its badge without measuring the tabs' places; a new order does", async () => {
        const a = await tabsStore.createTab("Alpha");
        const b = await tabsStore.createTab("Beta");
        render(TabBar, handlers());
        flushSync();
        const measure = vi.spyOn(Element.prototype, "getBoundingClientRect");
        tabsStore.updateStats(a.id, { logCount: 5 });
        flushSync();
        expect(screen.getByText("5")).toBeTruthy();
        expect(measure).not.toHaveBeenCalled();
        tabsStore.reorderTabs([b.id, a.id]);
        flushSync();
        expect(screen.getAllByRole("tab").map((t) => t.textContent?.includes("Beta"))).toEqual([true, false]);
        expect(measure).toHaveBeenCalled();
    });

    test("double-clicking an inactive tab's name selects it, then opens the rename 50 ms later", async () => {
        vi.useFakeTimers();
        const a = await tabsStore.createTab("Alpha");
        await tabsStore.createTab("Beta");
        const h = handlers();
        render(TabBar, h);
        await fireEvent.dblClick(screen.getByText("Alpha"));
        expect(tabsStore.activeTabId).toBe(a.id);
        expect(h.onRename).not.toHaveBeenCalled();
        vi.advanceTimersByTime(50);
        expect(h.onRename).toHaveBeenCalledWith(a.id);
    });

    test("closing asks first, works on the last tab, and the history button then offers it back", async () => {
        await tabsStore.createTab("Only");
        render(TabBar, handlers());
        expect(screen.queryByTitle(/Recently deleted tabs/)).toBeNull();
        await fireEvent.click(screen.getByTitle("Close tab"));
        expect(screen.getByText("Close this tab?")).toBeTruthy();
        await fireEvent.click(screen.getByRole("button", { name: "Close Tab" }));
        await waitFor(() => expect(tabsStore.tabs).toHaveLength(0));
        await fireEvent.click(screen.getByTitle("Recently deleted tabs (1)"));
        await fireEvent.click(screen.getByTitle("restore"));
        await waitFor(() => expect(tabsStore.tabs.map((t) => t.name)).toEqual(["Only"]));
        expect(screen.queryByTitle(/Recently deleted tabs/)).toBeNull();
    });
});
