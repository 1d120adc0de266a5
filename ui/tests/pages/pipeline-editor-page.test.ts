import { beforeEach, describe, expect, test } from "vitest";
import { render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { installFakeBackend, settle, type FakeBackend } from "../fake-backend";
import PipelineEditorPage from "../../pages/pipeline-editor/+page.svelte";

let fake: FakeBackend;
beforeEach(() => {
    localStorage.clear();
    fake = installFakeBackend();
    fake.on("list_processors", []);
});

async function settled() {
    for (let i = 0; i < 10; i++) {
        await settle();
        flushSync();
    }
}

describe("the pipeline editor window's page", () => {
    test("the pipeline editor window without a tab id shows only its error and Done", async () => {
        fake.on("set_tab_order", null);
        render(PipelineEditorPage);
        await settled();
        expect(screen.getByText("No tab ID provided")).toBeTruthy();
        expect(screen.getByRole("button", { name: "Done" })).toBeTruthy();
        expect(screen.queryByText("Pipeline Steps")).toBeNull();
    });
});
