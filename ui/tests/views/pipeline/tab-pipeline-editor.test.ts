import { beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { installFakeBackend, settle, type FakeBackend } from "../../fake-backend";
import TabPipelineEditor from "$views/pipeline/TabPipelineEditor.svelte";
import { processorsStore } from "$stores/processors.svelte";
import type { LogPipeline, LogProcessor } from "$stores/types";

const JSON_ID = "00000000-0000-0000-0000-000000000001";
const DOCKER_ID = "00000000-0000-0000-0001-000000000002";
const builtIn = (id: string, name: string, type: LogProcessor["type"]): LogProcessor => ({
    id,
    name,
    type,
    isBuiltIn: true,
    createdAt: "2026-01-01T00:00:00Z",
});

let fake: FakeBackend;
beforeEach(async () => {
    localStorage.clear();
    fake = installFakeBackend();
    fake.on("list_processors", [builtIn(JSON_ID, "JSON", "json"), builtIn(DOCKER_ID, "Docker JSON", "json")]);
    await processorsStore.refresh();
});

const pipeline = (steps: string[], extra: Partial<LogPipeline> = {}): LogPipeline => ({
    id: "p1",
    name: "P",
    steps: steps.map((processorId, i) => ({
        processorId,
        stopOnSuccess: true,
        inputFromField: i > 0 ? "log" : "content",
    })),
    multilineRule: null,
    ...extra,
});

function show(p: LogPipeline) {
    const onPipelineChange = vi.fn();
    render(TabPipelineEditor, { pipeline: p, onPipelineChange, onOpenProcessorManager: vi.fn() });
    return onPipelineChange;
}

describe("the tab pipeline editor", () => {
    test("the first step never offers an input field, whatever it stores; later ones do; Custom is offered only when there are custom processors", () => {
        show(pipeline([DOCKER_ID, JSON_ID]));
        expect(screen.queryByLabelText("Input from field of step 1")).toBeNull();
        expect((screen.getByLabelText("Input from field of step 2") as HTMLSelectElement).value).toBe("log");
        const groups = [...screen.getByLabelText("Processor of step 1").querySelectorAll("optgroup")].map(
            (g) => g.label,
        );
        expect(groups).toEqual(["Content Parsers", "Wrappers/Envelopes"]);
    });

    test("a wrapper first shows the two-stage note and the flow from the raw log to the parsed fields", () => {
        show(pipeline([DOCKER_ID, JSON_ID]));
        const preview = screen.getByRole("region", { name: "Pipeline Preview" });
        expect(within(preview).getByText(/Two-stage parsing:/)).toBeTruthy();
        expect(within(preview).getByText('reads from "log"')).toBeTruthy();
        expect(within(preview).getByText("Docker JSON log format with log content, stream, and time")).toBeTruthy();
    });

    test("no steps: the hint and no preview", () => {
        show(pipeline([]));
        expect(screen.getByText("No steps configured. Click + to add a processor.")).toBeTruthy();
        expect(screen.queryByRole("region", { name: "Pipeline Preview" })).toBeNull();
    });

    test("switching the multi-line rule on hands on a new pipeline with the default rule", async () => {
        const onChange = show(pipeline([JSON_ID]));
        await fireEvent.click(screen.getByLabelText("Multiline Accumulator"));
        expect(onChange.mock.calls[0][0].multilineRule).toEqual({
            startPattern: "%{TIMESTAMP_ISO8601}",
            patternType: "grok",
            includeBlankLines: false,
            timeoutMs: 100,
        });
    });

    test("a preview entry of three lines is marked multiline with its line count", async () => {
        fake.on("preview_pipeline", {
            entries: [
                {
                    raw: "a\nb\nc",
                    parsed: { x: 1 },
                    matched: true,
                    matchedProcessorName: "JSON",
                    durationMs: 0.5,
                    stepTraces: [],
                },
                {
                    raw: "d",
                    parsed: null,
                    matched: false,
                    matchedProcessorName: null,
                    durationMs: 0.25,
                    stepTraces: [],
                },
            ],
            totalDurationMs: 0.75,
            error: null,
        });
        show(pipeline([JSON_ID]));
        await fireEvent.input(screen.getByPlaceholderText("Paste sample log lines here to test the pipeline..."), {
            target: { value: "a\nb\nc\nd" },
        });
        flushSync();
        await fireEvent.click(screen.getByRole("button", { name: "Test Pipeline" }));
        await settle();
        flushSync();
        const results = screen.getByRole("region", { name: "Parse Results" });
        expect(within(results).getByText("Parse Results (2 entries)")).toBeTruthy();
        expect(within(results).getByText("Total: 0.75ms")).toBeTruthy();
        expect(within(results).getByText("multiline")).toBeTruthy();
        expect(within(results).getByText(/\(3 lines\)/)).toBeTruthy();
        expect(within(results).getByText("Parsed by: JSON")).toBeTruthy();
        expect(localStorage.getItem("pipeline-test-input:p1")).toBe("a\nb\nc\nd");
    });
});
