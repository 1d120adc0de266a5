import { beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/svelte";
import { installFakeBackend, type FakeBackend } from "../../fake-backend";
import NewTabDialog from "$views/dialogs/NewTabDialog.svelte";
import { tabsStore } from "$stores/tabs.svelte";

let fake: FakeBackend;
beforeEach(async () => {
    // Components share the page's one runtime, so these tests use the window's stores as they are.
    fake = installFakeBackend();
    for (const cmd of ["create_tab", "set_tab_order", "set_tab_pipeline", "add_tab_source"]) fake.on(cmd, null);
    fake.on("check_port_available", true);
    fake.on("get_all_tab_sources", []);
    fake.on("list_pipelines", [
        {
            id: "b1",
            name: "JSON Logs",
            steps: [{ processorId: "j", stopOnSuccess: true }],
            isBuiltIn: true,
            createdAt: "1",
        },
    ]);
});

async function open() {
    const onClose = vi.fn();
    render(NewTabDialog, { isOpen: true, onClose });
    await waitFor(() => expect(screen.getByRole("combobox", { name: "Parse Pipeline" })).toBeTruthy());
    return { onClose, create: () => screen.getByRole("button", { name: "Create Tab" }) as HTMLButtonElement };
}

describe("the new tab dialog", () => {
    test("needs a confirmed, enabled source before it creates", async () => {
        const { create } = await open();
        expect(create().disabled).toBe(true);
        await fireEvent.click(screen.getByTitle("Add TCP listener"));
        expect(create().disabled).toBe(true);
        await waitFor(() => expect(screen.getByTitle("Port available")).toBeTruthy());
        await fireEvent.click(screen.getByTitle("Confirm changes"));
        await waitFor(() => expect(create().disabled).toBe(false));
    });

    test("a name taken in another letter case is refused", async () => {
        await tabsStore.createTab("Backend");
        await open();
        await fireEvent.input(screen.getByPlaceholderText("New Tab"), { target: { value: "backend " } });
        expect(screen.getByText("A tab with this name already exists")).toBeTruthy();
    });

    test("creating starts the source and closes", async () => {
        const { create, onClose } = await open();
        await fireEvent.click(screen.getByTitle("Add UDP listener"));
        await waitFor(() => expect(screen.getByTitle("Port available")).toBeTruthy());
        await fireEvent.click(screen.getByTitle("Confirm changes"));
        await waitFor(() => expect(create().disabled).toBe(false));
        await fireEvent.click(create());
        await waitFor(() => expect(onClose).toHaveBeenCalled());
        expect(fake.callsOf("add_tab_source")[0].args.sourceType).toEqual({
            type: "udp",
            port: 9001,
            bind_address: "127.0.0.1",
        });
    });
});
