import { afterEach, describe, expect, test, vi } from "vitest";
import { settle, freshWindowEachTest } from "../fake-backend";
import type { LogPipeline } from "$stores/types";

const fake = freshWindowEachTest({ clearStorage: true });
afterEach(() => vi.useRealTimers());

const JSON_ID = "00000000-0000-0000-0000-000000000001";
const LOGFMT_ID = "00000000-0000-0000-0000-000000000002";
const DOCKER_ID = "00000000-0000-0000-0001-000000000002";
const pipeline = (steps = ["a", "b", "c"]): LogPipeline => ({
    id: "pl",
    name: "P",
    steps: steps.map((processorId) => ({ processorId, stopOnSuccess: true })),
    multilineRule: null,
});
const ids = (p: LogPipeline) => p.steps.map((s) => s.processorId);

async function mod() {
    return import("$stores/tab-pipeline-editor.svelte");
}

describe("edits of the tab's pipeline", () => {
    test("switching the multi-line rule on and off gives the default rule, then null", async () => {
        const { setMultiline } = await mod();
        const on = setMultiline(pipeline(), true);
        expect(on.multilineRule).toEqual({
            startPattern: "%{TIMESTAMP_ISO8601}",
            patternType: "grok",
            includeBlankLines: false,
            timeoutMs: 100,
        });
        expect(setMultiline(on, false).multilineRule).toBeNull();
    });

    test("a rule edit replaces one field and leaves the input untouched", async () => {
        const { setMultiline, updateMultilineRule } = await mod();
        const on = setMultiline(pipeline(), true);
        const changed = updateMultilineRule(on, { timeoutMs: 250 });
        expect(changed.multilineRule).toMatchObject({ timeoutMs: 250, startPattern: "%{TIMESTAMP_ISO8601}" });
        expect(on.multilineRule?.timeoutMs).toBe(100);
    });

    test("dragging step 3 onto step 1 makes it first; dropping a step on itself changes nothing", async () => {
        const { TabPipelineEditorState } = await mod();
        const editor = new TabPipelineEditorState();
        editor.startDrag(2);
        editor.dragOver(0);
        expect([editor.dragIndex, editor.dropIndex]).toEqual([2, 0]);
        expect(ids(editor.drop(pipeline(), 0)!)).toEqual(["c", "a", "b"]);
        expect([editor.dragIndex, editor.dropIndex]).toEqual([null, null]);
        editor.startDrag(1);
        expect(editor.drop(pipeline(), 1)).toBeNull();
        editor.startDrag(0);
        editor.dragOver(2);
        editor.dragLeave(2);
        expect(editor.dropIndex).toBeNull();
        editor.endDrag();
        expect(editor.dragIndex).toBeNull();
    });

    test.each([
        [
            "add appends the JSON processor",
            (m: Awaited<ReturnType<typeof mod>>) => m.addStep(pipeline(["a"])),
            [
                ["a", true, undefined],
                [JSON_ID, true, undefined],
            ],
        ],
        [
            "remove drops that step",
            (m: Awaited<ReturnType<typeof mod>>) => m.removeStep(pipeline(), 1),
            [
                ["a", true, undefined],
                ["c", true, undefined],
            ],
        ],
        [
            "choosing a processor keeps the other fields",
            (m: Awaited<ReturnType<typeof mod>>) =>
                m.setStepProcessor(m.toggleStopOnSuccess(pipeline(["a"]), 0), 0, "z"),
            [["z", false, undefined]],
        ],
        [
            "raw log is a null input field",
            (m: Awaited<ReturnType<typeof mod>>) =>
                m.setStepInputField(m.setStepInputField(pipeline(["a", "b"]), 1, "log"), 1, null),
            [
                ["a", true, undefined],
                ["b", true, null],
            ],
        ],
        [
            "an input field",
            (m: Awaited<ReturnType<typeof mod>>) => m.setStepInputField(pipeline(["a", "b"]), 1, "content"),
            [
                ["a", true, undefined],
                ["b", true, "content"],
            ],
        ],
    ])("%s", async (_, edit, expected) => {
        const result = edit(await mod());
        expect(result.steps.map((s) => [s.processorId, s.stopOnSuccess, s.inputFromField])).toEqual(expected);
    });
});

describe("steps from a detected format", () => {
    test.each([
        [
            "a grok proposal without a saved processor: the Docker wrapper, then JSON reading log",
            { wrapper: { wrapper_type: "docker-json" }, parser_type: { type: "grok", pattern: "%{GREEDYDATA:x}" } },
            [
                { processorId: DOCKER_ID, stopOnSuccess: false },
                { processorId: JSON_ID, stopOnSuccess: true, inputFromField: "log" },
            ],
        ],
        [
            "a custom wrapper gives only the content step",
            { wrapper: { wrapper_type: "custom" }, parser_type: { type: "json" } },
            [{ processorId: JSON_ID, stopOnSuccess: true }],
        ],
        ["no wrapper, logfmt", { parser_type: { type: "logfmt" } }, [{ processorId: LOGFMT_ID, stopOnSuccess: true }]],
        [
            "wrapper none",
            { wrapper: { wrapper_type: "none" }, parser_type: { type: "regex" } },
            [{ processorId: JSON_ID, stopOnSuccess: true }],
        ],
        [
            "a saved processor for the content, behind a syslog wrapper",
            { wrapper: { wrapper_type: "syslog" }, parser_type: { type: "grok", pattern: "%{WORD:w}" } },
            [
                { processorId: "00000000-0000-0000-0001-000000000003", stopOnSuccess: false },
                { processorId: "saved-1", stopOnSuccess: true, inputFromField: "content" },
            ],
            "saved-1",
        ],
        [
            "k8s-cri reads content",
            { wrapper: { wrapper_type: "k8s-cri" }, parser_type: { type: "logfmt" } },
            [
                { processorId: "00000000-0000-0000-0001-000000000001", stopOnSuccess: false },
                { processorId: LOGFMT_ID, stopOnSuccess: true, inputFromField: "content" },
            ],
        ],
    ])("%s", async (_, schema, steps, saved?: string) => {
        const { stepsFromDetection } = await mod();
        expect(stepsFromDetection(schema, saved)).toEqual(steps);
    });
});

describe("the pipeline test and the detection", () => {
    test("a preview with an error shows it and no entries; a failed call shows its text", async () => {
        const { TabPipelineEditorState } = await mod();
        const editor = new TabPipelineEditorState();
        editor.sampleInput = "line";
        fake.on("preview_pipeline", { entries: [], totalDurationMs: 0, error: "Invalid start pattern" });
        await editor.test(pipeline());
        expect([editor.results, editor.previewError]).toEqual([[], "Invalid start pattern"]);
        fake.fail("preview_pipeline", "boom");
        await editor.test(pipeline());
        expect(editor.previewError).toBe("boom");
        expect(fake.logLines()).toContain("Pipeline test failed: boom");
        expect(fake.callsOf("preview_pipeline")[0].args).toEqual({
            request: { rawInput: "line", pipeline: pipeline() },
        });
    });

    test("nothing is tested with a blank input", async () => {
        const { TabPipelineEditorState } = await mod();
        const editor = new TabPipelineEditorState();
        editor.sampleInput = "  ";
        await editor.test(pipeline());
        expect(fake.callsOf("preview_pipeline")).toEqual([]);
    });

    test("the sample input is read once per pipeline key and every change is written, empty included", async () => {
        localStorage.setItem("pipeline-test-input:pl", "stored");
        const { TabPipelineEditorState } = await mod();
        const editor = new TabPipelineEditorState();
        editor.loadSampleInput("pl");
        expect(editor.sampleInput).toBe("stored");
        editor.setSampleInput("");
        expect(localStorage.getItem("pipeline-test-input:pl")).toBe("");
        editor.setSampleInput("typed");
        editor.loadSampleInput("pl");
        expect(editor.sampleInput).toBe("typed");
        editor.loadSampleInput(undefined);
        expect(editor.sampleInput).toBe("typed");
        editor.setSampleInput("x");
        expect(localStorage.getItem("pipeline-test-input:default")).toBe("x");
    });

    test.each([
        ["a blank input", "", true, "Please provide sample log input first."],
        ["no configured provider", "line", false, "LLM not configured. Please set up your API key in Settings."],
    ])("detection with %s only shows its error", async (_, input, configured, error) => {
        if (configured) fake.keyring.set("llm-api-key-anthropic", "k");
        const { llmSettings } = await import("$stores/llm-settings.svelte");
        await llmSettings.loadApiKeyForProvider("anthropic");
        const { TabPipelineEditorState } = await mod();
        const editor = new TabPipelineEditorState();
        editor.sampleInput = input;
        const apply = vi.fn();
        await editor.detect(pipeline(), apply);
        expect(editor.detectionError).toBe(error);
        expect(apply).not.toHaveBeenCalled();
        expect(fake.callsOf("detect_log_format")).toEqual([]);
    });

    /** The LLM settings with a key for anthropic, and a sample size. */
    async function configured(sampleSize = 20) {
        fake.keyring.set("llm-api-key-anthropic", "k");
        localStorage.setItem("llm-settings", JSON.stringify({ sampleSize }));
        const { llmSettings } = await import("$stores/llm-settings.svelte");
        llmSettings.loadFromPersistence();
        await llmSettings.loadApiKeyForProvider("anthropic");
    }

    /** A preview entry whose traces say which processors matched it. */
    const entry = (raw: string, matchedBy: Array<[string, boolean]>) => ({
        raw,
        parsed: null,
        matched: matchedBy.some(([, m]) => m),
        matchedProcessorName: null,
        durationMs: 0.1,
        stepTraces: matchedBy.map(([processorId, matched]) => ({
            processorId,
            processorName: processorId,
            processorType: "grok",
            matched,
            parsedFields: null,
            error: null,
            durationMs: 0.05,
            inputFromField: null,
            input: raw,
        })),
    });

    test("a JSON proposal gives the wrapper and JSON steps; success once every line asked about parses", async () => {
        await configured(2);
        fake.on("detect_log_format", { wrapper: { wrapper_type: "docker-json" }, parser_type: { type: "json" } });
        fake.on("preview_pipeline", (a) => ({
            entries: String((a.request as { rawInput: string }).rawInput)
                .split("\n")
                .map((line) =>
                    entry(line, [
                        [DOCKER_ID, true],
                        [JSON_ID, true],
                    ]),
                ),
            totalDurationMs: 0.2,
            error: null,
        }));
        const { TabPipelineEditorState } = await mod();
        const editor = new TabPipelineEditorState();
        editor.sampleInput = "one\n\ntwo\nthree";
        const apply = vi.fn();
        const original = { ...pipeline(), multilineRule: { startPattern: "x", patternType: "regex" as const } };
        await editor.detect(original, apply);
        expect(fake.callsOf("detect_log_format")[0].args).toEqual({
            rawInput: "one\ntwo",
            parserType: "grok",
            llmConfig: {
                provider: "anthropic",
                apiKey: "k",
                customBaseUrl: null,
                customModel: null,
                customApiFormat: null,
            },
        });
        const applied = apply.mock.calls[0][0] as LogPipeline;
        expect(ids(applied)).toEqual([DOCKER_ID, JSON_ID]);
        expect(applied.multilineRule).toEqual(original.multilineRule);
        // The lines asked about are what is tested, with the pipeline as applied.
        expect(fake.callsOf("preview_pipeline")[0].args).toEqual({
            request: { rawInput: "one\ntwo", pipeline: applied },
        });
        expect(fake.callsOf("save_processor")).toEqual([]);
        expect([editor.detectionSuccess, editor.detectionError, editor.detecting, editor.results.length]).toEqual([
            true,
            null,
            false,
            2,
        ]);
    });

    test("a grok proposal becomes a saved processor that the step uses; lines it misses are counted, not hidden", async () => {
        await configured();
        fake.on("detect_log_format", {
            name: "Worker jobs",
            description: "Job timings",
            fields: [],
            parser_type: { type: "grok", pattern: "worker-%{INT:w}" },
        });
        fake.on("save_processor", (a) => ({
            ...(a.request as object),
            id: "saved-1",
            isBuiltIn: false,
            createdAt: "2026-01-01T00:00:00Z",
        }));
        fake.on("preview_pipeline", {
            entries: [
                entry("worker-1", [["saved-1", true]]),
                entry("nope", [["saved-1", false]]),
                entry("nah", [["saved-1", false]]),
            ],
            totalDurationMs: 0.3,
            error: null,
        });
        const { TabPipelineEditorState } = await mod();
        const { processorsStore } = await import("$stores/processors.svelte");
        const editor = new TabPipelineEditorState(processorsStore);
        editor.sampleInput = "worker-1\nnope\nnah";
        const apply = vi.fn();
        await editor.detect(pipeline(), apply);
        expect(fake.callsOf("save_processor")[0].args).toEqual({
            request: {
                name: "Worker jobs",
                description: "Job timings",
                type: "grok",
                pattern: "worker-%{INT:w}",
                sampleLogs: ["worker-1", "nope", "nah"],
            },
        });
        expect(processorsStore.getProcessor("saved-1")?.name).toBe("Worker jobs");
        expect((apply.mock.calls[0][0] as LogPipeline).steps).toEqual([
            { processorId: "saved-1", stopOnSuccess: true },
        ]);
        expect(editor.detectionSuccess).toBe(false);
        expect(editor.detectionError).toBe("Format detected, but only 1 of 3 sample entries parsed.");
    });

    test("a wrapper's match alone does not count as parsed", async () => {
        await configured();
        fake.on("detect_log_format", { wrapper: { wrapper_type: "docker-json" }, parser_type: { type: "logfmt" } });
        fake.on("preview_pipeline", {
            entries: [
                entry("x", [
                    [DOCKER_ID, true],
                    [LOGFMT_ID, false],
                ]),
            ],
            totalDurationMs: 0.1,
            error: null,
        });
        const { TabPipelineEditorState } = await mod();
        const editor = new TabPipelineEditorState();
        editor.sampleInput = "x";
        await editor.detect(pipeline(), vi.fn());
        expect([editor.detectionSuccess, editor.detectionError]).toEqual([
            false,
            "Format detected, but only 0 of 1 sample entry parsed.",
        ]);
    });

    test("a proposal whose processor the store refuses changes nothing and says why", async () => {
        await configured();
        fake.on("detect_log_format", {
            name: " ",
            description: "",
            fields: [],
            parser_type: { type: "regex", pattern: "(?<a>x)" },
        });
        fake.fail("save_processor", "Processor name cannot be empty");
        const { TabPipelineEditorState } = await mod();
        const editor = new TabPipelineEditorState();
        editor.sampleInput = "x";
        const apply = vi.fn();
        await editor.detect(pipeline(), apply);
        expect(apply).not.toHaveBeenCalled();
        expect([editor.detectionSuccess, editor.detectionError]).toEqual([
            false,
            "Failed to save processor: Processor name cannot be empty",
        ]);
        expect(fake.callsOf("preview_pipeline")).toEqual([]);
    });

    test("a failed detection shows the error and changes nothing", async () => {
        fake.keyring.set("llm-api-key-anthropic", "k");
        const { llmSettings } = await import("$stores/llm-settings.svelte");
        await llmSettings.loadApiKeyForProvider("anthropic");
        fake.fail("detect_log_format", "Invalid API key");
        const { TabPipelineEditorState } = await mod();
        const editor = new TabPipelineEditorState();
        editor.sampleInput = "one";
        const apply = vi.fn();
        await editor.detect(pipeline(), apply);
        expect([editor.detectionError, editor.detectionSuccess, editor.detecting]).toEqual([
            "Invalid API key",
            false,
            false,
        ]);
        expect(apply).not.toHaveBeenCalled();
    });
});

describe("the pipeline editor window", () => {
    const tab = (extra = {}) => ({
        id: "t1",
        name: "Tab",
        createdAt: "2026-01-01T00:00:00Z",
        sources: [],
        maxLogs: 100,
        stats: { logCount: 0, memoryUsage: 0, lastActivity: "2026-01-01T00:00:00Z" },
        ...extra,
    });

    async function page(tabs: unknown[]) {
        fake.file.set("tarnwick_tabs_state", {
            tabs: tabs.map((t) => [(t as { id: string }).id, t]),
            activeTabId: null,
        });
        fake.on("list_processors", []);
        fake.on("create_tab", () => {
            throw "Tab t1 already exists";
        });
        fake.on("set_tab_order", null);
        fake.on("set_tab_pipeline", null);
        const { PipelineEditorPage } = await import("$stores/pipeline-editor-page.svelte");
        return new PipelineEditorPage();
    }

    test.each([
        ["no tab id", null, "No tab ID provided"],
        ["a tab that does not exist", "zz", "Tab not found: zz"],
    ])("%s shows only its error", async (_, tabId, error) => {
        const p = await page([tab()]);
        await p.open(tabId);
        expect([p.loading, p.error, p.pipeline]).toEqual([false, error, null]);
    });

    test("a tab without pipeline shows the default one; the first edit goes to the tab and to every window", async () => {
        const p = await page([tab()]);
        await p.open("t1");
        expect(p.pipeline?.name).toBe("Default Pipeline");
        expect(ids(p.pipeline!)).toEqual([JSON_ID]);
        const { setMultiline } = await mod();
        await p.apply(setMultiline(p.pipeline!, true));
        const sent = fake.callsOf("set_tab_pipeline").at(-1)!.args;
        expect(sent.tabId).toBe("t1");
        await settle();
        expect(fake.callsOf("plugin:event|emit").map((c) => c.args)).toEqual([
            { event: "pipeline-updated", payload: sent },
        ]);
    });

    test("a tab's own pipeline is a copy; a failing set is only logged and the edit stays", async () => {
        const own = pipeline(["a"]);
        const p = await page([tab({ pipeline: own })]);
        await p.open("t1");
        expect(p.pipeline).toEqual(own);
        fake.fail("set_tab_pipeline", "Tab t1 not found");
        const { addStep } = await mod();
        const edited = addStep(p.pipeline!);
        await p.apply(edited);
        expect(p.pipeline).toBe(edited);
        expect(fake.logLines()).toContain("[PipelineEditor] Failed to set tab pipeline: Tab t1 not found");
        expect(fake.callsOf("plugin:event|emit")).toEqual([]);
    });
});
