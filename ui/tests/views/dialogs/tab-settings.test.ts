import { beforeEach, describe, expect, test } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/svelte";
import { installFakeBackend, type FakeBackend } from "../../fake-backend";
import TabSettingsModal from "$views/dialogs/TabSettingsModal.svelte";
import { tabsStore } from "$stores/tabs.svelte";

let fake: FakeBackend;
beforeEach(() => {
    fake = installFakeBackend();
    for (const cmd of ["create_tab", "set_tab_order", "set_tab_log_limit", "set_tab_pipeline", "set_tab_name"])
        fake.on(cmd, null);
    fake.on("list_processors", []);
    fake.on("list_pipelines", []);
});

describe("the tab settings dialog", () => {
    test("opening a tab without a pipeline sends the default one; 500 logs saves as 1000", async () => {
        const tab = await tabsStore.createTab(`settings ${Math.random()}`);
        render(TabSettingsModal, { isOpen: true, tabId: tab.id, onClose: () => {} });
        await waitFor(() => expect(fake.callsOf("set_tab_pipeline")).toHaveLength(1));
        const sent = fake.callsOf("set_tab_pipeline")[0].args.pipeline as { name: string; steps: unknown[] };
        expect(sent.name).toBe("Default Pipeline");
        expect(sent.steps).toHaveLength(1);
        const field = screen.getByRole("spinbutton") as HTMLInputElement;
        await fireEvent.focus(field);
        await fireEvent.input(field, { target: { value: "500" } });
        await fireEvent.blur(field);
        expect(field.value).toBe("1000");
        await waitFor(() => expect(fake.callsOf("set_tab_log_limit").at(-1)?.args.limit).toBe(1000));
        await waitFor(() => expect(screen.getByText("Saved")).toBeTruthy());
    });

    test("the pipeline section shows that no pipeline is selected", async () => {
        const tab = await tabsStore.createTab(`settings ${Math.random()}`);
        render(TabSettingsModal, { isOpen: true, tabId: tab.id, onClose: () => {}, initialTab: "pipeline" });
        await waitFor(() => expect(screen.getByText("No pipeline selected")).toBeTruthy());
        expect(screen.getByText("Logs will be displayed as plain text")).toBeTruthy();
    });
});
