// The parser detail dialog of the main window: which entry it shows, opened
// from a row's detail or from the log menu, and how it starts a format
// detection for the active tab.

import { autoDetect, type AutoDetectStore } from "../auto-detect.svelte";
import { invoke } from "../backend";
import { llmSettings } from "../llm-settings.svelte";
import { rawLogText } from "../log-presentation";
import type { ActiveState } from "../log-controllers/active-state";
import type { AutoDetectResult, JsonObject, StoredLogEntry } from "../types";

/** How the dialog starts a format detection and tells whether one runs. */
export interface FormatDetector {
    isRunning(tabId: string): boolean;
    start(tabId: string): Promise<AutoDetectResult>;
    /** Whether the chosen LLM provider is configured. */
    llmConfigured(): boolean;
    /** Brings what `llmConfigured` reads up to date (a key kept in the key ring counts); the dialog calls it when it opens. */
    refresh?(): Promise<void>;
}

/** Existing pipelines and processors only. */
export const storedFormatDetector: FormatDetector = {
    isRunning: () => false,
    start: (tabId) => invoke<AutoDetectResult>("trigger_auto_detect", { tabId, parserType: null, llmConfig: null }),
    llmConfigured: () => false,
};

/**
 * What the user's own request runs: the auto-detection store's detection,
 * which tries the stored pipelines and processors and then, when the LLM
 * settings name a configured provider, asks the model. (Only the detection
 * the program starts by itself keeps the model out.) It runs while this
 * window's call runs or the backend analyses the tab.
 */
export function userFormatDetector(detection: AutoDetectStore = autoDetect): FormatDetector {
    return {
        // A tab that is only collecting samples runs no detection: the user may start one at once.
        isRunning: (tabId) => detection.isTriggering(tabId) || detection.getStatus(tabId).type === "Analyzing",
        start: (tabId) => detection.trigger(tabId, null),
        llmConfigured: () => llmSettings.isConfigured,
        refresh: async () => {
            await llmSettings.loadApiKeyForProvider(llmSettings.provider);
        },
    };
}

export class ParserInfoDialog {
    /** The entry whose parser detail is open, or none. */
    entry = $state.raw<StoredLogEntry | null>(null);
    /** What the dialog's "Auto-detect Format" runs. */
    detector: FormatDetector = userFormatDetector();

    constructor(private readonly active: ActiveState) {}

    show(entry: StoredLogEntry): void {
        this.entry = entry;
    }

    /** Opens the dialog for an entry of the active tab; a marker or an unknown id opens nothing. */
    showById(logId: string): void {
        const item = this.active()?.logs.find((i) => i.id === logId);
        if (item && !("Marker" in item)) this.entry = item as StoredLogEntry;
    }

    close(): void {
        this.entry = null;
    }
}

/** What the dialog shows of an entry: its raw text, its parsed fields, id and source. */
export function parserInfoOf(entry: StoredLogEntry) {
    return {
        rawLog: rawLogText(entry),
        parsedFields: entry.Structured?.fields ?? (entry.Json?.value as JsonObject | undefined) ?? null,
        logId: entry.id,
        logSource: typeof entry._source === "string" ? entry._source : undefined,
    };
}
