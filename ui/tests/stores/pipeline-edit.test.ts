import { describe, expect, test } from "vitest";
import * as edit from "$stores/pipeline-edit";
import type { WorkingPipeline } from "$stores/pipeline-edit";
import type { PipelinePreviewEntry } from "$stores/types";

const JSON_ID = "00000000-0000-0000-0000-000000000001";
const step = (processorId: string) => ({ processorId, stopOnSuccess: true });
const base = (): WorkingPipeline => ({
    id: "p1",
    name: "P",
    description: "",
    steps: [step("a"), step("b"), step("c")],
    multilineRule: null,
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00.000Z",
});
const ids = (p: WorkingPipeline) => p.steps.map((s) => s.processorId);

describe("pipeline edits", () => {
    test.each<[string, (p: WorkingPipeline) => WorkingPipeline, string[]]>([
        ["add appends a JSON step", (p) => edit.addStep(p), ["a", "b", "c", JSON_ID]],
        ["remove takes the step out", (p) => edit.removeStep(p, 1), ["a", "c"]],
        [
            "dropping the first of three onto the third moves it to the end",
            (p) => edit.moveStep(p, 0, 2),
            ["b", "c", "a"],
        ],
        ["dropping the last onto the first moves it to the front", (p) => edit.moveStep(p, 2, 0), ["c", "a", "b"]],
        ["dropping a step onto its own card keeps the order", (p) => edit.moveStep(p, 1, 1), ["a", "b", "c"]],
        ["choosing a processor replaces only that step's", (p) => edit.setStepProcessor(p, 2, "z"), ["a", "b", "z"]],
    ])("%s", (_, change, expected) => {
        const before = base();
        const after = change(before);
        expect(ids(after)).toEqual(expected);
        expect(after).not.toBe(before);
        expect(ids(before)).toEqual(["a", "b", "c"]);
    });

    test("a new step carries only the processor and stop on success", () => {
        expect(edit.addStep(base()).steps[3]).toEqual({ processorId: JSON_ID, stopOnSuccess: true });
    });

    test("step fields: stop is negated, an empty input field is null, embed counts absent as false", () => {
        let p = edit.toggleStopOnSuccess(base(), 0);
        expect(p.steps[0].stopOnSuccess).toBe(false);
        p = edit.setInputField(p, 1, "message");
        expect(p.steps[1]).toEqual({ processorId: "b", stopOnSuccess: true, inputFromField: "message" });
        expect(edit.setInputField(p, 1, "").steps[1].inputFromField).toBeNull();
        expect(edit.toggleEmbed(p, 1).steps[1].replaceInputField).toBe(true);
        const withLimit = { ...base(), steps: [{ ...step("a"), previewLimitBytes: 100 }] };
        expect(edit.setStepProcessor(withLimit, 0, "z").steps[0].previewLimitBytes).toBe(100);
    });

    test("unticking and ticking the multi-line rule again gives the default rule", () => {
        let p = edit.setMultiline(base(), true);
        expect(p.multilineRule).toEqual({
            startPattern: "^\\d{4}-\\d{2}-\\d{2}",
            patternType: "grok",
            includeBlankLines: true,
            timeoutMs: 100,
        });
        p = edit.setPatternType(edit.setStartPattern(p, "^ERR"), "regex");
        p = edit.appendStartPattern(p, "%{WORD:");
        expect(p.multilineRule?.startPattern).toBe("^ERR%{WORD:");
        p = edit.setMultiline(edit.setMultiline(p, false), true);
        expect(p.multilineRule?.startPattern).toBe("^\\d{4}-\\d{2}-\\d{2}");
        expect(p.multilineRule?.patternType).toBe("grok");
    });

    test("usage notes: an empty text is null; samples: only new lines are appended", () => {
        expect(edit.setUsageNotes(base(), "").usageNotes).toBeNull();
        const p = edit.addSampleLogs(base(), ["x", "y"]);
        expect(edit.addSampleLogs(p, ["y"])).toBe(p);
        expect(edit.addSampleLogs(p, ["y", "z"]).sampleLogs).toEqual(["x", "y", "z"]);
        expect(edit.removeSampleLog(p, 0).sampleLogs).toEqual(["y"]);
    });
});

describe("From Test", () => {
    test.each<[string, Partial<WorkingPipeline>, string, string[], string | null]>([
        [
            "three lines, one already a sample, adds two",
            { sampleLogs: ["b"] },
            " a \nb\n\nc",
            ["b", "a", "c"],
            "Added 2 sample logs",
        ],
        ["one new line", {}, "a", ["a"], "Added 1 sample log"],
        ["nothing new", { sampleLogs: ["a"] }, "a\n", ["a"], "All lines already in examples"],
        [
            "a multi-line rule takes the whole input",
            { multilineRule: edit.newMultilineRule() },
            " a\n  b \n",
            ["a\n  b"],
            "Added multiline sample log",
        ],
        [
            "a multi-line sample already there",
            { multilineRule: edit.newMultilineRule(), sampleLogs: ["a"] },
            "a",
            ["a"],
            "Sample log already in examples",
        ],
        ["an empty input with a rule does nothing", { multilineRule: edit.newMultilineRule() }, "  ", [], null],
    ])("%s", (_, extra, input, samples, notice) => {
        const result = edit.addTestInputAsSamples({ ...base(), ...extra }, input);
        expect(result.pipeline.sampleLogs ?? []).toEqual(samples);
        expect(result.notice?.text ?? null).toBe(notice);
    });
});

describe("fields offered to later steps", () => {
    const trace = (fields: Record<string, unknown> | null) => ({
        processorId: "x",
        processorName: "x",
        processorType: "grok",
        matched: fields !== null,
        parsedFields: fields as never,
        error: null,
        durationMs: 0,
        inputFromField: null,
        input: "",
    });
    const results = [
        { stepTraces: [trace({ message: 1, b: 2 }), trace({ late: 1 })] },
        { stepTraces: [trace({ Z: 1 }), trace(null)] },
    ] as unknown as PipelinePreviewEntry[];

    test("the keys of the earlier steps of every entry, in code-unit order; none without results", () => {
        expect(edit.availableFields(results, 1)).toEqual(["Z", "b", "message"]);
        expect(edit.availableFields(results, 2)).toEqual(["Z", "b", "late", "message"]);
        expect(edit.availableFields([], 1)).toBeNull();
    });
});

describe("the save request", () => {
    test("no id while creating, the id after; absent values are left out", () => {
        const p = base();
        expect(edit.pipelineSaveRequest(p, true)).toEqual({
            id: null,
            name: "P",
            description: "",
            steps: p.steps,
            multilineRule: null,
        });
        expect(edit.pipelineSaveRequest({ ...p, sampleLogs: ["s"], usageNotes: "n" }, false)).toMatchObject({
            id: "p1",
            sampleLogs: ["s"],
            usageNotes: "n",
        });
    });

    test("a new pipeline has unsaved defaults: one JSON step, no rule", () => {
        const p = edit.newWorkingPipeline(new Date("2026-03-01T12:00:00Z"));
        expect(p).toMatchObject({
            name: "New Pipeline",
            description: "",
            steps: [{ processorId: JSON_ID, stopOnSuccess: true }],
            multilineRule: null,
            isBuiltIn: false,
            createdAt: "2026-03-01T12:00:00.000Z",
            updatedAt: "2026-03-01T12:00:00.000Z",
        });
        expect(p.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    });
});
