import { beforeEach, describe, expect, test } from "vitest";
import { freshWindow, type FakeBackend } from "../fake-backend";

let fake: FakeBackend;
beforeEach(async () => {
    fake = await freshWindow();
    fake.on("open_child_window", null);
});

describe("child windows", () => {
    test.each<[string, [string?, string?], string]>([
        ["neither argument", [], "/pipeline-config"],
        ["only a tab", [undefined, "tab 1"], "/pipeline-config?tabId=tab%201"],
        ["both", ["p&1", "t"], "/pipeline-config?id=p%261&tabId=t"],
    ])("the pipeline configuration with %s", async (_label, args, url) => {
        const { openPipelineConfig } = await import("$stores/child-windows");
        await openPipelineConfig(...args);
        expect(fake.callsOf("open_child_window")[0].args).toEqual({
            label: "pipeline-config",
            url,
            title: "Pipeline Configuration",
            width: 1400,
            height: 900,
        });
    });

    test("a window without a size opens at 1200 by 800; a failure reaches the caller", async () => {
        const { openChildWindow } = await import("$stores/child-windows");
        await openChildWindow({ label: "x", url: "/x", title: "X" });
        expect(fake.callsOf("open_child_window")[0].args).toMatchObject({ width: 1200, height: 800 });
        fake.fail("open_child_window", "Failed to create window: no");
        await expect(openChildWindow({ label: "x", url: "/x", title: "X" })).rejects.toBe(
            "Failed to create window: no",
        );
    });
});
