// What an import of definitions will do, shown before anything is saved:
// per item whether it is new, stands in for an identical stored definition,
// is saved under a new name, or is left alone.

import { invoke } from "./backend";
import { readImportFile } from "./definition-files";
import type { ImportResult } from "./types";

export type ImportItemType = "pipeline" | "processor" | "pattern_pack";

export type ImportAction =
    | { type: "create" }
    | { type: "create_with_rename"; new_name: string }
    | { type: "use_existing"; existing_id: string }
    | { type: "skip"; reason: string };

export interface ImportItem {
    itemType: ImportItemType;
    name: string;
    action: ImportAction;
}

export interface ImportAnalysis {
    fileType: ImportItemType;
    items: ImportItem[];
    warnings: string[];
}

/** A file the user chose, with what importing it would do. */
export interface PendingImport {
    path: string;
    content: string;
    analysis: ImportAnalysis;
}

export const ITEM_TYPE_LABELS: Record<ImportItemType, string> = {
    pipeline: "Pipeline",
    processor: "Processor",
    pattern_pack: "Pattern Pack",
};

export type OutcomeKind = "new" | "reused" | "renamed" | "skipped";

/** The badge and the line that say what happens to one item. */
export function itemOutcome(action: ImportAction): { kind: OutcomeKind; label: string; detail: string } {
    switch (action.type) {
        case "create":
            return { kind: "new", label: "New", detail: "Created under its own name" };
        case "create_with_rename":
            return { kind: "renamed", label: "Renamed", detail: `Name taken: created as "${action.new_name}"` };
        case "use_existing":
            return { kind: "reused", label: "Reused", detail: "An identical definition exists and is used" };
        case "skip":
            return { kind: "skipped", label: "Skipped", detail: action.reason };
    }
}

/** "2 new, 1 reused, 1 renamed": the counts that are not zero, in this order. */
export function analysisSummary(analysis: ImportAnalysis): string {
    const counts: Record<OutcomeKind, number> = { new: 0, reused: 0, renamed: 0, skipped: 0 };
    for (const item of analysis.items) counts[itemOutcome(item.action).kind]++;
    const parts = (Object.keys(counts) as OutcomeKind[]).filter((k) => counts[k] > 0).map((k) => `${counts[k]} ${k}`);
    return parts.length > 0 ? parts.join(", ") : "Nothing to import";
}

/**
 * Asks for an export file and for what importing it would do; null when the
 * dialog was cancelled. A file that cannot be read or imported fails here,
 * before anything is saved.
 */
export async function analyzeImportFile(): Promise<PendingImport | null> {
    const file = await readImportFile();
    if (!file) return null;
    const analysis = await invoke<ImportAnalysis>("cmd_analyze_import", { content: file.content });
    return { ...file, analysis };
}

export function executeImport(pending: PendingImport): Promise<ImportResult> {
    return invoke<ImportResult>("cmd_execute_import", { content: pending.content });
}
