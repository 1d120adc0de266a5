// The processor editor's working copy and everything it does with it: edits
// that mark unsaved changes, the save request, test runs on sample text, the
// remembered test input, fetching a tab's unparsed lines and the two AI
// assists for the pattern. The view only shows this state and forwards input.

import { errorText, invoke } from "./backend";
import { appleIntelligence } from "./apple-intelligence.svelte";
import { autoDetect } from "./auto-detect.svelte";
import { llmSettings } from "./llm-settings.svelte";
import { nonBlankLines, testJsonProcessor, testLogfmtProcessor, type ProcessorTestResult } from "./local-parse";
import { log } from "./logger";
import {
    backendDefinitionSource,
    definitionsToAdd,
    pickedName,
    referencedNames,
    type DefinitionSource,
} from "./pack-definitions";
import { processorsStore } from "./processors.svelte";
import { toast } from "./toast";
import type { JsonObject, LogProcessor, NamedPattern, ProcessorSaveRequest, ProcessorType } from "./types";

export type EditorMode = "view" | "create" | "edit";
export type AssistState = "idle" | "detecting" | "success" | "error";

export function editorMode(processor: { id?: string; isBuiltIn?: boolean } | null | undefined): EditorMode {
    if (processor?.isBuiltIn) return "view";
    if (!processor?.id) return "create";
    return "edit";
}

export const usesPattern = (type: ProcessorType) => type === "grok" || type === "regex";

/** The browser-storage key of the editor's own test input. */
export function testInputKey(processorId: string | undefined, type: ProcessorType): string {
    return processorId ? `processor-test-input:${processorId}` : `processor-test-input:new:${type}`;
}

/** Lines of a text, trimmed, without empty ones and without those already in `existing`. */
export function newSampleLines(text: string, existing: readonly string[]): string[] {
    return text
        .split("\n")
        .map((line) => line.trim())
        .filter((line) => line !== "" && !existing.includes(line));
}

interface FormatSchema {
    name?: string | null;
    description?: string | null;
    parser_type?: { type?: string; pattern?: string | null } | null;
}

function storage(): Storage | null {
    try {
        return globalThis.localStorage ?? null;
    } catch {
        return null;
    }
}

export class ProcessorEditorState {
    processor = $state.raw<LogProcessor | null>(null);

    name = $state("");
    description = $state("");
    type = $state<ProcessorType>("grok");
    pattern = $state("");
    /** Grok: the definitions of its own, among them those that picked pack names brought. */
    additionalPatterns = $state.raw<NamedPattern[]>([]);
    sampleLogs = $state.raw<string[]>([]);
    usageNotes = $state("");

    ownTestInput = $state("");
    parseEachLine = $state(true);
    results = $state.raw<ProcessorTestResult[]>([]);
    testing = $state(false);
    saving = $state(false);
    fetching = $state(false);
    unsaved = $state(false);

    assistState = $state<AssistState>("idle");
    assistError = $state<string | null>(null);
    debug = $state<{ prompt: string; response: string } | null>(null);
    showDebug = $state(false);

    mode = $derived(editorMode(this.processor));
    isBuiltIn = $derived(this.processor?.isBuiltIn === true);
    editableExisting = $derived(!!this.processor?.id && !this.isBuiltIn);
    canSave = $derived(this.name.trim() !== "" && (!usesPattern(this.type) || this.pattern.trim() !== ""));
    storageKey = $derived(testInputKey(this.processor?.id || undefined, this.type));
    assistAvailable = $derived(appleIntelligence.available || llmSettings.isConfigured);

    private lastStorageKey: string | null = null;

    constructor(private readonly definitions: DefinitionSource = backendDefinitionSource()) {}

    /** Takes a (new) processor to edit: every field from it, no unsaved changes. */
    reset(processor: LogProcessor | null | undefined): void {
        this.processor = processor ?? null;
        this.name = processor?.name ?? "";
        this.description = processor?.description ?? "";
        this.type = processor?.type ?? "grok";
        this.pattern = processor?.pattern ?? "";
        this.additionalPatterns = [...(processor?.additional_patterns ?? [])];
        this.sampleLogs = [...(processor?.sampleLogs ?? [])];
        this.usageNotes = processor?.usageNotes ?? "";
        this.results = [];
        this.unsaved = false;
    }

    setName(value: string): void {
        this.name = value;
        this.unsaved = true;
    }

    setDescription(value: string): void {
        this.description = value;
        this.unsaved = true;
    }

    setType(type: ProcessorType): void {
        this.type = type;
        if (!usesPattern(type)) this.pattern = "";
        this.results = [];
        this.unsaved = true;
    }

    setPattern(value: string): void {
        this.pattern = value;
        this.unsaved = true;
    }

    /** A pattern picked in the browser goes at the end, whatever the caret. */
    appendToPattern(text: string): void {
        this.setPattern(this.pattern ? this.pattern + text : text);
    }

    /** A name picked in the browser: appended, and its pack definitions brought in. */
    async pickFromBrowser(text: string): Promise<void> {
        this.appendToPattern(text);
        const name = pickedName(text);
        if (name) await this.includeDefinitions([name]);
    }

    /**
     * Brings the pack definitions of `names` (and those they draw on) into the
     * additional patterns, so that a pack name picked or typed compiles here.
     */
    async includeDefinitions(names: readonly string[]): Promise<void> {
        if (this.type !== "grok" || this.isBuiltIn || names.length === 0) return;
        const added = await definitionsToAdd(names, this.definitions, this.additionalPatterns);
        const fresh = added.filter((p) => !this.additionalPatterns.some((q) => q.name === p.name));
        if (fresh.length === 0) return;
        this.additionalPatterns = [...this.additionalPatterns, ...fresh];
        this.unsaved = true;
    }

    setUsageNotes(value: string): void {
        this.usageNotes = value;
        this.unsaved = true;
    }

    /** Appends the samples not yet in the list (duplicates within one batch stay). */
    addSamples(samples: string[]): void {
        const added = samples.filter((s) => !this.sampleLogs.includes(s));
        if (added.length === 0) return;
        this.sampleLogs = [...this.sampleLogs, ...added];
        this.unsaved = true;
    }

    removeSample(index: number): void {
        if (index < 0 || index >= this.sampleLogs.length) return;
        this.sampleLogs = this.sampleLogs.filter((_, i) => i !== index);
        this.unsaved = true;
    }

    /** "From Test": the test input's new lines become samples. */
    addFromTestInput(testInput: string): void {
        const lines = newSampleLines(testInput, this.sampleLogs);
        if (lines.length === 0) {
            toast.info("All lines already in examples");
            return;
        }
        this.sampleLogs = [...this.sampleLogs, ...lines];
        this.unsaved = true;
        toast.success(`Added ${lines.length} sample log${lines.length > 1 ? "s" : ""}`);
    }

    saveRequest(): ProcessorSaveRequest {
        const request: ProcessorSaveRequest =
            this.editableExisting && this.processor
                ? { id: this.processor.id, name: this.name.trim(), type: this.type }
                : { name: this.name.trim(), type: this.type };
        const description = this.description.trim();
        if (description) request.description = description;
        if (usesPattern(this.type)) request.pattern = this.pattern;
        // Sent whenever there are any: an update without them would drop those stored.
        if (this.type === "grok" && this.additionalPatterns.length > 0)
            request.additional_patterns = [...this.additionalPatterns];
        if (this.sampleLogs.length > 0) request.sampleLogs = [...this.sampleLogs];
        const notes = this.usageNotes.trim();
        if (notes) request.usageNotes = notes;
        return request;
    }

    /**
     * Saves through the processor store. Answers the saved processor when it
     * was created (the host decides what follows); an update shows its toast
     * and answers null, as does a failure, which leaves every field as it was.
     */
    async save(): Promise<{ created: LogProcessor | null; saved: boolean }> {
        if (!this.canSave || this.saving) return { created: null, saved: false };
        this.saving = true;
        try {
            // A pack name typed by hand needs its definitions as much as a picked one.
            await this.includeDefinitions(referencedNames(this.pattern));
            const existing = this.editableExisting;
            const saved = await processorsStore.save(this.saveRequest());
            if (!saved) return { created: null, saved: false };
            this.unsaved = false;
            if (existing) {
                toast.success("Processor updated");
                return { created: null, saved: true };
            }
            return { created: saved, saved: true };
        } finally {
            this.saving = false;
        }
    }

    /** One test run over `input`; grok and regex results appear one by one. */
    async runTest(input: string): Promise<void> {
        if (input.trim() === "") {
            this.results = [{ line: "", matched: false, error: "Please enter test input" }];
            return;
        }
        this.testing = true;
        this.results = [];
        try {
            if (this.type === "json") {
                this.results = testJsonProcessor(input);
            } else if (this.type === "logfmt") {
                this.results = testLogfmtProcessor(input);
            } else if (this.pattern.trim() === "") {
                this.results = [{ line: "", matched: false, error: "Please enter a pattern" }];
            } else {
                const inputs = this.parseEachLine ? nonBlankLines(input) : [input];
                const type = this.type;
                const pattern = this.pattern;
                if (type === "grok") await this.includeDefinitions(referencedNames(pattern));
                const additionalPatterns =
                    type === "grok" && this.additionalPatterns.length > 0 ? this.additionalPatterns : undefined;
                for (const line of inputs) {
                    let result: ProcessorTestResult;
                    try {
                        const answer = await invoke<{
                            matched: boolean;
                            parsed?: JsonObject | null;
                            error?: string | null;
                        }>("test_processor_pattern", { processorType: type, pattern, input: line, additionalPatterns });
                        result = { line, matched: answer.matched === true };
                        if (answer.parsed != null) result.parsed = answer.parsed;
                        if (answer.error != null) result.error = answer.error;
                    } catch (error) {
                        result = { line, matched: false, error: `Parse error: ${errorText(error)}` };
                    }
                    this.results = [...this.results, result];
                }
            }
        } finally {
            this.testing = false;
        }
    }

    /**
     * Keeps the own test input in browser storage under the current key. On a
     * key change without an initial text, a stored text for the new key is
     * taken over; either way a non-empty input is written under the key.
     */
    rememberTestInput(initialRawLog: string): void {
        const key = this.storageKey;
        if (key !== this.lastStorageKey) {
            this.lastStorageKey = key;
            if (!initialRawLog) {
                const stored = storage()?.getItem(key);
                if (stored) this.ownTestInput = stored;
            }
        }
        this.writeTestInput(this.ownTestInput);
    }

    writeTestInput(text: string): void {
        if (!text) return;
        try {
            storage()?.setItem(this.storageKey, text);
        } catch (error) {
            log.error(`[ProcessorEditor] Failed to remember the test input: ${errorText(error)}`);
        }
    }

    /** Up to 20 unparsed lines of the tab, or null when there were none or the fetch failed. */
    async fetchUnparsed(tabId: string | null | undefined): Promise<string | null> {
        if (!tabId) {
            toast.warning("No active tab to fetch logs from");
            return null;
        }
        this.fetching = true;
        log.debug(`[FetchUnparsed] Fetching unparsed logs for tab ${tabId}`);
        try {
            const samples = await autoDetect.getUnparsedLogs(tabId, 20);
            log.debug(`[FetchUnparsed] Got ${samples.length} samples`);
            if (samples.length === 0) {
                toast.info("No unparsed logs found in this tab");
                return null;
            }
            toast.success(`Fetched ${samples.length} unparsed log samples`);
            return samples.join("\n");
        } catch (error) {
            log.debug(`[FetchUnparsed] Failed: ${errorText(error)}`);
            toast.error(`Failed to fetch logs: ${errorText(error)}`);
            return null;
        } finally {
            this.fetching = false;
        }
    }

    dismissAssistError(): void {
        this.assistError = null;
        this.assistState = "idle";
    }

    private failAssist(message: string): void {
        this.assistError = message;
        this.assistState = "error";
    }

    /** "Auto-detect Pattern": a pattern for the test input from the assistant or the LLM. */
    async autoDetectPattern(testInput: string): Promise<void> {
        if (testInput.trim() === "") {
            this.failAssist("Please provide sample log input in the Test section first.");
            return;
        }
        this.assistState = "detecting";
        this.assistError = null;
        try {
            if (appleIntelligence.shouldUse) {
                const answer = await appleIntelligence.inferGrokPattern(nonBlankLines(testInput.trim()));
                if (answer?.pattern) {
                    this.setPattern(answer.pattern);
                    this.assistState = "success";
                } else {
                    this.failAssist("No pattern generated.");
                }
                return;
            }
            const key = await llmSettings.loadApiKeyForProvider(llmSettings.provider);
            if (!llmSettings.isConfigured) {
                this.failAssist("No AI configured. Enable Apple Intelligence or set up cloud LLM in Settings.");
                return;
            }
            const schema = await invoke<FormatSchema>("detect_log_format", {
                rawInput: testInput.trim(),
                parserType: this.type,
                llmConfig: llmSettings.callConfig(key),
            });
            const parser = schema?.parser_type;
            if (parser?.pattern) {
                this.setPattern(parser.pattern);
                if (schema.name && this.name.trim() === "") this.setName(schema.name);
                if (schema.description && this.description.trim() === "") this.setDescription(schema.description);
                this.assistState = "success";
            } else if (parser?.type === "json") {
                this.failAssist("Detected JSON format. Consider switching to JSON parser type.");
            } else {
                this.failAssist(`No pattern available for detected format "${parser?.type ?? ""}".`);
            }
        } catch (error) {
            this.failAssist(errorText(error));
        }
    }

    /** Whether "Refine with AI" applies: a configured LLM, a pattern, and a line that did not match. */
    canRefine = $derived(
        llmSettings.isConfigured && this.pattern.trim() !== "" && this.results.some((r) => !r.matched),
    );

    /** "Refine with AI": asks the LLM to repair the pattern for the lines that failed. */
    async refinePattern(): Promise<void> {
        this.assistState = "detecting";
        this.assistError = null;
        this.debug = null;
        const lines = (matched: boolean) =>
            this.results.filter((r) => r.matched === matched && r.line.trim() !== "").map((r) => r.line);
        const successful = lines(true);
        const failed = lines(false);
        if (failed.length === 0) {
            this.failAssist("No failed samples to refine against.");
            return;
        }
        const errors = this.results.filter((r) => !r.matched && r.error).map((r) => r.error);
        try {
            const key = await llmSettings.loadApiKeyForProvider(llmSettings.provider);
            const answer = await invoke<{ schema: FormatSchema; prompt: string; raw_response: string }>(
                "refine_pattern",
                {
                    // The backend reads these keys in camelCase, as every command argument.
                    refineParams: {
                        successfulSamples: successful,
                        failedSamples: failed,
                        failedPattern: this.pattern,
                        error: errors.length > 0 ? errors.join("; ") : "Pattern did not match",
                        parserType: this.type,
                    },
                    llmConfig: llmSettings.callConfig(key),
                },
            );
            this.debug = { prompt: answer.prompt, response: answer.raw_response };
            const refined = answer.schema?.parser_type?.pattern;
            if (refined) {
                this.setPattern(refined);
                this.assistState = "success";
                this.results = [];
            } else {
                this.failAssist("No refined pattern returned.");
            }
        } catch (error) {
            this.failAssist(errorText(error));
        }
    }
}
