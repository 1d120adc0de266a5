// The edits of the pipeline editor: each takes the working pipeline and
// answers a new one with one change, never touching the one it was given.

import { BUILTIN_PROCESSOR_IDS } from "./definitions";
import { generateUUID } from "./uuid";
import type {
    LogPipelineStep,
    MultilineRule,
    PatternType,
    PipelinePreviewEntry,
    PipelineSaveRequest,
    PipelineTemplate,
} from "./types";

/** The pipeline being edited: a stored template, or a new one not yet stored. */
export type WorkingPipeline = PipelineTemplate;

export const DEFAULT_START_PATTERN = "^\\d{4}-\\d{2}-\\d{2}";

export function newStep(): LogPipelineStep {
    return { processorId: BUILTIN_PROCESSOR_IDS.JSON, stopOnSuccess: true };
}

export function newMultilineRule(): MultilineRule {
    return { startPattern: DEFAULT_START_PATTERN, patternType: "grok", includeBlankLines: true, timeoutMs: 100 };
}

/** What "New" in the pipeline list starts with. */
export function newWorkingPipeline(now = new Date()): WorkingPipeline {
    const stamp = now.toISOString();
    return {
        id: generateUUID(),
        name: "New Pipeline",
        description: "",
        steps: [newStep()],
        multilineRule: null,
        isBuiltIn: false,
        createdAt: stamp,
        updatedAt: stamp,
    };
}

/** A copy of a stored pipeline that edits cannot reach back into. */
export function workingCopy(pipeline: PipelineTemplate): WorkingPipeline {
    return JSON.parse(JSON.stringify(pipeline)) as WorkingPipeline;
}

type Edit<A extends unknown[] = []> = (pipeline: WorkingPipeline, ...args: A) => WorkingPipeline;

function withSteps(pipeline: WorkingPipeline, steps: LogPipelineStep[]): WorkingPipeline {
    return { ...pipeline, steps };
}

function editStep(pipeline: WorkingPipeline, index: number, change: (step: LogPipelineStep) => LogPipelineStep) {
    return withSteps(
        pipeline,
        pipeline.steps.map((step, i) => (i === index ? change(step) : step)),
    );
}

export const setName: Edit<[string]> = (p, name) => ({ ...p, name });
export const setDescription: Edit<[string]> = (p, description) => ({ ...p, description });

/** Ticking gives the default rule, never a rule unticked before. */
export const setMultiline: Edit<[boolean]> = (p, on) => ({ ...p, multilineRule: on ? newMultilineRule() : null });

export const setStartPattern: Edit<[string]> = (p, startPattern) =>
    p.multilineRule ? { ...p, multilineRule: { ...p.multilineRule, startPattern } } : p;

/** A pattern picked in the grok browser goes at the end of the start pattern. */
export const appendStartPattern: Edit<[string]> = (p, picked) =>
    setStartPattern(p, (p.multilineRule?.startPattern ?? "") + picked);

export const setPatternType: Edit<[PatternType]> = (p, patternType) =>
    p.multilineRule ? { ...p, multilineRule: { ...p.multilineRule, patternType } } : p;

export const addStep: Edit = (p) => withSteps(p, [...p.steps, newStep()]);

export const removeStep: Edit<[number]> = (p, index) =>
    withSteps(
        p,
        p.steps.filter((_, i) => i !== index),
    );

/** Takes the step out and puts it at `to` of the shortened list. */
export const moveStep: Edit<[number, number]> = (p, from, to) => {
    const steps = [...p.steps];
    const [moved] = steps.splice(from, 1);
    if (!moved) return withSteps(p, steps);
    steps.splice(Math.min(Math.max(to, 0), steps.length), 0, moved);
    return withSteps(p, steps);
};

export const setStepProcessor: Edit<[number, string]> = (p, index, processorId) =>
    editStep(p, index, (step) => ({ ...step, processorId }));

export const toggleStopOnSuccess: Edit<[number]> = (p, index) =>
    editStep(p, index, (step) => ({ ...step, stopOnSuccess: !step.stopOnSuccess }));

/** An empty field name means the raw message. */
export const setInputField: Edit<[number, string | null]> = (p, index, field) =>
    editStep(p, index, (step) => ({ ...step, inputFromField: field ? field : null }));

export const toggleEmbed: Edit<[number]> = (p, index) =>
    editStep(p, index, (step) => ({ ...step, replaceInputField: !(step.replaceInputField ?? false) }));

export const setUsageNotes: Edit<[string]> = (p, notes) => ({ ...p, usageNotes: notes === "" ? null : notes });

/** Appends the lines that are not yet samples; the same pipeline when none is new. */
export const addSampleLogs: Edit<[string[]]> = (p, lines) => {
    const known = new Set(p.sampleLogs ?? []);
    const added = lines.filter((line) => !known.has(line));
    return added.length === 0 ? p : { ...p, sampleLogs: [...(p.sampleLogs ?? []), ...added] };
};

export const removeSampleLog: Edit<[number]> = (p, index) => ({
    ...p,
    sampleLogs: (p.sampleLogs ?? []).filter((_, i) => i !== index),
});

export interface Notice {
    kind: "success" | "info";
    text: string;
}

/**
 * "From Test": the test input as examples. With a multi-line rule the whole
 * input is one sample; without, each line is one.
 */
export function addTestInputAsSamples(
    p: WorkingPipeline,
    testInput: string,
): { pipeline: WorkingPipeline; notice: Notice | null } {
    const samples = p.sampleLogs ?? [];
    if (p.multilineRule) {
        const whole = testInput.trim();
        if (whole === "") return { pipeline: p, notice: null };
        if (samples.includes(whole))
            return { pipeline: p, notice: { kind: "info", text: "Sample log already in examples" } };
        return {
            pipeline: { ...p, sampleLogs: [...samples, whole] },
            notice: { kind: "success", text: "Added multiline sample log" },
        };
    }
    const { added, notice } = linesAsSamples(samples, testInput);
    return { pipeline: added.length > 0 ? { ...p, sampleLogs: [...samples, ...added] } : p, notice };
}

/** The trimmed lines of a test input that are not yet samples, and what to tell the user. */
export function linesAsSamples(samples: string[], testInput: string): { added: string[]; notice: Notice } {
    const known = new Set(samples);
    const added = testInput
        .split("\n")
        .map((line) => line.trim())
        .filter((line) => line !== "" && !known.has(line));
    if (added.length === 0) return { added, notice: { kind: "info", text: "All lines already in examples" } };
    return { added, notice: { kind: "success", text: sampleCountText(added.length) } };
}

export function sampleCountText(count: number): string {
    return `Added ${count} sample log${count > 1 ? "s" : ""}`;
}

/**
 * The fields a step may read: the keys that the steps before it produced
 * in the latest test results, in code-unit order; none without results.
 */
export function availableFields(results: PipelinePreviewEntry[], index: number): string[] | null {
    if (results.length === 0) return null;
    const keys = new Set<string>();
    for (const entry of results) {
        for (const trace of entry.stepTraces.slice(0, index)) {
            const fields = trace.parsedFields;
            if (fields && typeof fields === "object" && !Array.isArray(fields))
                for (const key of Object.keys(fields)) keys.add(key);
        }
    }
    return [...keys].sort((a, b) => (a < b ? -1 : a > b ? 1 : 0));
}

/** What the footer's button sends: no id while the pipeline is new; absent values left out. */
export function pipelineSaveRequest(p: WorkingPipeline, creating: boolean): PipelineSaveRequest {
    const request: PipelineSaveRequest = {
        id: creating ? null : p.id,
        name: p.name,
        steps: p.steps,
        multilineRule: p.multilineRule ?? null,
    };
    if (p.description !== undefined && p.description !== null) request.description = p.description;
    if (p.sampleLogs !== undefined) request.sampleLogs = p.sampleLogs;
    if (p.usageNotes !== undefined && p.usageNotes !== null) request.usageNotes = p.usageNotes;
    return request;
}

/** The part of a working pipeline that a tab or a preview runs. */
export function runnablePipeline(p: WorkingPipeline) {
    return { id: p.id, name: p.name, steps: p.steps, multilineRule: p.multilineRule ?? null };
}
