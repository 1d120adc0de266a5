// Editing one tab's pipeline in the pipeline editor window: edits that each
// answer a new pipeline, what the preview says of the built-in steps, the
// pipeline test on sample text, and format detection by the LLM, which
// picks the wrapper and content steps.

import { errorText, invoke } from "./backend";
import { BUILTIN_PROCESSOR_IDS, previewPipeline } from "./definitions";
import { llmSettings } from "./llm-settings.svelte";
import { nonBlankLines } from "./local-parse";
import { log } from "./logger";
import { processorsStore, type ProcessorsStore } from "./processors.svelte";
import type { LogPipeline, LogPipelineStep, MultilineRule, PipelinePreviewEntry, ProcessorSaveRequest } from "./types";

export const LOGFMT_PROCESSOR_ID = "00000000-0000-0000-0000-000000000002";

/** The wrapper processor of each detected envelope and the field it hands on. */
export const WRAPPERS: Record<string, { processorId: string; contentField: string }> = {
    "k8s-cri": { processorId: "00000000-0000-0000-0001-000000000001", contentField: "content" },
    "docker-json": { processorId: "00000000-0000-0000-0001-000000000002", contentField: "log" },
    syslog: { processorId: "00000000-0000-0000-0001-000000000003", contentField: "content" },
    rfc5424: { processorId: "00000000-0000-0000-0001-000000000004", contentField: "content" },
    "timestamp-prefix": { processorId: "00000000-0000-0000-0001-000000000005", contentField: "content" },
};

/** Fields a later step can read from the earlier steps' output. */
export const INPUT_FIELDS = ["content", "log", "message", "msg", "body"] as const;

export const isWrapperId = (id: string) => id.includes("-0001-");

export interface StepDescription {
    description: string;
    extracts: string[];
    example?: { input: string; output: Array<[string, string]> };
}

/** What the preview says of the built-in steps that have a description. */
export const STEP_DESCRIPTIONS: Record<string, StepDescription> = {
    [BUILTIN_PROCESSOR_IDS.JSON]: {
        description: "Parses JSON objects into structured fields",
        extracts: ["All JSON keys become fields"],
        example: {
            input: '{"level":"info","message":"Hello"}',
            output: [
                ["level", "info"],
                ["message", "Hello"],
            ],
        },
    },
    [LOGFMT_PROCESSOR_ID]: {
        description: "Parses key=value pairs (logfmt format)",
        extracts: ["All key=value pairs become fields"],
        example: {
            input: 'level=info msg="Hello world"',
            output: [
                ["level", "info"],
                ["msg", "Hello world"],
            ],
        },
    },
    [WRAPPERS["k8s-cri"].processorId]: {
        description: "Kubernetes CRI log format with timestamp, stream, and flag",
        extracts: ["_timestamp", "_stream", "_flag", "content"],
        example: {
            input: '2024-11-30T10:15:32.567Z stdout F {"level":"info"}',
            output: [
                ["_timestamp", "2024-11-30T10:15:32.567Z"],
                ["_stream", "stdout"],
                ["_flag", "F"],
                ["content", '{"level":"info"}'],
            ],
        },
    },
    [WRAPPERS["docker-json"].processorId]: {
        description: "Docker JSON log format with log content, stream, and time",
        extracts: ["log", "stream", "time"],
        example: {
            input: '{"log":"hello\\n","stream":"stdout","time":"2024-11-30T10:15:32Z"}',
            output: [
                ["log", "hello"],
                ["stream", "stdout"],
                ["time", "2024-11-30T10:15:32Z"],
            ],
        },
    },
    [WRAPPERS.syslog.processorId]: {
        description: "BSD Syslog format with priority, timestamp, host, and message",
        extracts: ["priority", "timestamp", "hostname", "content"],
    },
    [WRAPPERS.rfc5424.processorId]: {
        description: "RFC5424 Syslog with structured data support",
        extracts: ["priority", "version", "timestamp", "hostname", "app_name", "proc_id", "msg_id", "content"],
    },
    [WRAPPERS["timestamp-prefix"].processorId]: {
        description: "Generic timestamp prefix extractor",
        extracts: ["_timestamp", "content"],
    },
};

export function defaultMultilineRule(): MultilineRule {
    return { startPattern: "%{TIMESTAMP_ISO8601}", patternType: "grok", includeBlankLines: false, timeoutMs: 100 };
}

type WithSteps = { steps: LogPipelineStep[] };

const withSteps = <P extends WithSteps>(pipeline: P, steps: LogPipelineStep[]): P => ({ ...pipeline, steps });

const editStep = <P extends WithSteps>(
    pipeline: P,
    index: number,
    change: (step: LogPipelineStep) => LogPipelineStep,
): P =>
    withSteps(
        pipeline,
        pipeline.steps.map((step, i) => (i === index ? change(step) : step)),
    );

export function setMultiline(pipeline: LogPipeline, on: boolean): LogPipeline {
    return { ...pipeline, multilineRule: on ? defaultMultilineRule() : null };
}

export function updateMultilineRule(pipeline: LogPipeline, change: Partial<MultilineRule>): LogPipeline {
    if (!pipeline.multilineRule) return pipeline;
    return { ...pipeline, multilineRule: { ...pipeline.multilineRule, ...change } };
}

export const addStep = <P extends WithSteps>(pipeline: P): P =>
    withSteps(pipeline, [...pipeline.steps, { processorId: BUILTIN_PROCESSOR_IDS.JSON, stopOnSuccess: true }]);

export const removeStep = <P extends WithSteps>(pipeline: P, index: number): P =>
    withSteps(
        pipeline,
        pipeline.steps.filter((_, i) => i !== index),
    );

/** Takes the step out and puts it at `to` of the shortened list. */
export function moveStep<P extends WithSteps>(pipeline: P, from: number, to: number): P {
    const steps = [...pipeline.steps];
    const [moved] = steps.splice(from, 1);
    if (!moved) return pipeline;
    steps.splice(Math.min(Math.max(to, 0), steps.length), 0, moved);
    return withSteps(pipeline, steps);
}

export const setStepProcessor = <P extends WithSteps>(pipeline: P, index: number, processorId: string): P =>
    editStep(pipeline, index, (step) => ({ ...step, processorId }));

export const setStepInputField = <P extends WithSteps>(pipeline: P, index: number, field: string | null): P =>
    editStep(pipeline, index, (step) => ({ ...step, inputFromField: field || null }));

export const toggleStopOnSuccess = <P extends WithSteps>(pipeline: P, index: number): P =>
    editStep(pipeline, index, (step) => ({ ...step, stopOnSuccess: !step.stopOnSuccess }));

export interface FormatSchema {
    name?: string | null;
    description?: string | null;
    parser_type?: { type?: string; pattern?: string | null } | null;
    wrapper?: { wrapper_type?: string } | null;
}

/**
 * The steps a detected format asks for: its wrapper, if any, then the content
 * step on the wrapper's content: the processor saved for a grok or regex
 * proposal, else logfmt or JSON.
 */
export function stepsFromDetection(schema: FormatSchema, contentProcessorId?: string): LogPipelineStep[] {
    const steps: LogPipelineStep[] = [];
    const wrapperType = schema.wrapper?.wrapper_type;
    const wrapper = wrapperType && wrapperType !== "none" ? WRAPPERS[wrapperType] : undefined;
    if (wrapper) steps.push({ processorId: wrapper.processorId, stopOnSuccess: false });
    const content: LogPipelineStep = {
        processorId:
            contentProcessorId ??
            (schema.parser_type?.type === "logfmt" ? LOGFMT_PROCESSOR_ID : BUILTIN_PROCESSOR_IDS.JSON),
        stopOnSuccess: true,
    };
    if (wrapper) content.inputFromField = wrapper.contentField;
    steps.push(content);
    return steps;
}

/**
 * The processor that a grok or regex proposal becomes, as the tab's own
 * detection saves one: the model's name, description and pattern, with the
 * lines it was asked about as samples. Null for the other kinds.
 */
export function detectedProcessorRequest(schema: FormatSchema, samples: string[]): ProcessorSaveRequest | null {
    const type = schema.parser_type?.type;
    if (type !== "grok" && type !== "regex") return null;
    const request: ProcessorSaveRequest = {
        name: schema.name ?? "",
        type,
        pattern: schema.parser_type?.pattern ?? "",
        sampleLogs: [...samples],
    };
    if (schema.description) request.description = schema.description;
    return request;
}

/** Whether the entry's content step (the last) parsed it; a wrapper's match alone does not count. */
function contentParsed(entry: PipelinePreviewEntry, contentProcessorId: string): boolean {
    return entry.stepTraces.some((t) => t.processorId === contentProcessorId && t.matched);
}

export function sampleInputKey(pipelineId: string | undefined): string {
    return pipelineId ? `pipeline-test-input:${pipelineId}` : "pipeline-test-input:default";
}

function storage(): Storage | null {
    try {
        return globalThis.localStorage ?? null;
    } catch {
        return null;
    }
}

export class TabPipelineEditorState {
    dragIndex = $state<number | null>(null);
    dropIndex = $state<number | null>(null);
    sampleInput = $state("");
    results = $state.raw<PipelinePreviewEntry[]>([]);
    previewError = $state<string | null>(null);
    testing = $state(false);
    detecting = $state(false);
    detectionError = $state<string | null>(null);
    detectionSuccess = $state(false);

    private currentKey: string | null = null;

    constructor(private readonly processors: ProcessorsStore = processorsStore) {}

    /** Reads the sample input of a pipeline when its key differs from the one read last. */
    loadSampleInput(pipelineId: string | undefined): void {
        const key = sampleInputKey(pipelineId);
        if (key === this.currentKey) return;
        this.currentKey = key;
        const stored = storage()?.getItem(key);
        if (stored !== null && stored !== undefined) this.sampleInput = stored;
    }

    /** Every change of the input is written under the current key, empty text included. */
    setSampleInput(text: string): void {
        this.sampleInput = text;
        if (this.currentKey === null) return;
        try {
            storage()?.setItem(this.currentKey, text);
        } catch (error) {
            log.error(`[PipelineEditor] Failed to remember the sample input: ${errorText(error)}`);
        }
    }

    startDrag(index: number): void {
        this.dragIndex = index;
    }

    dragOver(index: number): void {
        if (this.dragIndex !== null) this.dropIndex = index;
    }

    dragLeave(index: number): void {
        if (this.dropIndex === index) this.dropIndex = null;
    }

    /** The pipeline after dropping on `index`, or null when nothing moves. */
    drop(pipeline: LogPipeline, index: number): LogPipeline | null {
        const from = this.dragIndex;
        this.endDrag();
        if (from === null || from === index) return null;
        return moveStep(pipeline, from, index);
    }

    endDrag(): void {
        this.dragIndex = null;
        this.dropIndex = null;
    }

    async test(pipeline: LogPipeline | null): Promise<void> {
        if (!pipeline || this.sampleInput.trim() === "") return;
        this.testing = true;
        this.results = [];
        this.previewError = null;
        try {
            const answer = await previewPipeline(this.sampleInput, pipeline);
            if (answer.error) this.previewError = answer.error;
            else this.results = answer.entries;
        } catch (error) {
            log.error(`Pipeline test failed: ${errorText(error)}`);
            this.previewError = errorText(error);
        } finally {
            this.testing = false;
        }
    }

    /**
     * "Auto-detect Format": the LLM names the format of the sample lines; the
     * pipeline's steps become the wrapper and content steps it asks for (a
     * grok or regex proposal saved as a processor of its own). Success is
     * claimed only when every line asked about then parses; otherwise the
     * message says how many did.
     */
    async detect(pipeline: LogPipeline, apply: (pipeline: LogPipeline) => void): Promise<void> {
        if (this.sampleInput.trim() === "" || !llmSettings.isConfigured) {
            this.detectionError =
                this.sampleInput.trim() === ""
                    ? "Please provide sample log input first."
                    : "LLM not configured. Please set up your API key in Settings.";
            return;
        }
        this.detecting = true;
        this.detectionError = null;
        this.detectionSuccess = false;
        try {
            const lines = nonBlankLines(this.sampleInput).slice(0, llmSettings.sampleSize);
            if (lines.length === 0) {
                this.detectionError = "Need at least one log line to analyze.";
                return;
            }
            const key = await llmSettings.loadApiKeyForProvider(llmSettings.provider);
            const schema =
                (await invoke<FormatSchema | null>("detect_log_format", {
                    rawInput: lines.join("\n"),
                    parserType: "grok",
                    llmConfig: llmSettings.callConfig(key),
                })) ?? {};
            let contentId: string | undefined;
            const request = detectedProcessorRequest(schema, lines);
            if (request) {
                const saved = await this.processors.save(request);
                if (!saved) {
                    this.detectionError = `Failed to save processor: ${this.processors.error ?? "unknown error"}`;
                    return;
                }
                contentId = saved.id;
            }
            const steps = stepsFromDetection(schema, contentId);
            const changed = { ...pipeline, steps };
            apply(changed);
            await this.judge(changed, lines, steps[steps.length - 1].processorId);
        } catch (error) {
            this.detectionError = errorText(error);
        } finally {
            this.detecting = false;
        }
    }

    /** Tests the detected pipeline on the lines the model was asked about and says how it went. */
    private async judge(pipeline: LogPipeline, lines: string[], contentProcessorId: string): Promise<void> {
        this.testing = true;
        this.results = [];
        this.previewError = null;
        try {
            const answer = await previewPipeline(lines.join("\n"), pipeline);
            if (answer.error) {
                this.previewError = answer.error;
                this.detectionError = `Format detected, but the pipeline could not be tested: ${answer.error}`;
                return;
            }
            this.results = answer.entries;
            const total = answer.entries.length;
            const parsed = answer.entries.filter((e) => contentParsed(e, contentProcessorId)).length;
            if (total > 0 && parsed === total) this.detectionSuccess = true;
            else
                this.detectionError = `Format detected, but only ${parsed} of ${total} sample ${total === 1 ? "entry" : "entries"} parsed.`;
        } catch (error) {
            log.error(`Pipeline test failed: ${errorText(error)}`);
            this.previewError = errorText(error);
            this.detectionError = `Format detected, but the pipeline could not be tested: ${errorText(error)}`;
        } finally {
            this.testing = false;
        }
    }
}
