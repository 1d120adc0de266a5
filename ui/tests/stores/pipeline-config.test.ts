import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";
import type { PipelineConfigWindow } from "$stores/pipeline-config.svelte";
import type { GrokPatternPack, LogProcessor, PipelineTemplate } from "$stores/types";

let fake: FakeBackend;
let win: PipelineConfigWindow;
let questions: string[];
let answer: boolean;

const pipeline = (id: string, extra: Partial<PipelineTemplate> = {}): PipelineTemplate => ({
    id,
    name: `Pipeline ${id}`,
    steps: [{ processorId: "00000000-0000-0000-0000-000000000001", stopOnSuccess: true }],
    multilineRule: null,
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
    ...extra,
});
const processor: LogProcessor = {
    id: "g1",
    name: "Grok",
    type: "grok",
    pattern: "%{WORD:w}",
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
};
const pack: GrokPatternPack = {
    id: "k1",
    name: "Pack",
    category: "Custom",
    patterns: [{ name: "A", pattern: "a" }],
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
};

async function openWindow(params: { id?: string; tabId?: string } = {}) {
    const { PipelineConfigWindow } = await import("$stores/pipeline-config.svelte");
    const { TUTORIAL_STEPS } = await import("$views/pipeline/tutorial/content");
    win = new PipelineConfigWindow({
        confirm: (q) => {
            questions.push(q);
            return answer;
        },
        tutorialSteps: TUTORIAL_STEPS,
    });
    await win.start({ id: params.id ?? null, tabId: params.tabId ?? null });
    return win;
}

beforeEach(async () => {
    vi.useFakeTimers();
    localStorage.clear();
    questions = [];
    answer = false;
    fake = await freshWindow();
    fake.on("list_pipelines", [pipeline("p1"), pipeline("p2")])
        .on("list_processors", [processor])
        .on("list_grok_pattern_packs", [pack])
        .on("preview_pipeline", { entries: [], totalDurationMs: 0, error: null })
        .on("test_processor_pattern", { matched: true, parsed: {} })
        .on("plugin:window|close", null);
});
afterEach(() => vi.useRealTimers());

describe("opening the window", () => {
    test("it subscribes to the active tab before asking for it, then loads the three stores", async () => {
        await openWindow();
        const cmds = fake.calls.map((c) =>
            c.cmd === "plugin:event|listen" || c.cmd === "plugin:event|emit" ? `${c.cmd}:${c.args.event}` : c.cmd,
        );
        expect(cmds.indexOf("plugin:event|listen:active-tab-changed")).toBeLessThan(
            cmds.indexOf("plugin:event|emit:request-active-tab"),
        );
        expect(win.init).toEqual({ phase: "ready" });
        expect(win.pipelines.pipelines).toHaveLength(2);
        expect(fake.subscribedTo("processor-updated")).toBe(true);
    });

    test("an id the store holds opens that pipeline with its saved input; an unknown id shows the empty state", async () => {
        localStorage.setItem("pipeline-editor-test-inputs", JSON.stringify({ p2: "saved line" }));
        await openWindow({ id: "p2" });
        expect(win.centre).toBe("pipeline");
        expect(win.workingPipeline?.id).toBe("p2");
        expect(win.bench.testInput).toBe("saved line");
        win.stop();
        fake = await freshWindow();
        fake.on("list_pipelines", [pipeline("p1")])
            .on("list_processors", [])
            .on("list_grok_pattern_packs", []);
        await openWindow({ id: "missing" });
        expect(win.centre).toBe("empty");
    });

    test("a load that outlasts 10 seconds fails the window with the time-out's text", async () => {
        fake.on("list_processors", () => new Promise(() => {}));
        const { PipelineConfigWindow } = await import("$stores/pipeline-config.svelte");
        win = new PipelineConfigWindow({ tutorialSteps: [] });
        const started = win.start({ id: null, tabId: null });
        await vi.advanceTimersByTimeAsync(10_000);
        await started;
        expect(win.init).toEqual({ phase: "failed", message: "Initialization timeout after 10 seconds" });
        expect(fake.logLines()).toContain(
            "Failed to initialize pipeline config: Initialization timeout after 10 seconds",
        );
    });

    test("the tab of the address wins over the active tab; without one the last active tab is used", async () => {
        await openWindow({ tabId: "from-query" });
        fake.emitEvent("active-tab-changed", { tabId: "active" });
        await settle();
        expect(win.effectiveTabId).toBe("from-query");
        win.stop();
        await openWindow();
        expect(win.effectiveTabId).toBeNull();
        fake.emitEvent("active-tab-changed", { tabId: "active" });
        await settle();
        expect(win.effectiveTabId).toBe("active");
    });
});

describe("selection with unsaved changes", () => {
    type Action = (w: PipelineConfigWindow) => unknown;
    const edited: Action = (w) => {
        w.selectPipeline(w.pipelines.pipelines[0]);
        w.pipelineChanged({ ...w.workingPipeline!, name: "changed" });
    };
    test.each<[string, Action, boolean, boolean, string | null, string]>([
        [
            "another pipeline, declined",
            (w) => w.selectPipeline(w.pipelines.pipelines[1]),
            false,
            true,
            "p1",
            "pipeline",
        ],
        [
            "another pipeline, confirmed",
            (w) => w.selectPipeline(w.pipelines.pipelines[1]),
            true,
            true,
            "p2",
            "pipeline",
        ],
        ["New, declined", (w) => w.newPipeline(), false, true, "p1", "pipeline"],
        ["a processor: no question", (w) => w.selectProcessor(processor), false, false, null, "processor"],
        ["a pack: no question", (w) => w.selectPack(pack), false, false, null, "pack"],
        ["closing the editor: no question", (w) => w.closePipelineEditor(), false, false, null, "empty"],
    ])("%s", async (_, action, confirmAnswer, asked, workingId, centre) => {
        await openWindow();
        edited(win);
        answer = confirmAnswer;
        action(win);
        expect(questions).toEqual(asked ? ["You have unsaved changes. Discard them?"] : []);
        expect(win.workingPipeline?.id ?? null).toBe(workingId);
        expect(win.centre).toBe(centre);
        if (workingId === "p1") expect(win.workingPipeline?.name).toBe("changed");
    });

    test("Duplicate makes the copy first and then asks; declining keeps the editor and the copy", async () => {
        await openWindow();
        edited(win);
        fake.on("duplicate_pipeline", pipeline("p1c", { name: "Pipeline p1 (Copy)" }));
        await win.duplicatePipeline("p1");
        expect(questions).toHaveLength(1);
        expect(win.workingPipeline?.name).toBe("changed");
        expect(win.pipelines.pipelines.map((p) => p.id)).toContain("p1c");
    });

    test("a new pipeline starts unsaved with one JSON step and an empty test input", async () => {
        await openWindow();
        win.bench.setTestInput("left over");
        win.newPipeline();
        expect(win.creatingPipeline).toBe(true);
        expect(win.unsavedPipeline).toBe(true);
        expect(win.workingPipeline?.steps).toEqual([
            { processorId: "00000000-0000-0000-0000-000000000001", stopOnSuccess: true },
        ]);
        expect(win.bench.testInput).toBe("");
        expect(win.selectedPipeline).toBeNull();
    });
});

describe("the test input follows the edited item", () => {
    test("a pipeline or processor brings its own input; a pack keeps the current one", async () => {
        localStorage.setItem("pipeline-editor-test-inputs", JSON.stringify({ p1: "pipeline input" }));
        localStorage.setItem("processor-editor-test-inputs", JSON.stringify({ g1: "processor input" }));
        await openWindow();
        win.bench.setTestInput("tutorial sample");
        win.selectPack(pack);
        expect(win.bench.testInput).toBe("tutorial sample");
        win.selectPipeline(win.pipelines.pipelines[0]);
        expect(win.bench.testInput).toBe("pipeline input");
        win.bench.setTestInput("typed for p1");
        win.selectProcessor(processor);
        expect(win.bench.testInput).toBe("processor input");
        expect(win.bench.currentPattern).toBe("%{WORD:w}");
        expect(JSON.parse(localStorage.getItem("pipeline-editor-test-inputs") ?? "")).toEqual({ p1: "typed for p1" });
        win.cancelProcessor();
        expect(win.bench.testInput).toBe("");
    });

    test("Ctrl+W closes the window without a question and keeps the input", async () => {
        await openWindow();
        win.selectPipeline(win.pipelines.pipelines[0]);
        win.pipelineChanged({ ...win.workingPipeline!, name: "changed" });
        win.bench.setTestInput("keep me");
        const event = new KeyboardEvent("keydown", { key: "w", ctrlKey: true, cancelable: true });
        window.dispatchEvent(event);
        await settle();
        expect(event.defaultPrevented).toBe(true);
        expect(questions).toEqual([]);
        expect(fake.callsOf("plugin:window|close")).toHaveLength(1);
        expect(JSON.parse(localStorage.getItem("pipeline-editor-test-inputs") ?? "")).toEqual({ p1: "keep me" });
    });
});

describe("saving", () => {
    test("saving a new pipeline twice creates it, then updates the created one; each save announces it", async () => {
        await openWindow();
        const announced: unknown[] = [];
        await fake.invoke("plugin:event|listen", { event: "pipeline-updated" });
        fake.on("plugin:event|emit", (a) => {
            if (a.event === "pipeline-updated") announced.push(a.payload);
            return null;
        });
        fake.on("save_pipeline_template", (a) => {
            const r = a.request as { id: string | null; name: string };
            return pipeline(r.id ?? "backend-id", { name: r.name });
        });
        win.newPipeline();
        await win.savePipeline();
        expect(win.workingPipeline?.id).toBe("backend-id");
        expect(win.unsavedPipeline).toBe(false);
        win.pipelineChanged({ ...win.workingPipeline!, name: "second" });
        await win.savePipeline();
        const requests = fake.callsOf("save_pipeline_template").map((c) => (c.args.request as { id: unknown }).id);
        expect(requests).toEqual([null, "backend-id"]);
        expect(announced).toHaveLength(2);
        expect(win.pipelines.pipelines.filter((p) => p.id === "backend-id")).toHaveLength(1);
    });

    test("a refused save leaves the editor as it was with the error in the store", async () => {
        await openWindow();
        win.selectPipeline(win.pipelines.pipelines[0]);
        win.pipelineChanged({ ...win.workingPipeline!, name: " " });
        fake.fail("save_pipeline_template", "Pipeline name cannot be empty");
        expect(await win.savePipeline()).toBeNull();
        expect(win.unsavedPipeline).toBe(true);
        expect(win.pipelines.error).toBe("Pipeline name cannot be empty");
    });

    test("a saved processor refreshes the store, closes its editor and is announced; a saved pack stays selected", async () => {
        await openWindow();
        const emitted: string[] = [];
        fake.on("plugin:event|emit", (a) => (emitted.push(String(a.event)), null));
        win.newProcessor();
        win.processorSaved(processor);
        await settle();
        expect(win.centre).toBe("empty");
        expect(emitted).toContain("processor-updated");
        win.newPack();
        win.packSaved(pack);
        await settle();
        expect(win.centre).toBe("pack");
        expect(win.packKey).toBe("k1");
        expect(emitted).toContain("grok-pack-updated");
    });

    test("deleting the pipeline being edited closes its editor and takes its results along", async () => {
        await openWindow();
        fake.on("delete_pipeline", null);
        win.selectPipeline(win.pipelines.pipelines[0]);
        win.bench.pipelineResults = [
            { raw: "x", parsed: null, matched: true, matchedProcessorName: "JSON", durationMs: 0, stepTraces: [] },
        ];
        win.bench.error = "an earlier failure";
        expect(await win.deletePipeline("p1")).toBe(true);
        expect(win.centre).toBe("empty");
        expect([win.bench.pipelineResults, win.bench.error]).toEqual([[], null]);
    });
});

describe("centre and tutorial", () => {
    test("an open tutorial shows again when the edited item's editor closes", async () => {
        await openWindow();
        win.startTutorial();
        expect(win.centre).toBe("tutorial");
        win.selectProcessor(processor);
        expect(win.centre).toBe("processor");
        win.cancelProcessor();
        expect(win.centre).toBe("tutorial");
    });
});

describe("import", () => {
    test("a cancelled dialog sends nothing and shows nothing", async () => {
        await openWindow();
        fake.on("plugin:dialog|open", null);
        await win.importDefinitions();
        expect(fake.callsOf("cmd_read_import_file")).toEqual([]);
    });

    test("an import refreshes the three stores and shows its summary; a failure shows Import failed", async () => {
        await openWindow();
        const { toast } = await import("$stores/toast");
        const shown: string[] = [];
        toast.subscribe((list) => list.forEach((t) => shown.push(`${t.type}: ${t.message}`)));
        fake.on("plugin:dialog|open", "/tmp/x.pipeline.json")
            .on("cmd_read_import_file", "{}")
            .on("cmd_execute_import", { createdCount: 2, reusedCount: 0, skippedCount: 1 });
        const before = fake.callsOf("list_pipelines").length;
        await win.importDefinitions();
        expect(fake.callsOf("list_pipelines").length).toBe(before + 1);
        expect(shown).toContain("success: Created 2 items, Skipped 1");
        vi.spyOn(console, "error").mockImplementation(() => {});
        fake.fail("cmd_execute_import", "Invalid export file");
        await win.importDefinitions();
        expect(shown).toContain("error: Import failed: Invalid export file");
        expect(win.importing).toBe(false);
    });
});

describe("columns", () => {
    test.each([
        [100, 240],
        [350, 350],
        [5000, 500],
    ])("a width of %d is kept as %d", async (width, kept) => {
        const { clampColumn } = await import("$stores/pipeline-config.svelte");
        expect(clampColumn(width)).toBe(kept);
    });
});
