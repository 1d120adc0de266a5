import { beforeEach, describe, expect, test } from "vitest";
import { freshWindow, type FakeBackend } from "../fake-backend";
import type { LogProcessor } from "$stores/types";

let fake: FakeBackend;
const stored: LogProcessor = { id: "p1", name: "P", type: "json", isBuiltIn: false, createdAt: "2026-01-01T00:00:00Z" };
beforeEach(async () => {
    fake = await freshWindow();
    fake.on("check_apple_intelligence_available", {
        available: false,
        reason: "Apple Intelligence is currently disabled",
    });
    fake.on("list_processors", [stored]);
    fake.on("plugin:window|close", null);
});

async function page() {
    const { ProcessorEditorPage } = await import("$stores/processor-editor-page.svelte");
    return new ProcessorEditorPage();
}

describe("the processor editor window", () => {
    test.each([
        ["an id that exists edits that processor", "p1", stored, null],
        ["an id that does not exist shows only the error", "nope", null, "Processor not found: nope"],
        ["no id creates a new processor", null, null, null],
    ])("%s", async (_, id, processor, error) => {
        const p = await page();
        expect(p.loading).toBe(true);
        await p.open(id);
        expect([p.loading, p.processor, p.error]).toEqual([false, processor, error]);
    });

    test("a created processor is announced to every window before this one closes", async () => {
        const p = await page();
        await p.created(stored);
        const calls = fake.calls
            .map((c) => c.cmd)
            .filter((c) => c === "plugin:event|emit" || c === "plugin:window|close");
        expect(calls).toEqual(["plugin:event|emit", "plugin:window|close"]);
        expect(fake.callsOf("plugin:event|emit")[0].args).toEqual({
            event: "processor-updated",
            payload: { processor: stored },
        });
    });
});
