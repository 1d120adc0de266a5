import { beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { installFakeBackend, type FakeBackend } from "../../fake-backend";
import PipelineEditor from "$views/pipeline/PipelineEditor.svelte";
import { ProcessorsStore } from "$stores/processors.svelte";
import type { WorkingPipeline } from "$stores/pipeline-edit";
import type { LogProcessor, PipelinePreviewEntry } from "$stores/types";

let fake: FakeBackend;
let processors: ProcessorsStore;
const JSON_ID = "00000000-0000-0000-0000-000000000001";
const proc = (id: string, name: string, extra: Partial<LogProcessor> = {}): LogProcessor => ({
    id,
    name,
    type: "grok",
    pattern: "%{WORD:w}",
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
    ...extra,
});

beforeEach(async () => {
    fake = installFakeBackend();
    fake.on("list_processors", [proc(JSON_ID, "JSON", { type: "json", isBuiltIn: true }), proc("g1", "Django Logs")]);
    processors = new ProcessorsStore();
    await processors.refresh();
});

const pipeline = (steps: string[], extra: Partial<WorkingPipeline> = {}): WorkingPipeline => ({
    id: "p1",
    name: "P",
    description: "",
    steps: steps.map((processorId) => ({ processorId, stopOnSuccess: true })),
    multilineRule: null,
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
    ...extra,
});

function show(p: WorkingPipeline, extra: Record<string, unknown> = {}) {
    const onChange = vi.fn();
    const props = {
        pipeline: p,
        creating: false,
        unsaved: false,
        saving: false,
        processors,
        testInput: "",
        results: [] as PipelinePreviewEntry[],
        fetching: false,
        onChange,
        onTestInputChange: vi.fn(),
        onFetchUnparsed: vi.fn(),
        onSave: vi.fn(),
        onClose: vi.fn(),
        ...extra,
    };
    const view = render(PipelineEditor, props);
    return { onChange, view, props };
}

describe("the pipeline editor", () => {
    test("one step has no remove button and no input field; two steps both have one, and only the second an input", () => {
        show(pipeline([JSON_ID]));
        expect(screen.queryByLabelText("Remove step 1")).toBeNull();
        expect(screen.queryByText("Input from:")).toBeNull();
        document.body.innerHTML = "";
        show(pipeline([JSON_ID, "g1"]));
        expect(screen.getByLabelText("Remove step 1")).toBeTruthy();
        expect(screen.getByLabelText("Remove step 2")).toBeTruthy();
        expect(screen.getAllByText("Input from:")).toHaveLength(1);
    });

    test("the step detail shows the hint of a built-in processor and the pattern of a grok one; a deleted processor has none", () => {
        show(pipeline([JSON_ID, "g1", "gone"]));
        expect(screen.getByText("Parses JSON objects into structured fields")).toBeTruthy();
        expect(screen.getByText("(dynamic): All JSON keys become fields")).toBeTruthy();
        expect(screen.getByText("%{WORD:w}")).toBeTruthy();
        const missing = screen.getByLabelText("Processor of step 3") as HTMLSelectElement;
        expect(missing.selectedOptions[0].textContent).toBe("Processor not found");
    });

    test("a built-in pipeline is read only: no Add Step, no removal, no footer", () => {
        show(pipeline([JSON_ID, "g1"], { isBuiltIn: true }));
        expect(screen.queryByText("Add Step")).toBeNull();
        expect(screen.queryByLabelText("Remove step 1")).toBeNull();
        expect(screen.queryByText("Update Pipeline")).toBeNull();
        expect((screen.getByLabelText("Processor of step 1") as HTMLSelectElement).disabled).toBe(true);
        expect(screen.getByText("View Pipeline: P")).toBeTruthy();
    });

    test("the update button waits for a change; creating is always enabled", () => {
        show(pipeline([JSON_ID]));
        expect((screen.getByRole("button", { name: "Update Pipeline" }) as HTMLButtonElement).disabled).toBe(true);
        document.body.innerHTML = "";
        show(pipeline([JSON_ID]), { creating: true });
        expect((screen.getByRole("button", { name: "Create Pipeline" }) as HTMLButtonElement).disabled).toBe(false);
    });

    test("Custom field... keeps the input field until something is typed; the picker offers earlier steps' fields", async () => {
        const trace = (fields: Record<string, string>) => ({
            processorId: "x",
            processorName: "x",
            processorType: "json",
            matched: true,
            parsedFields: fields,
            error: null,
            durationMs: 0,
            inputFromField: null,
            input: "",
        });
        const results = [
            {
                raw: "",
                parsed: null,
                matched: true,
                matchedProcessorName: null,
                durationMs: 0,
                stepTraces: [trace({ msg: "a" })],
            },
        ];
        const p = pipeline([JSON_ID, "g1"]);
        p.steps[1].inputFromField = "msg";
        const { onChange } = show(p, { results });
        const picker = screen.getByLabelText("Input field of step 2") as HTMLSelectElement;
        expect([...picker.options].map((o) => o.textContent)).toEqual(["Raw message", "msg", "Custom field..."]);
        await fireEvent.change(picker, { target: { value: "__custom__" } });
        const free = screen.getByPlaceholderText("e.g. data.nested.field") as HTMLInputElement;
        expect(free.value).toBe("msg");
        expect(onChange).not.toHaveBeenCalled();
        await fireEvent.input(free, { target: { value: "" } });
        expect(onChange.mock.calls[0][0].steps[1].inputFromField).toBeNull();
    });

    test("dropping the first of three steps on the third moves it to the end", async () => {
        const { onChange } = show(pipeline(["a", "b", "c"]));
        const cards = document.querySelectorAll("[data-step]");
        await fireEvent.dragStart(cards[0], { dataTransfer: { setData() {}, effectAllowed: "" } });
        await fireEvent.dragOver(cards[2]);
        expect(cards[2].className).toContain("border-primary");
        await fireEvent.drop(cards[2]);
        expect(onChange.mock.calls[0][0].steps.map((s: { processorId: string }) => s.processorId)).toEqual([
            "b",
            "c",
            "a",
        ]);
    });
});
