import { beforeEach, describe, expect, test } from "vitest";
import { render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { installFakeBackend, settle, type FakeBackend } from "../fake-backend";
import { CUSTOM_MODEL, storeCustomProvider } from "../custom-model";
import ProcessorEditorPage from "../../pages/processor-editor/+page.svelte";

let fake: FakeBackend;
beforeEach(() => {
    localStorage.clear();
    fake = installFakeBackend();
    fake.on("list_all_library_patterns", []);
    fake.on("check_apple_intelligence_available", {
        available: false,
        reason: "Apple Intelligence is currently disabled",
    });
    fake.on("list_processors", []);
});

async function settled() {
    for (let i = 0; i < 10; i++) {
        await settle();
        flushSync();
    }
}

describe("the processor editor window's page", () => {
    test("the processor editor window opens with a configured custom provider and shows the AI row", async () => {
        // Loading the settings writes the store the page reads: done inside an effect it never settles.
        storeCustomProvider({ ...CUSTOM_MODEL, baseUrl: "http://127.0.0.1:1/v1" });
        render(ProcessorEditorPage);
        await settled();
        expect(screen.getByRole("heading", { name: "Create Processor" })).toBeTruthy();
        expect(screen.getByText("Cloud LLM (custom)")).toBeTruthy();
        expect(fake.callsOf("check_apple_intelligence_available")).toHaveLength(1);
    });
});
