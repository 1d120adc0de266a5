// The parser detail dialog of the main window: which entry it shows, opened
// from a row's detail or from the log menu, and how it starts a format
// detection for the active tab.

import { invoke } from "../backend";
import { rawLogText } from "../log-presentation";
import type { ActiveState } from "../log-controllers/active-state";
import type { AutoDetectResult, JsonObject, StoredLogEntry } from "../types";

/** How the dialog starts a format detection and tells whether one runs. */
export interface FormatDetector {
    isRunning(tabId: string): boolean;
    start(tabId: string): Promise<AutoDetectResult>;
    /** Whether the chosen LLM provider is configured. */
    llmConfigured(): boolean;
}

/** Existing pipelines and processors only, until the LLM settings say otherwise. */
export const storedFormatDetector: FormatDetector = {
    isRunning: () => false,
    start: (tabId) => invoke<AutoDetectResult>("trigger_auto_detect", { tabId, parserType: null, llmConfig: null }),
    llmConfigured: () => false,
};

export class ParserInfoDialog {
    /** The entry whose parser detail is open, or none. */
    entry = $state.raw<StoredLogEntry | null>(null);
    /** What the dialog's "Auto-detect Format" runs. */
    detector: FormatDetector = storedFormatDetector;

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
