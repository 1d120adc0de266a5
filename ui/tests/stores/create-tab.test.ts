import { beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, type FakeBackend } from "../fake-backend";
import type { NewTabForm } from "$stores/create-tab";

let fake: FakeBackend;
beforeEach(async () => {
    fake = await freshWindow();
    for (const cmd of ["create_tab", "set_tab_order", "set_tab_pipeline", "add_tab_source"]) fake.on(cmd, null);
    fake.on("import_file_content", 500);
});

const form = (extra: Partial<NewTabForm> = {}): NewTabForm => ({
    name: "",
    sources: [],
    maxLogs: 10000,
    pipeline: null,
    pipelineId: null,
    ...extra,
});
const pipeline = { id: "p", name: "P", steps: [{ processorId: "x", stopOnSuccess: true }], multilineRule: null };

describe("creating a tab from the form", () => {
    test("starts enabled sources only, public binds as [::], and imports chosen files before detection", async () => {
        const { createTabFromForm } = await import("$stores/create-tab");
        const trigger = vi.fn(async () => null);
        const tab = await createTabFromForm(
            form({
                sources: [
                    { type: "tcp", enabled: true, tcp: { port: 9000, bind_address: "[::]" } },
                    { type: "udp", enabled: false, udp: { port: 9001 } },
                    { type: "file", enabled: true, file: { path: "/var/log/a.log", loadExisting: true } },
                ],
            }),
            trigger,
        );
        expect(tab.name).toBe("Tab 1");
        expect(tab.sources).toHaveLength(3);
        expect(
            fake
                .callsOf()
                .filter((c) => c.cmd !== "set_tab_order")
                .map((c) => [c.cmd, c.args]),
        ).toEqual([
            ["create_tab", { tabId: tab.id, name: "Tab 1", maxLogs: 10000 }],
            ["add_tab_source", { tabId: tab.id, sourceType: { type: "tcp", port: 9000, bind_address: "[::]" } }],
            [
                "add_tab_source",
                { tabId: tab.id, sourceType: { type: "file", path: "/var/log/a.log", load_existing: true } },
            ],
            ["import_file_content", { tabId: tab.id, path: "/var/log/a.log" }],
        ]);
        expect(trigger).toHaveBeenCalledWith(tab.id);
    });

    test("with a pipeline chosen the pipeline is set and no detection runs", async () => {
        const { createTabFromForm } = await import("$stores/create-tab");
        const trigger = vi.fn(async () => null);
        const tab = await createTabFromForm(
            form({
                name: "  API  ",
                pipeline,
                pipelineId: "p",
                sources: [{ type: "file", enabled: true, file: { path: "/a", loadExisting: true } }],
            }),
            trigger,
        );
        expect(tab).toMatchObject({ name: "API", pipeline, pipelineId: "p" });
        expect(fake.callsOf("set_tab_pipeline")[0].args).toEqual({ tabId: tab.id, pipeline });
        expect(trigger).not.toHaveBeenCalled();
    });

    test("a refused create stops the flow; a failing source does not", async () => {
        const { createTabFromForm } = await import("$stores/create-tab");
        fake.fail("create_tab", "Tab name 'x' already exists");
        await expect(createTabFromForm(form({ name: "x" }))).rejects.toBe("Tab name 'x' already exists");
        expect(fake.callsOf("add_tab_source")).toEqual([]);
        fake.on("create_tab", null);
        fake.fail("add_tab_source", "TCP port 9000 is already in use");
        await createTabFromForm(
            form({
                sources: [
                    { type: "tcp", enabled: true, tcp: { port: 9000 } },
                    { type: "udp", enabled: true, udp: { port: 9001 } },
                ],
            }),
        );
        expect(fake.callsOf("add_tab_source")).toHaveLength(2);
        expect(fake.logLines()).toContain("[NewTabDialog] Failed to add source: TCP port 9000 is already in use");
    });
});
