// The pipeline configuration window: which item the centre edits, the
// rules for selecting and creating pipelines, processors and pattern packs,
// the shared test bench, the tutorial, imports, the column widths, and the
// window's start-up and the subscriptions undone when it goes away.

import { appleIntelligence } from "./apple-intelligence.svelte";
import { emit, errorText, listen, plugin } from "./backend";
import { importFromFile, importSummary } from "./definition-files";
import { grokPacksStore, type GrokPacksStore } from "./grok-packs.svelte";
import { ListenerManager } from "./listener-manager";
import { llmSettings } from "./llm-settings.svelte";
import { log } from "./logger";
import {
    newWorkingPipeline,
    pipelineSaveRequest,
    runnablePipeline,
    workingCopy,
    type WorkingPipeline,
} from "./pipeline-edit";
import { pipelinesStore, type PipelinesStore } from "./pipelines.svelte";
import { processorsStore, type ProcessorsStore } from "./processors.svelte";
import { matchesEvent } from "./shortcuts.svelte";
import { TestBench, type BenchTarget } from "./test-bench.svelte";
import { toast } from "./toast";
import { TutorialStore, type TutorialStep } from "./tutorial.svelte";
import type { GrokPatternPack, LogProcessor, NamedPattern, PipelineTemplate } from "./types";

export type SidebarTab = "pipelines" | "processors" | "patterns";
export type CentreView = "pack" | "processor" | "pipeline" | "tutorial" | "empty";

export const DISCARD_QUESTION = "You have unsaved changes. Discard them?";
export const INIT_TIMEOUT_MS = 10_000;
export const COLUMN_MIN = 240;
export const COLUMN_MAX = 500;
const CLOSE_KEYS = { key: "w", modifiers: { meta: true } };

/** The LLM settings and the key of the chosen provider, for the processor editor's assistant. */
async function loadLlmSettings(): Promise<void> {
    llmSettings.loadFromPersistence();
    await llmSettings.loadApiKeyForProvider(llmSettings.provider);
}

export function clampColumn(width: number): number {
    return Math.min(COLUMN_MAX, Math.max(COLUMN_MIN, width));
}

export interface WindowDeps {
    pipelines: PipelinesStore;
    processors: ProcessorsStore;
    packs: GrokPacksStore;
    /** The web view's own yes/no question. */
    confirm: (question: string) => boolean;
    tutorialSteps: readonly TutorialStep[];
}

export type InitState = { phase: "loading" } | { phase: "ready" } | { phase: "failed"; message: string };

export class PipelineConfigWindow {
    sidebarTab = $state<SidebarTab>("pipelines");
    selectedPipeline = $state.raw<PipelineTemplate | null>(null);
    workingPipeline = $state.raw<WorkingPipeline | null>(null);
    creatingPipeline = $state(false);
    unsavedPipeline = $state(false);
    selectedProcessor = $state.raw<LogProcessor | null>(null);
    creatingProcessor = $state(false);
    selectedPack = $state.raw<GrokPatternPack | null>(null);
    creatingPack = $state(false);
    tutorialOpen = $state(false);
    importing = $state(false);
    savingPipeline = $state(false);
    sidebarWidth = $state(340);
    resultsWidth = $state(320);
    init = $state<InitState>({ phase: "loading" });

    /** The "tabId" of the page's address, and that of the last "active-tab-changed". */
    queryTabId = $state<string | null>(null);
    lastActiveTabId = $state<string | null>(null);
    effectiveTabId = $derived(this.queryTabId ?? this.lastActiveTabId);

    readonly bench: TestBench;
    readonly tutorial: TutorialStore;
    readonly listeners = new ListenerManager();
    readonly pipelines: PipelinesStore;
    readonly processors: ProcessorsStore;
    readonly packs: GrokPacksStore;
    private readonly confirm: (question: string) => boolean;

    constructor(deps: Partial<WindowDeps> & { tutorialSteps: readonly TutorialStep[] }) {
        this.pipelines = deps.pipelines ?? pipelinesStore;
        this.processors = deps.processors ?? processorsStore;
        this.packs = deps.packs ?? grokPacksStore;
        this.confirm = deps.confirm ?? ((question) => window.confirm(question));
        this.bench = new TestBench(() => this.benchTarget());
        this.tutorial = new TutorialStore(deps.tutorialSteps);
    }

    centre: CentreView = $derived(
        this.selectedPack || this.creatingPack
            ? "pack"
            : this.selectedProcessor || this.creatingProcessor
              ? "processor"
              : this.workingPipeline
                ? "pipeline"
                : this.tutorialOpen
                  ? "tutorial"
                  : "empty",
    );

    /** Editors are built anew when this changes; an item being created is "new". */
    processorKey = $derived(this.creatingProcessor ? "new" : (this.selectedProcessor?.id ?? ""));
    packKey = $derived(this.creatingPack ? "new" : (this.selectedPack?.id ?? ""));

    /** The id the pipeline list highlights. */
    highlightedPipelineId = $derived(this.selectedPipeline?.id ?? this.workingPipeline?.id ?? null);

    private benchTarget(): BenchTarget {
        if (this.workingPipeline) return { kind: "pipeline", pipeline: runnablePipeline(this.workingPipeline) };
        if (this.selectedProcessor || this.creatingProcessor)
            return { kind: "processor", processor: this.selectedProcessor };
        if (this.selectedPack || this.creatingPack) return { kind: "pack" };
        return { kind: "none" };
    }

    // Start-up -------------------------------------------------------------

    /** The page's start: the active-tab handshake, then the stores, raced with 10 seconds. */
    async start(params: { id: string | null; tabId: string | null }): Promise<void> {
        this.queryTabId = params.tabId;
        await this.listeners.addAsync(listen("active-tab-changed", ({ payload }) => this.onActiveTab(payload?.tabId)));
        emit("request-active-tab", null).catch((error) =>
            log.debug(`[PipelineConfig] Failed to ask for the active tab: ${errorText(error)}`),
        );
        let timer: ReturnType<typeof setTimeout> | undefined;
        const timeout = new Promise<never>((_, reject) => {
            timer = setTimeout(() => reject(new Error("Initialization timeout after 10 seconds")), INIT_TIMEOUT_MS);
        });
        try {
            await Promise.race([
                Promise.all([
                    this.pipelines.refresh(),
                    this.processors.refresh(),
                    this.packs.refresh(),
                    appleIntelligence.checkAvailability(),
                    loadLlmSettings(),
                ]),
                timeout,
            ]);
            this.init = { phase: "ready" };
        } catch (error) {
            const message = errorText(error);
            log.error(`Failed to initialize pipeline config: ${message}`);
            this.init = { phase: "failed", message };
            return;
        } finally {
            clearTimeout(timer);
        }
        this.showWindow(params.id);
    }

    private showWindow(id: string | null): void {
        this.bench.loadSavedInputs();
        const onKey = (event: KeyboardEvent) => this.onKeydown(event);
        window.addEventListener("keydown", onKey);
        this.listeners.add(() => window.removeEventListener("keydown", onKey));
        void this.listeners.addAsync(listen("processor-updated", () => void this.processors.refresh()));
        const pipeline = id ? this.pipelines.getPipeline(id) : undefined;
        if (pipeline) this.selectPipeline(pipeline);
    }

    /** The page goes away: the input typed so far is kept. */
    stop(): void {
        this.bench.saveCurrentInput();
        this.bench.cancelPending();
        this.listeners.cleanup();
    }

    onActiveTab(tabId: string | undefined): void {
        if (typeof tabId === "string" && tabId !== "") this.lastActiveTabId = tabId;
    }

    onKeydown(event: KeyboardEvent): void {
        if (!matchesEvent(event, CLOSE_KEYS)) return;
        event.preventDefault();
        event.stopPropagation();
        this.closeWindow();
    }

    closeWindow(): void {
        this.bench.saveCurrentInput();
        plugin("window", "close").catch((error) =>
            log.error(`[PipelineConfig] Failed to close the window: ${errorText(error)}`),
        );
    }

    // Pipelines ------------------------------------------------------------

    private mayDiscard(): boolean {
        return !this.unsavedPipeline || this.confirm(DISCARD_QUESTION);
    }

    private clearProcessorAndPack(): void {
        this.selectedProcessor = null;
        this.creatingProcessor = false;
        this.selectedPack = null;
        this.creatingPack = false;
    }

    private dropPipeline(): void {
        this.workingPipeline = null;
        this.selectedPipeline = null;
        this.creatingPipeline = false;
        this.unsavedPipeline = false;
    }

    /** False when the user kept the unsaved changes. */
    selectPipeline(pipeline: PipelineTemplate): boolean {
        if (!this.mayDiscard()) return false;
        this.bench.saveCurrentInput();
        this.selectedPipeline = pipeline;
        this.workingPipeline = workingCopy(pipeline);
        this.creatingPipeline = false;
        this.unsavedPipeline = false;
        this.clearProcessorAndPack();
        this.bench.loadPipelineInput(pipeline.id);
        this.bench.clearResults();
        if (this.bench.testInput.trim() !== "") this.bench.schedule();
        return true;
    }

    newPipeline(): boolean {
        if (!this.mayDiscard()) return false;
        this.bench.saveCurrentInput();
        const pipeline = newWorkingPipeline();
        this.selectedPipeline = null;
        this.workingPipeline = pipeline;
        this.creatingPipeline = true;
        this.unsavedPipeline = true;
        this.clearProcessorAndPack();
        this.bench.loadPipelineInput(pipeline.id);
        this.bench.clearResults();
        return true;
    }

    /** The editor's close button: changes are dropped without a question. */
    closePipelineEditor(): void {
        this.dropPipeline();
    }

    pipelineChanged(pipeline: WorkingPipeline): void {
        this.workingPipeline = pipeline;
        this.unsavedPipeline = true;
        this.bench.schedule();
    }

    async savePipeline(): Promise<PipelineTemplate | null> {
        const working = this.workingPipeline;
        if (!working || this.savingPipeline) return null;
        this.savingPipeline = true;
        try {
            const saved = await this.pipelines.save(pipelineSaveRequest(working, this.creatingPipeline));
            if (!saved) return null;
            if (this.workingPipeline === working) {
                this.workingPipeline = workingCopy(saved);
                this.unsavedPipeline = false;
            } else if (this.workingPipeline) {
                // Edited while the save ran: those edits stay, now for the stored pipeline.
                this.workingPipeline = { ...this.workingPipeline, id: saved.id, createdAt: saved.createdAt };
            }
            this.selectedPipeline = saved;
            this.creatingPipeline = false;
            toast.success("Pipeline saved");
            emit("pipeline-updated", { pipeline: saved }).catch((error) =>
                log.error(`[PipelineConfig] Failed to announce the pipeline: ${errorText(error)}`),
            );
            return saved;
        } finally {
            this.savingPipeline = false;
        }
    }

    async duplicatePipeline(id: string): Promise<void> {
        const copy = await this.pipelines.duplicate(id);
        if (copy) this.selectPipeline(copy);
    }

    /** Deletes through the store; an editor showing the deleted pipeline closes, and its results go with it. */
    async deletePipeline(id: string): Promise<boolean> {
        const deleted = await this.pipelines.delete(id);
        if (deleted && (this.selectedPipeline?.id === id || this.workingPipeline?.id === id)) {
            this.dropPipeline();
            this.bench.cancelPending();
            this.bench.clearResults();
        }
        return deleted;
    }

    // Processors -----------------------------------------------------------

    selectProcessor(processor: LogProcessor): void {
        this.bench.saveCurrentInput();
        this.selectedProcessor = processor;
        this.creatingProcessor = false;
        this.bench.currentPattern = processor.pattern ?? "";
        this.bench.currentType = processor.type;
        this.bench.currentAdditionalPatterns = processor.additional_patterns ?? [];
        this.bench.loadProcessorInput(processor.id);
        this.bench.clearResults();
        this.dropPipeline();
        this.selectedPack = null;
        this.creatingPack = false;
        if (this.bench.testInput.trim() !== "") this.bench.schedule();
    }

    newProcessor(): void {
        this.bench.saveCurrentInput();
        this.selectedProcessor = null;
        this.creatingProcessor = true;
        this.bench.currentPattern = "";
        this.bench.currentType = "grok";
        this.bench.currentAdditionalPatterns = [];
        this.bench.loadProcessorInput(null);
        this.bench.clearResults();
        this.dropPipeline();
        this.selectedPack = null;
        this.creatingPack = false;
    }

    processorPatternChanged(pattern: string, type: string, additionalPatterns: NamedPattern[] = []): void {
        this.bench.currentPattern = pattern;
        this.bench.currentType = type;
        this.bench.currentAdditionalPatterns = additionalPatterns;
        this.bench.schedule();
    }

    cancelProcessor(): void {
        this.bench.saveCurrentInput();
        this.selectedProcessor = null;
        this.creatingProcessor = false;
        this.bench.testInput = "";
        this.bench.clearResults();
    }

    processorSaved(processor: LogProcessor): void {
        void this.processors.refresh();
        this.selectedProcessor = null;
        this.creatingProcessor = false;
        emit("processor-updated", { processor }).catch((error) =>
            log.error(`[PipelineConfig] Failed to announce the processor: ${errorText(error)}`),
        );
    }

    /** A deleted processor that the editor shows closes its editor. */
    processorDeleted(id: string): void {
        if (this.selectedProcessor?.id === id) {
            this.selectedProcessor = null;
            this.bench.clearResults();
        }
    }

    // Pattern packs --------------------------------------------------------

    selectPack(pack: GrokPatternPack): void {
        this.bench.saveCurrentInput();
        this.selectedPack = pack;
        this.creatingPack = false;
        this.bench.packPattern = null;
        this.bench.clearResults();
        this.dropPipeline();
        this.selectedProcessor = null;
        this.creatingProcessor = false;
    }

    newPack(): void {
        this.bench.saveCurrentInput();
        this.selectedPack = null;
        this.creatingPack = true;
        this.bench.packPattern = null;
        this.bench.clearResults();
        this.bench.testInput = "";
        this.dropPipeline();
        this.selectedProcessor = null;
        this.creatingProcessor = false;
    }

    /** The pack editor's pattern under test, or none. */
    packPatternChosen(chosen: NamedPattern | null): void {
        this.bench.packPattern = chosen;
        if (chosen) {
            this.bench.currentPattern = chosen.pattern;
            this.bench.patternName = chosen.name;
            this.bench.currentType = "grok";
        }
        this.bench.schedule();
    }

    cancelPack(): void {
        this.bench.saveCurrentInput();
        this.selectedPack = null;
        this.creatingPack = false;
        this.bench.packPattern = null;
        this.bench.testInput = "";
        this.bench.clearResults();
    }

    packSaved(pack: GrokPatternPack): void {
        void this.packs.refresh();
        this.selectedPack = pack;
        this.creatingPack = false;
        emit("grok-pack-updated", { pack }).catch((error) =>
            log.error(`[PipelineConfig] Failed to announce the pack: ${errorText(error)}`),
        );
    }

    packDeleted(id: string): void {
        if (this.selectedPack?.id === id) {
            this.selectedPack = null;
            this.bench.packPattern = null;
            this.bench.clearResults();
        }
    }

    // Tutorial, import, columns ----------------------------------------------

    startTutorial(): void {
        this.tutorial.start();
        this.tutorialOpen = true;
    }

    closeTutorial(): void {
        this.tutorialOpen = false;
    }

    async importDefinitions(): Promise<void> {
        if (this.importing) return;
        this.importing = true;
        try {
            const result = await importFromFile();
            if (!result) return;
            await Promise.all([this.processors.refresh(), this.pipelines.refresh(), this.packs.refresh()]);
            toast.success(importSummary(result));
        } catch (error) {
            console.error("Import failed:", error);
            toast.error(`Import failed: ${errorText(error)}`);
        } finally {
            this.importing = false;
        }
    }

    setSidebarWidth(width: number): void {
        this.sidebarWidth = clampColumn(width);
    }

    setResultsWidth(width: number): void {
        this.resultsWidth = clampColumn(width);
    }
}
