import { beforeEach, describe, expect, test } from "vitest";
import { settle, freshWindowEachTest } from "../fake-backend";
import type { LogProcessor, ProcessorType } from "$stores/types";

const fake = freshWindowEachTest({ clearStorage: true });

const custom: LogProcessor = {
    id: "c1",
    name: "Custom",
    type: "grok",
    pattern: "%{WORD:w}",
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
    sampleLogs: ["one"],
};
const builtIn: LogProcessor = { ...custom, id: "00000000-0000-0000-0000-000000000001", type: "json", isBuiltIn: true };

async function editor(processor: LogProcessor | null = null) {
    const { ProcessorEditorState } = await import("$stores/processor-editor.svelte");
    const e = new ProcessorEditorState();
    e.reset(processor);
    return e;
}

async function toasts() {
    const { toast } = await import("$stores/toast");
    const seen: string[] = [];
    toast.subscribe((list) =>
        list.forEach((t) => !seen.includes(`${t.type}:${t.message}`) && seen.push(`${t.type}:${t.message}`)),
    );
    return seen;
}

describe("validation and modes", () => {
    test.each([
        ["json with a name", "json", "Parser", "", true],
        ["json without a name", "json", "  ", "", false],
        ["logfmt with a name", "logfmt", "Parser", "", true],
        ["grok with a name and a pattern", "grok", "Parser", "%{WORD:w}", true],
        ["grok without a pattern", "grok", "Parser", "   ", false],
        ["grok without a name", "grok", "", "%{WORD:w}", false],
        ["regex with a name and a pattern", "regex", "Parser", "(?<w>\\w+)", true],
        ["regex without a pattern", "regex", "Parser", "", false],
    ] as Array<[string, ProcessorType, string, string, boolean]>)(
        "%s: can save %s",
        async (_, type, name, pattern, expected) => {
            const e = await editor();
            e.setType(type);
            e.setName(name);
            if (pattern) e.setPattern(pattern);
            expect(e.canSave).toBe(expected);
        },
    );

    test.each([
        ["no processor", null, "create"],
        ["a processor without id", { ...custom, id: "" }, "create"],
        ["a custom processor", custom, "edit"],
        ["a built-in processor", builtIn, "view"],
    ])("%s opens in %s mode", async (_, processor, mode) => {
        expect((await editor(processor as LogProcessor | null)).mode).toBe(mode);
    });

    test("a new processor starts as grok with an empty pattern and no unsaved changes", async () => {
        const e = await editor();
        expect([e.type, e.pattern, e.unsaved, e.canSave]).toEqual(["grok", "", false, false]);
    });

    test("a type change clears the results (and the pattern for json and logfmt) and marks changes", async () => {
        const e = await editor(custom);
        e.results = [{ line: "x", matched: true }];
        e.setType("regex");
        expect([e.pattern, e.results, e.unsaved]).toEqual(["%{WORD:w}", [], true]);
        e.setType("logfmt");
        expect(e.pattern).toBe("");
    });

    test("a picked pattern is appended, or becomes the pattern when it is empty", async () => {
        const e = await editor();
        e.appendToPattern("%{IP:");
        e.appendToPattern("%{WORD:");
        expect(e.pattern).toBe("%{IP:%{WORD:");
    });
});

describe("pack definitions", () => {
    const WORKERS = [
        { name: "WORKER_ID", pattern: "w-%{WORKER_NUM}" },
        { name: "WORKER_NUM", pattern: "[0-9]+" },
    ];
    const notFound = (name: string) => ({
        matched: false,
        error: `grok pattern compilation failed: The given pattern definition name "${name}" could not be found in the definition map`,
    });
    beforeEach(() => {
        fake.on("list_all_library_patterns", WORKERS);
        fake.on("test_processor_pattern", (a) => {
            const name = /^%\{(\w+)\}$/.exec(String(a.pattern))?.[1];
            if (name && a.input === "")
                return WORKERS.some((w) => w.name === name)
                    ? notFound(name)
                    : { matched: false, error: "Pattern did not match" };
            return { matched: true, parsed: { w: "w-42" } };
        });
    });

    test("a pack name picked in the browser brings its definitions, which are saved and tested with the pattern", async () => {
        const e = await editor();
        e.setName("Workers");
        await e.pickFromBrowser("%{WORKER_ID:");
        e.appendToPattern("w}");
        expect(e.pattern).toBe("%{WORKER_ID:w}");
        expect(e.additionalPatterns).toEqual(WORKERS);
        expect(e.saveRequest()).toEqual({
            name: "Workers",
            type: "grok",
            pattern: "%{WORKER_ID:w}",
            additional_patterns: WORKERS,
        });
        e.ownTestInput = "w-42";
        await e.runTest("w-42");
        const testCall = fake.callsOf("test_processor_pattern").at(-1);
        expect(testCall?.args).toEqual({
            processorType: "grok",
            pattern: "%{WORKER_ID:w}",
            input: "w-42",
            additionalPatterns: WORKERS,
        });
    });

    test("a pack name typed by hand gets its definitions when saved; an update keeps the stored ones", async () => {
        fake.on("save_processor", (a) => ({ ...custom, ...(a.request as object), id: "new-id" }));
        const e = await editor();
        e.setName("Typed");
        e.setPattern("%{WORKER_ID:w}");
        await e.save();
        expect(
            (fake.callsOf("save_processor")[0].args.request as { additional_patterns: unknown }).additional_patterns,
        ).toEqual(WORKERS);

        const stored = await editor({ ...custom, additional_patterns: [{ name: "MINE", pattern: "x" }] });
        stored.setDescription("changed");
        expect(stored.saveRequest().additional_patterns).toEqual([{ name: "MINE", pattern: "x" }]);
    });

    test("a built-in name picked brings nothing and changes nothing else", async () => {
        const e = await editor(custom);
        await e.pickFromBrowser("%{IPV4:");
        await e.includeDefinitions(["JAVACLASS"]);
        expect(e.additionalPatterns).toEqual([]);
        expect(e.saveRequest().additional_patterns).toBeUndefined();
    });
});

describe("saving", () => {
    test.each([
        [
            "a new grok processor: trimmed texts, the pattern as typed, empty parts left out",
            null,
            (e: Awaited<ReturnType<typeof editor>>) => {
                e.setName("  My parser ");
                e.setDescription("   ");
                e.setPattern(" %{WORD:w} ");
            },
            { name: "My parser", type: "grok", pattern: " %{WORD:w} " },
        ],
        [
            "an existing processor: its id, samples and notes",
            custom,
            (e: Awaited<ReturnType<typeof editor>>) => {
                e.setDescription(" about ");
                e.setUsageNotes(" notes ");
            },
            {
                id: "c1",
                name: "Custom",
                description: "about",
                type: "grok",
                pattern: "%{WORD:w}",
                sampleLogs: ["one"],
                usageNotes: "notes",
            },
        ],
        [
            "a json processor sends no pattern",
            null,
            (e: Awaited<ReturnType<typeof editor>>) => {
                e.setType("json");
                e.setName("J");
            },
            { name: "J", type: "json" },
        ],
    ])("%s", async (_, processor, edit, request) => {
        const e = await editor(processor);
        edit(e);
        expect(e.saveRequest()).toEqual(request);
    });

    test("an update stays open with no unsaved changes and says so; a creation hands the processor back", async () => {
        const seen = await toasts();
        fake.on("save_processor", (a) => ({
            ...custom,
            ...(a.request as object),
            id: (a.request as { id?: string }).id ?? "new-id",
        }));
        const e = await editor(custom);
        e.setName("Renamed");
        expect(await e.save()).toEqual({ created: null, saved: true });
        expect(e.unsaved).toBe(false);
        expect(seen).toContain("success:Processor updated");

        const n = await editor();
        n.setType("json");
        n.setName("New");
        const { created } = await n.save();
        expect(created?.id).toBe("new-id");
    });

    test("a failed save changes nothing and keeps the store's error", async () => {
        fake.fail("save_processor", "Processor name cannot be empty");
        const e = await editor(custom);
        e.setName("X");
        expect(await e.save()).toEqual({ created: null, saved: false });
        expect([e.name, e.unsaved, e.saving]).toEqual(["X", true, false]);
        const { processorsStore } = await import("$stores/processors.svelte");
        expect(processorsStore.error).toBe("Processor name cannot be empty");
    });

    test("nothing is sent while it cannot save", async () => {
        const e = await editor();
        await e.save();
        expect(fake.callsOf("save_processor")).toEqual([]);
    });
});

describe("test runs", () => {
    test("a blank input asks for input; a grok run without a pattern asks for a pattern", async () => {
        const e = await editor();
        await e.runTest("  \n ");
        expect(e.results).toEqual([{ line: "", matched: false, error: "Please enter test input" }]);
        await e.runTest("a line");
        expect(e.results).toEqual([{ line: "", matched: false, error: "Please enter a pattern" }]);
    });

    test("json: two lines, one valid and one not", async () => {
        const e = await editor();
        e.setType("json");
        await e.runTest('{"a":1}\nnope');
        expect(e.results).toEqual([
            { line: '{"a":1}', matched: true, parsed: { a: 1 } },
            { line: "nope", matched: false, error: "Invalid JSON" },
        ]);
    });

    test("logfmt: two lines with the same key give one result with the second value", async () => {
        const e = await editor();
        e.setType("logfmt");
        await e.runTest("level=info\nlevel=warn");
        expect(e.results).toEqual([{ line: "level=info\nlevel=warn", matched: true, parsed: { level: "warn" } }]);
    });

    test("grok sends each non-blank line, one after another; a failing call shows on its line only", async () => {
        const e = await editor(custom);
        fake.on("test_processor_pattern", (a) => {
            if (a.input === "bad") throw "Invalid grok";
            return a.input === "good"
                ? { matched: true, parsed: { w: "good" } }
                : { matched: false, error: "Pattern did not match" };
        });
        await e.runTest("good\n\nbad\n other");
        expect(fake.callsOf("test_processor_pattern").map((c) => c.args)).toEqual([
            { processorType: "grok", pattern: "%{WORD:w}", input: "good" },
            { processorType: "grok", pattern: "%{WORD:w}", input: "bad" },
            { processorType: "grok", pattern: "%{WORD:w}", input: " other" },
        ]);
        expect(e.results).toEqual([
            { line: "good", matched: true, parsed: { w: "good" } },
            { line: "bad", matched: false, error: "Parse error: Invalid grok" },
            { line: " other", matched: false, error: "Pattern did not match" },
        ]);
        expect(e.testing).toBe(false);
    });

    test("with parse each line off, the whole text goes in one call, line breaks included", async () => {
        const e = await editor(custom);
        e.parseEachLine = false;
        fake.on("test_processor_pattern", { matched: false, error: "Pattern did not match" });
        await e.runTest("a\nb\n");
        expect(fake.callsOf("test_processor_pattern").map((c) => c.args.input)).toEqual(["a\nb\n"]);
    });

    test("results appear one by one while the run goes on", async () => {
        const e = await editor(custom);
        const answers: Array<(v: unknown) => void> = [];
        fake.on("test_processor_pattern", () => new Promise((r) => answers.push(r)));
        const run = e.runTest("a\nb");
        await settle();
        expect(e.testing).toBe(true);
        answers[0]({ matched: true, parsed: { w: "a" } });
        await settle();
        expect(e.results).toHaveLength(1);
        answers[1]({ matched: true, parsed: { w: "b" } });
        await run;
        expect(e.results).toHaveLength(2);
    });
});

describe("samples and the test input", () => {
    test("From Test adds the new lines with a count, or says all are there", async () => {
        const seen = await toasts();
        const e = await editor(custom);
        e.addFromTestInput("one\n two \n\nthree");
        expect(e.sampleLogs).toEqual(["one", "two", "three"]);
        expect(seen).toContain("success:Added 2 sample logs");
        e.unsaved = false;
        e.addFromTestInput("one\ntwo");
        expect(seen).toContain("info:All lines already in examples");
        expect(e.unsaved).toBe(false);
    });

    test("adding samples keeps those not yet listed, duplicates inside the batch included", async () => {
        const e = await editor(custom);
        e.addSamples(["one", "x", "x"]);
        expect(e.sampleLogs).toEqual(["one", "x", "x"]);
        e.unsaved = false;
        e.addSamples(["one"]);
        expect(e.unsaved).toBe(false);
    });

    test("the test input is remembered per processor, and a new one's under its type", async () => {
        const e = await editor();
        e.ownTestInput = "line a";
        e.rememberTestInput("");
        expect(localStorage.getItem("processor-test-input:new:grok")).toBe("line a");
        // Switching a new processor to regex keeps the text and stores it under the new key too.
        e.setType("regex");
        e.rememberTestInput("");
        expect(e.ownTestInput).toBe("line a");
        expect(localStorage.getItem("processor-test-input:new:regex")).toBe("line a");

        localStorage.setItem("processor-test-input:c1", "stored for c1");
        e.reset(custom);
        e.rememberTestInput("");
        expect(e.ownTestInput).toBe("stored for c1");
    });

    test("with an initial text the stored one is not read", async () => {
        localStorage.setItem("processor-test-input:c1", "stored");
        const e = await editor(custom);
        e.ownTestInput = "initial";
        e.rememberTestInput("initial");
        expect(e.ownTestInput).toBe("initial");
        expect(localStorage.getItem("processor-test-input:c1")).toBe("initial");
    });

    test.each([
        ["no tab", null, null, "warning:No active tab to fetch logs from"],
        ["no unparsed lines", "t1", [], "info:No unparsed logs found in this tab"],
        ["two lines", "t1", ["a", "b"], "success:Fetched 2 unparsed log samples"],
        ["a failing fetch", "t1", "Tab t1 not found", "error:Failed to fetch logs: Tab t1 not found"],
    ] as Array<[string, string | null, string[] | string | null, string]>)(
        "Fetch Unparsed with %s",
        async (_, tab, answer, message) => {
            const seen = await toasts();
            if (typeof answer === "string") fake.fail("get_unparsed_logs", answer);
            else fake.on("get_unparsed_logs", answer);
            const e = await editor();
            const text = await e.fetchUnparsed(tab);
            expect(text).toBe(Array.isArray(answer) && answer.length ? answer.join("\n") : null);
            expect(seen).toEqual([message]);
            expect(e.fetching).toBe(false);
        },
    );
});

describe("AI assistance", () => {
    async function configured() {
        fake.keyring.set("llm-api-key-anthropic", "sk-test");
        const e = await editor(custom);
        const { llmSettings } = await import("$stores/llm-settings.svelte");
        await llmSettings.loadApiKeyForProvider("anthropic");
        return e;
    }

    test("Auto-detect Pattern takes the pattern, keeps a filled name and marks changes", async () => {
        const e = await configured();
        fake.on("detect_log_format", {
            name: "Detected",
            description: "desc",
            parser_type: { type: "grok", pattern: "%{IP:ip} %{GREEDYDATA:msg}" },
        });
        await e.autoDetectPattern("  10.0.0.1 hello \n");
        expect(fake.callsOf("detect_log_format")[0].args).toEqual({
            rawInput: "10.0.0.1 hello",
            parserType: "grok",
            llmConfig: {
                provider: "anthropic",
                apiKey: "sk-test",
                customBaseUrl: null,
                customModel: null,
                customApiFormat: null,
            },
        });
        expect([e.pattern, e.name, e.description, e.assistState, e.unsaved]).toEqual([
            "%{IP:ip} %{GREEDYDATA:msg}",
            "Custom",
            "desc",
            "success",
            true,
        ]);
    });

    test.each([
        ["a blank input", "", null, "Please provide sample log input in the Test section first."],
        [
            "a JSON answer",
            "x",
            { parser_type: { type: "json" } },
            "Detected JSON format. Consider switching to JSON parser type.",
        ],
        [
            "a logfmt answer",
            "x",
            { parser_type: { type: "logfmt" } },
            'No pattern available for detected format "logfmt".',
        ],
        [
            "a cut-short answer",
            "x",
            "LLM returned malformed JSON (try again or use a different model)",
            "LLM returned malformed JSON (try again or use a different model)",
        ],
    ])("Auto-detect Pattern with %s leaves the pattern and shows the error", async (_, input, answer, error) => {
        const e = await configured();
        if (typeof answer === "string") fake.fail("detect_log_format", answer);
        else fake.on("detect_log_format", answer);
        await e.autoDetectPattern(input);
        expect([e.pattern, e.assistState, e.assistError]).toEqual(["%{WORD:w}", "error", error]);
        e.dismissAssistError();
        expect([e.assistState, e.assistError]).toEqual(["idle", null]);
    });

    test("without a configured provider Auto-detect Pattern says so and sends nothing", async () => {
        const e = await editor(custom);
        await e.autoDetectPattern("x");
        expect(e.assistError).toBe("No AI configured. Enable Apple Intelligence or set up cloud LLM in Settings.");
        expect(fake.callsOf("detect_log_format")).toEqual([]);
    });

    test("Refine with AI is offered only after a run with a failing line, and sends that line with the errors", async () => {
        const e = await configured();
        e.results = [
            { line: "ok", matched: true },
            { line: "ok2", matched: true },
        ];
        expect(e.canRefine).toBe(false);
        e.results = [
            { line: "ok", matched: true },
            { line: "bad", matched: false, error: "Pattern did not match" },
            { line: "  ", matched: false, error: "other" },
        ];
        expect(e.canRefine).toBe(true);
        fake.on("refine_pattern", {
            schema: { parser_type: { type: "grok", pattern: "%{NOTSPACE:w}" } },
            prompt: "the prompt",
            raw_response: "the answer",
        });
        await e.refinePattern();
        expect(fake.callsOf("refine_pattern")[0].args.refineParams).toEqual({
            successfulSamples: ["ok"],
            failedSamples: ["bad"],
            failedPattern: "%{WORD:w}",
            error: "Pattern did not match; other",
            parserType: "grok",
        });
        expect([e.pattern, e.assistState, e.results, e.debug]).toEqual([
            "%{NOTSPACE:w}",
            "success",
            [],
            { prompt: "the prompt", response: "the answer" },
        ]);
    });

    test.each([
        [
            "no refined pattern",
            { schema: { parser_type: { type: "grok" } }, prompt: "p", raw_response: "r" },
            "No refined pattern returned.",
        ],
        [
            "an answer that is not JSON",
            "Parse error: expected value at line 1 column 1",
            "Parse error: expected value at line 1 column 1",
        ],
    ])("Refine with AI with %s keeps the pattern", async (_, answer, error) => {
        const e = await configured();
        e.results = [{ line: "bad", matched: false }];
        if (typeof answer === "string") fake.fail("refine_pattern", answer);
        else fake.on("refine_pattern", answer);
        await e.refinePattern();
        expect([e.pattern, e.assistError]).toEqual(["%{WORD:w}", error]);
        expect(fake.callsOf("refine_pattern")[0].args.refineParams).toMatchObject({ error: "Pattern did not match" });
    });
});
