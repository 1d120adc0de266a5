import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/svelte";
import { installFakeBackend, settle, type FakeBackend } from "../../fake-backend";
import ProcessorListPanel from "$views/pipeline/ProcessorListPanel.svelte";
import type { LogProcessor } from "$stores/types";

let fake: FakeBackend;
const proc = (id: string, extra: Partial<LogProcessor> = {}): LogProcessor => ({
    id,
    name: id,
    type: "grok",
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
    ...extra,
});

beforeEach(() => {
    fake = installFakeBackend();
    fake.on("list_processors", [
        proc("builtin-json", { type: "json", isBuiltIn: true, createdAt: "2020-01-01T00:00:00Z" }),
        proc("today", { createdAt: "2026-01-02T00:00:00Z" }),
        proc("yesterday", { description: "only in the DESCRIPTION", createdAt: "2026-01-01T00:00:00Z" }),
    ]);
    fake.on("get_processor_dependents", { pipelines: [] });
    fake.on("delete_processor", null);
});
afterEach(() => vi.useRealTimers());

async function show() {
    const onSelect = vi.fn();
    render(ProcessorListPanel, { onSelect, onCreateNew: vi.fn() });
    await waitFor(() => expect(screen.getByText("3 shown")).toBeTruthy());
    return onSelect;
}

const names = () =>
    [...document.querySelectorAll("[aria-pressed] .line-clamp-2.font-medium")].map((e) => e.textContent);

describe("the processor list", () => {
    test("custom processors come first, oldest first; a search finds a description in any case", async () => {
        await show();
        expect(names()).toEqual(["yesterday", "today", "builtin-json"]);
        await fireEvent.input(screen.getByPlaceholderText("Search..."), { target: { value: "description" } });
        expect(names()).toEqual(["yesterday"]);
        expect(screen.getByText("2 custom")).toBeTruthy();
    });

    test("with only built-in shown off and no match, Clear filters brings every processor back", async () => {
        await show();
        await fireEvent.click(screen.getByLabelText("Built-in"));
        await fireEvent.input(screen.getByPlaceholderText("Search..."), { target: { value: "zzz" } });
        expect(screen.getByText("No processors found")).toBeTruthy();
        await fireEvent.click(screen.getByText("Clear filters"));
        expect(names()).toHaveLength(3);
    });

    test("a row's buttons never select it; delete takes two clicks", async () => {
        const onSelect = await show();
        const deletes = screen.getAllByTitle("Delete");
        await fireEvent.click(deletes[0]);
        await waitFor(() => expect(screen.getByTitle("Click again to confirm")).toBeTruthy());
        expect(fake.callsOf("delete_processor")).toEqual([]);
        await fireEvent.click(screen.getByTitle("Click again to confirm"));
        await waitFor(() => expect(fake.callsOf("delete_processor")).toHaveLength(1));
        expect(onSelect).not.toHaveBeenCalled();
        await waitFor(() => expect(names()).toEqual(["today", "builtin-json"]));
    });

    test("a processor that pipelines use asks first: cancel keeps it, force delete removes it", async () => {
        await show();
        fake.on("get_processor_dependents", {
            pipelines: [
                { id: "p1", name: "A", stepCount: 1, hasMultiline: false, isBuiltIn: false },
                { id: "p2", name: "B", stepCount: 1, hasMultiline: false, isBuiltIn: false },
            ],
        });
        const { deletionQuestion } = await import("$stores/deletion-question.svelte");
        await fireEvent.click(screen.getAllByTitle("Delete")[0]);
        await waitFor(() => expect(deletionQuestion.pending).not.toBeNull());
        expect(deletionQuestion.pending).toMatchObject({ itemType: "processor", itemName: "yesterday" });
        expect(deletionQuestion.pending?.dependents.map((d) => [d.type, d.item.name])).toEqual([
            ["pipeline", "A"],
            ["pipeline", "B"],
        ]);
        deletionQuestion.answer(false);
        await settle();
        expect(fake.callsOf("delete_processor")).toEqual([]);

        await fireEvent.click(screen.getAllByTitle("Delete")[0]);
        await waitFor(() => expect(deletionQuestion.pending).not.toBeNull());
        deletionQuestion.answer(true);
        await waitFor(() => expect(fake.callsOf("delete_processor")).toHaveLength(1));
    });
});
