import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";
import type { BenchTarget, TestBench } from "$stores/test-bench.svelte";
import type { LogProcessor, PipelinePreviewResponse } from "$stores/types";

let fake: FakeBackend;
let target: BenchTarget;
let bench: TestBench;

const pipeline = { id: "p1", name: "P", steps: [{ processorId: "x", stopOnSuccess: true }], multilineRule: null };
const grok: LogProcessor = {
    id: "g1",
    name: "G",
    type: "grok",
    pattern: "%{WORD:w}",
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
};
const entry = (raw: string) => ({
    raw,
    parsed: { raw },
    matched: true,
    matchedProcessorName: "P",
    durationMs: 0.1,
    stepTraces: [],
});

beforeEach(async () => {
    vi.useFakeTimers();
    localStorage.clear();
    fake = await freshWindow();
    const { TestBench } = await import("$stores/test-bench.svelte");
    target = { kind: "pipeline", pipeline };
    bench = new TestBench(() => target);
});
afterEach(() => vi.useRealTimers());

async function afterDelay(ms = 500) {
    await vi.advanceTimersByTimeAsync(ms);
    await settle();
}

describe("scheduling", () => {
    test("typing quickly sends one run 500 ms after the last keystroke", async () => {
        fake.on("preview_pipeline", (a) => ({
            entries: [entry((a.request as { rawInput: string }).rawInput)],
            totalDurationMs: 1,
            error: null,
        }));
        for (const text of ["a", "ab", "abc"]) {
            bench.setTestInput(text);
            await vi.advanceTimersByTimeAsync(300);
        }
        expect(fake.callsOf("preview_pipeline")).toHaveLength(0);
        await afterDelay(200);
        expect(fake.callsOf("preview_pipeline").map((c) => (c.args.request as { rawInput: string }).rawInput)).toEqual([
            "abc",
        ]);
        expect(bench.pipelineResults.map((r) => r.raw)).toEqual(["abc"]);
        expect(bench.running).toBe(false);
    });

    test("a blank input runs nothing and keeps the results", async () => {
        fake.on("preview_pipeline", { entries: [entry("x")], totalDurationMs: 1, error: null });
        bench.setTestInput("x");
        await afterDelay();
        bench.setTestInput("  \n ");
        await afterDelay();
        expect(fake.callsOf("preview_pipeline")).toHaveLength(1);
        expect(bench.pipelineResults).toHaveLength(1);
    });

    test("a newer run supersedes an older answer that arrives later", async () => {
        const answers: Array<(r: PipelinePreviewResponse) => void> = [];
        fake.on("preview_pipeline", () => new Promise((resolve) => answers.push(resolve)));
        bench.setTestInput("first");
        await afterDelay();
        bench.setTestInput("second");
        await afterDelay();
        expect(answers).toHaveLength(2);
        answers[1]({ entries: [entry("second")], totalDurationMs: 1, error: null });
        await settle();
        answers[0]({ entries: [entry("first")], totalDurationMs: 1, error: null });
        await settle();
        expect(bench.pipelineResults.map((r) => r.raw)).toEqual(["second"]);
        expect(bench.running).toBe(false);
    });

    test("clearing the results drops the answer of a run already under way", async () => {
        let answer: (r: PipelinePreviewResponse) => void = () => {};
        fake.on("preview_pipeline", () => new Promise((resolve) => (answer = resolve)));
        bench.setTestInput("x");
        await afterDelay();
        expect(bench.running).toBe(true);
        bench.clearResults();
        answer({ entries: [entry("x")], totalDurationMs: 1, error: null });
        await settle();
        expect(bench.pipelineResults).toEqual([]);
        expect(bench.running).toBe(false);
    });
});

describe("pipeline runs", () => {
    test.each([
        [
            "the preview's error",
            () => ({ entries: [], totalDurationMs: 0, error: "Invalid multiline rule: regex: bad" }),
            "Invalid multiline rule: regex: bad",
        ],
        [
            "a failed call",
            () => {
                throw "Processor store unavailable";
            },
            "Processor store unavailable",
        ],
    ])("%s shows as the error with no entries", async (_, answer, text) => {
        fake.on("preview_pipeline", answer);
        bench.setTestInput("line");
        await afterDelay();
        expect(bench.error).toBe(text);
        expect(bench.pipelineResults).toEqual([]);
    });

    test("the whole input goes as typed with the pipeline's four fields", async () => {
        fake.on("preview_pipeline", { entries: [], totalDurationMs: 0, error: null });
        target = { kind: "pipeline", pipeline: { ...pipeline, extra: 1 } as never };
        bench.setTestInput("  a\n\nb  ");
        await afterDelay();
        expect(fake.callsOf("preview_pipeline")[0].args).toEqual({
            request: { rawInput: "  a\n\nb  ", pipeline },
        });
    });
});

describe("processor and pack runs", () => {
    beforeEach(() => {
        fake.on("test_processor_pattern", (a) =>
            String(a.input).startsWith("ok")
                ? { matched: true, parsed: { w: a.input } }
                : { matched: false, error: "Pattern did not match" },
        );
    });

    test("grok lines are sent one after another; parse each line off sends the whole input", async () => {
        target = { kind: "processor", processor: grok };
        bench.currentType = "grok";
        bench.currentPattern = "%{WORD:w}";
        bench.setTestInput("ok1\n\nbad\nok2");
        await afterDelay();
        expect(bench.processorResults).toEqual([
            { line: "ok1", matched: true, parsed: { w: "ok1" } },
            { line: "bad", matched: false, error: "Pattern did not match" },
            { line: "ok2", matched: true, parsed: { w: "ok2" } },
        ]);
        bench.currentType = "regex";
        bench.setParseEachLine(false);
        await afterDelay();
        expect(fake.callsOf("test_processor_pattern").at(-1)?.args).toEqual({
            processorType: "regex",
            pattern: "%{WORD:w}",
            input: "ok1\n\nbad\nok2",
        });
    });

    test("a blank pattern asks for one; a failed call is a Parse error of its line", async () => {
        target = { kind: "processor", processor: null };
        bench.currentPattern = "";
        bench.setTestInput("ok");
        await afterDelay();
        expect(bench.processorResults).toEqual([{ line: "", matched: false, error: "Please enter a pattern" }]);
        bench.currentPattern = "(";
        fake.fail("test_processor_pattern", "Invalid regex: missing )");
        bench.currentType = "regex";
        bench.schedule();
        await afterDelay();
        expect(bench.processorResults).toEqual([
            { line: "ok", matched: false, error: "Parse error: Invalid regex: missing )" },
        ]);
    });

    test("JSON and logfmt processors run in the page and send nothing", async () => {
        target = { kind: "processor", processor: { ...grok, type: "json", pattern: undefined } };
        bench.currentType = "json";
        bench.setTestInput('{"a":1}\nnot json');
        await afterDelay();
        expect(bench.processorResults.map((r) => r.matched)).toEqual([true, false]);
        bench.currentType = "logfmt";
        bench.schedule();
        await afterDelay();
        expect(bench.processorResults).toHaveLength(1);
        expect(fake.callsOf()).toEqual([]);
    });

    test("a pack with no pattern chosen answers Select a pattern to test without calling the backend", async () => {
        target = { kind: "pack" };
        bench.setTestInput("ok");
        await afterDelay();
        expect(bench.processorResults).toEqual([{ line: "", matched: false, error: "Select a pattern to test" }]);
        expect(fake.callsOf()).toEqual([]);
    });

    test("a pack run tests the chosen pattern as %{NAME:result} with its definition", async () => {
        target = { kind: "pack" };
        bench.packPattern = { name: "MYWORD", pattern: "\\w+" };
        bench.setTestInput("ok line");
        await afterDelay();
        expect(fake.callsOf("test_processor_pattern")[0].args).toEqual({
            processorType: "grok",
            pattern: "%{MYWORD:result}",
            input: "ok line",
            additionalPatterns: [{ name: "MYWORD", pattern: "\\w+" }],
        });
    });

    test("a superseded pattern run stops sending its lines", async () => {
        const pending: Array<() => void> = [];
        fake.on(
            "test_processor_pattern",
            () => new Promise((resolve) => pending.push(() => resolve({ matched: true, parsed: {} }))),
        );
        target = { kind: "processor", processor: grok };
        bench.setTestInput("ok1\nok2\nok3");
        await afterDelay();
        bench.setTestInput("new");
        await afterDelay();
        pending[0]();
        await settle();
        pending[1]();
        await settle();
        // Only the first line of the old run and the one of the new run were sent.
        expect(fake.callsOf("test_processor_pattern").map((c) => c.args.input)).toEqual(["ok1", "new"]);
        expect(bench.processorResults.map((r) => r.line)).toEqual(["new"]);
    });
});

describe("a very large input", () => {
    test("a run tests at most 10 000 lines and 1 MiB, cut at a line break, and says so", async () => {
        const { boundedInput } = await import("$stores/test-bench.svelte");
        const lines = (n: number, text = "x") => Array.from({ length: n }, () => text).join("\n");
        expect(boundedInput(lines(10_000))).toEqual({ text: lines(10_000), cut: false });
        expect(boundedInput(lines(100_000))).toEqual({ text: lines(10_000), cut: true });
        const wide = lines(1000, "y".repeat(2000));
        const cut = boundedInput(wide);
        expect(cut.cut).toBe(true);
        expect(cut.text.length).toBeLessThanOrEqual(1 << 20);
        expect(cut.text.endsWith("y")).toBe(true);
        expect(boundedInput("z".repeat(3 << 20)).text).toHaveLength(1 << 20);

        fake.on("preview_pipeline", (a) => ({ entries: [], totalDurationMs: 0, error: null, sent: a }));
        bench.setTestInput(lines(20_000));
        await afterDelay();
        const sent = (fake.callsOf("preview_pipeline")[0].args.request as { rawInput: string }).rawInput;
        expect(sent.split("\n")).toHaveLength(10_000);
        expect(bench.inputCut).toBe(true);
    });
});

describe("remembered inputs", () => {
    test("inputs are kept per pipeline and for a new processor across windows", async () => {
        bench.setTestInput("pipeline text");
        bench.saveCurrentInput();
        target = { kind: "processor", processor: null };
        bench.setTestInput("new processor text");
        bench.saveCurrentInput();
        target = { kind: "pack" };
        bench.setTestInput("pack text");
        bench.saveCurrentInput();

        const { TestBench } = await import("$stores/test-bench.svelte");
        const next = new TestBench(() => ({ kind: "none" }));
        next.loadSavedInputs();
        next.loadPipelineInput("p1");
        expect(next.testInput).toBe("pipeline text");
        next.loadProcessorInput(null);
        expect(next.testInput).toBe("new processor text");
        next.loadProcessorInput("unknown");
        expect(next.testInput).toBe("");
        expect(JSON.parse(localStorage.getItem("processor-editor-test-inputs") ?? "")).toEqual({
            __new__: "new processor text",
        });
    });

    test("a broken map stops the reading there and is reported on the console", async () => {
        localStorage.setItem("pipeline-editor-test-inputs", JSON.stringify({ p1: "kept" }));
        localStorage.setItem("processor-editor-test-inputs", "{not json");
        const errors = vi.spyOn(console, "error").mockImplementation(() => {});
        bench.loadSavedInputs();
        bench.loadPipelineInput("p1");
        expect(bench.testInput).toBe("kept");
        expect(errors.mock.calls[0][0]).toBe("Failed to load test inputs from localStorage:");
    });
});

describe("Fetch Unparsed", () => {
    test.each([
        ["no tab", null, undefined, "warning", "No active tab to fetch logs from"],
        ["no lines", "t1", [], "info", "No unparsed logs found in this tab"],
        ["two lines", "t1", ["a", "b"], "success", "Fetched 2 unparsed log samples"],
        ["a failure", "t1", "boom", "error", "Failed to fetch logs: boom"],
    ])("with %s", async (_, tabId, answer, type, message) => {
        const { toast } = await import("$stores/toast");
        const shown: Array<[string, string]> = [];
        toast.subscribe((list) => list.forEach((t) => shown.push([t.type, t.message])));
        if (typeof answer === "string") fake.fail("get_unparsed_logs", answer);
        else if (answer) fake.on("get_unparsed_logs", answer);
        await bench.fetchUnparsed(tabId);
        expect(shown).toContainEqual([type, message]);
        if (Array.isArray(answer) && answer.length > 0) {
            expect(bench.testInput).toBe("a\nb");
            expect(fake.callsOf("get_unparsed_logs")[0].args).toEqual({ tabId: "t1", limit: 20 });
        }
        expect(bench.fetching).toBe(false);
    });
});
