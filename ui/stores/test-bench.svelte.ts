// The test bench of the pipeline configuration window: one shared test
// input, a run 500 ms after the last change, and the results of the item
// being edited. Pipelines and pattern tests go to the backend; JSON and
// logfmt processors are run here with the backend's rules.

import { errorText, invoke } from "./backend";
import { previewPipeline } from "./definitions";
import { nonBlankLines, testJsonProcessor, testLogfmtProcessor, type ProcessorTestResult } from "./local-parse";
import { toast } from "./toast";
import type { LogPipeline, LogProcessor, NamedPattern, PipelinePreviewEntry } from "./types";

export const RUN_DELAY_MS = 500;
export const PIPELINE_INPUTS_KEY = "pipeline-editor-test-inputs";
export const PROCESSOR_INPUTS_KEY = "processor-editor-test-inputs";
/** The saved input of a processor that is being created. */
export const NEW_PROCESSOR_SLOT = "__new__";
export const UNPARSED_LIMIT = 20;
// A run tests at most this much of the input: a pasted file of 100 000
// lines would come back from the preview as tens of megabytes.
export const MAX_TEST_LINES = 10_000;
export const MAX_TEST_CHARS = 1 << 20;

/** The part of the input a run tests, and whether the rest was left out. */
export function boundedInput(text: string): { text: string; cut: boolean } {
    let end = Math.min(text.length, MAX_TEST_CHARS);
    let lines = 0;
    for (let i = text.indexOf("\n"); i >= 0 && i < end; i = text.indexOf("\n", i + 1)) {
        if (++lines === MAX_TEST_LINES) {
            end = i;
            break;
        }
    }
    if (end === text.length) return { text, cut: false };
    // Cut at the last line break when there is one, so no line is tested half.
    const lastBreak = text.lastIndexOf("\n", end);
    return { text: text.slice(0, lastBreak > 0 ? lastBreak : end), cut: true };
}

/** What the window edits, and so what a run tests. */
export type BenchTarget =
    | { kind: "pipeline"; pipeline: LogPipeline }
    | { kind: "processor"; processor: LogProcessor | null }
    | { kind: "pack" }
    | { kind: "none" };

interface PatternAnswer {
    matched: boolean;
    parsed?: ProcessorTestResult["parsed"];
    error?: string | null;
}

// Results reach the view in slices, not one new list per answer: a run
// over 100 000 lines must not copy its growing list 100 000 times.
const PUBLISH_EVERY_MS = 100;

export class TestBench {
    testInput = $state("");
    currentPattern = $state("");
    currentType = $state<string>("grok");
    /** The grok definitions of the processor being edited (pack definitions among them). */
    currentAdditionalPatterns = $state.raw<NamedPattern[]>([]);
    patternName = $state("");
    /** The pack pattern chosen for testing, or none. */
    packPattern = $state<NamedPattern | null>(null);
    parseEachLine = $state(true);
    pipelineResults = $state.raw<PipelinePreviewEntry[]>([]);
    processorResults = $state.raw<ProcessorTestResult[]>([]);
    error = $state<string | null>(null);
    running = $state(false);
    fetching = $state(false);
    /** The last run tested only the start of the input. */
    inputCut = $state(false);

    private pipelineInputs = new Map<string, string>();
    private processorInputs = new Map<string, string>();
    private timer: ReturnType<typeof setTimeout> | null = null;
    /** Each run and each clearing takes a new number; answers of an older one are dropped. */
    private generation = 0;

    constructor(private readonly target: () => BenchTarget) {}

    setTestInput(text: string): void {
        this.testInput = text;
        this.schedule();
    }

    setParseEachLine(flag: boolean): void {
        this.parseEachLine = flag;
        this.schedule();
    }

    /** Starts the 500 ms wait again; a blank input runs nothing when it ends. */
    schedule(): void {
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = setTimeout(() => {
            this.timer = null;
            void this.runNow();
        }, RUN_DELAY_MS);
    }

    /** Drops a pending run (the window is going away). */
    cancelPending(): void {
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = null;
    }

    clearResults(): void {
        this.generation++;
        this.pipelineResults = [];
        this.processorResults = [];
        this.error = null;
        this.running = false;
        this.inputCut = false;
    }

    async runNow(): Promise<void> {
        if (this.testInput.trim() === "") return;
        const target = this.target();
        if (target.kind === "pipeline") await this.runPipeline(target.pipeline);
        else if (target.kind === "processor") await this.runProcessor(target.processor);
        else if (target.kind === "pack") await this.runPack();
    }

    private begin(): number {
        const run = ++this.generation;
        this.running = true;
        this.inputCut = false;
        this.error = null;
        this.pipelineResults = [];
        this.processorResults = [];
        return run;
    }

    private end(run: number): void {
        if (run === this.generation) this.running = false;
    }

    /** The input of the run just begun, bounded. */
    private runInput(): string {
        const { text, cut } = boundedInput(this.testInput);
        this.inputCut = cut;
        return text;
    }

    private async runPipeline(pipeline: LogPipeline): Promise<void> {
        const run = this.begin();
        const input = this.runInput();
        try {
            const { id, name, steps, multilineRule } = pipeline;
            const answer = await previewPipeline(input, { id, name, steps, multilineRule: multilineRule ?? null });
            if (run !== this.generation) return;
            this.pipelineResults = answer.entries;
            if (answer.error) this.error = answer.error;
        } catch (error) {
            if (run === this.generation) this.error = errorText(error);
        } finally {
            this.end(run);
        }
    }

    private async runProcessor(processor: LogProcessor | null): Promise<void> {
        const type = this.currentType || processor?.type || "grok";
        const pattern = this.currentPattern || processor?.pattern || "";
        const definitions =
            this.currentAdditionalPatterns.length > 0
                ? this.currentAdditionalPatterns
                : (processor?.additional_patterns ?? []);
        const additionalPatterns = type === "grok" && definitions.length > 0 ? definitions : undefined;
        const run = this.begin();
        const input = this.runInput();
        try {
            if (type === "json") this.processorResults = testJsonProcessor(input);
            else if (type === "logfmt") this.processorResults = testLogfmtProcessor(input);
            else if (type === "grok" || type === "regex") {
                if (pattern.trim() === "") {
                    this.processorResults = [{ line: "", matched: false, error: "Please enter a pattern" }];
                    return;
                }
                const texts = this.parseEachLine ? nonBlankLines(input) : [input];
                await this.testEach(run, texts, (text) => ({
                    processorType: type,
                    pattern,
                    input: text,
                    additionalPatterns,
                }));
            }
        } catch (error) {
            if (run === this.generation) this.error = errorText(error);
        } finally {
            this.end(run);
        }
    }

    private async runPack(): Promise<void> {
        const chosen = this.packPattern;
        if (!chosen) {
            this.generation++;
            this.pipelineResults = [];
            this.processorResults = [{ line: "", matched: false, error: "Select a pattern to test" }];
            return;
        }
        const run = this.begin();
        try {
            await this.testEach(run, nonBlankLines(this.runInput()), (text) => ({
                processorType: "grok",
                pattern: `%{${chosen.name}:result}`,
                input: text,
                additionalPatterns: [{ name: chosen.name, pattern: chosen.pattern }],
            }));
        } catch (error) {
            if (run === this.generation) this.error = errorText(error);
        } finally {
            this.end(run);
        }
    }

    /** One pattern test per text, each after the previous answer; stops once a newer run began. */
    private async testEach(
        run: number,
        texts: string[],
        args: (text: string) => Record<string, unknown>,
    ): Promise<void> {
        const results: ProcessorTestResult[] = [];
        let published = Date.now();
        for (const line of texts) {
            if (run !== this.generation) return;
            try {
                const answer = await invoke<PatternAnswer>("test_processor_pattern", args(line));
                results.push(
                    answer.matched
                        ? { line, matched: true, parsed: answer.parsed }
                        : { line, matched: false, error: answer.error ?? undefined },
                );
            } catch (error) {
                results.push({ line, matched: false, error: `Parse error: ${errorText(error)}` });
            }
            if (run !== this.generation) return;
            const now = Date.now();
            if (results.length < 50 || now - published >= PUBLISH_EVERY_MS) {
                this.processorResults = [...results];
                published = now;
            }
        }
        if (run === this.generation) this.processorResults = [...results];
    }

    // Remembered inputs ------------------------------------------------------

    /** Reads both maps from local storage; a broken one stops the reading there. */
    loadSavedInputs(): void {
        try {
            this.pipelineInputs = readMap(PIPELINE_INPUTS_KEY);
            this.processorInputs = readMap(PROCESSOR_INPUTS_KEY);
        } catch (error) {
            console.error("Failed to load test inputs from localStorage:", error);
        }
    }

    /** Stores the input under the item being edited; nothing while a pack is edited. */
    saveCurrentInput(): void {
        const target = this.target();
        if (target.kind === "pipeline") this.pipelineInputs.set(target.pipeline.id, this.testInput);
        else if (target.kind === "processor")
            this.processorInputs.set(target.processor?.id ?? NEW_PROCESSOR_SLOT, this.testInput);
        else return;
        try {
            localStorage.setItem(PIPELINE_INPUTS_KEY, JSON.stringify(Object.fromEntries(this.pipelineInputs)));
            localStorage.setItem(PROCESSOR_INPUTS_KEY, JSON.stringify(Object.fromEntries(this.processorInputs)));
        } catch (error) {
            console.error("Failed to save test inputs to localStorage:", error);
        }
    }

    /** Makes a pipeline's remembered input the test input (without scheduling). */
    loadPipelineInput(id: string): void {
        this.testInput = this.pipelineInputs.get(id) ?? "";
    }

    /** Makes a processor's remembered input, or that of a new processor, the test input. */
    loadProcessorInput(id: string | null): void {
        this.testInput = this.processorInputs.get(id ?? NEW_PROCESSOR_SLOT) ?? "";
    }

    // Fetch Unparsed ---------------------------------------------------------

    async fetchUnparsed(tabId: string | null): Promise<void> {
        if (!tabId) {
            toast.warning("No active tab to fetch logs from");
            return;
        }
        this.fetching = true;
        try {
            const texts = await invoke<string[]>("get_unparsed_logs", { tabId, limit: UNPARSED_LIMIT });
            if (texts.length === 0) {
                toast.info("No unparsed logs found in this tab");
                return;
            }
            this.setTestInput(texts.join("\n"));
            toast.success(`Fetched ${texts.length} unparsed log samples`);
        } catch (error) {
            toast.error(`Failed to fetch logs: ${errorText(error)}`);
        } finally {
            this.fetching = false;
        }
    }
}

function readMap(key: string): Map<string, string> {
    const text = localStorage.getItem(key);
    if (text === null) return new Map();
    const value = JSON.parse(text) as unknown;
    const map = new Map<string, string>();
    if (value && typeof value === "object" && !Array.isArray(value)) {
        for (const [id, input] of Object.entries(value)) if (typeof input === "string") map.set(id, input);
    }
    return map;
}
