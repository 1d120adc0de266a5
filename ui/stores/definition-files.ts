// Export files of processors, pipelines and pattern packs: the front end
// asks the desktop's file dialog for a path and hands it to the backend.

import { invoke } from "./backend";
import type { CommandName } from "./backend-contract";
import { openFileDialog, saveFileDialog, type FileFilter } from "./file-dialogs";
import type { ImportResult } from "./types";

export const EXPORT_FILTERS: FileFilter[] = [{ name: "Tarnwick Export", extensions: ["json"] }];

/** Every sign but letters, digits, "-" and "_" becomes one "-", none at either end. */
export function safeFileName(name: string): string {
    return name
        .replace(/[^A-Za-z0-9_-]/g, "-")
        .replace(/-+/g, "-")
        .replace(/^-|-$/g, "");
}

export type ExportKind = "processor" | "pipeline" | "pattern-pack";

const EXPORT_COMMANDS: Record<ExportKind, CommandName> = {
    processor: "cmd_export_processor_to_file",
    pipeline: "cmd_export_pipeline_to_file",
    "pattern-pack": "cmd_export_pattern_pack_to_file",
};

/** True when written, false when the dialog was cancelled; a backend error reaches the caller. */
export async function exportToFile(kind: ExportKind, id: string, name: string): Promise<boolean> {
    const filePath = await saveFileDialog({
        defaultPath: `${safeFileName(name)}.${kind}.json`,
        filters: EXPORT_FILTERS,
    });
    if (!filePath) return false;
    await invoke(EXPORT_COMMANDS[kind], { id, filePath });
    return true;
}

/** The chosen export file's text, or null when the dialog was cancelled. */
export async function readImportFile(): Promise<{ path: string; content: string } | null> {
    const filePath = await openFileDialog({ filters: EXPORT_FILTERS });
    if (!filePath) return null;
    return { path: filePath, content: await invoke<string>("cmd_read_import_file", { filePath }) };
}

/** The import's result, or null when the dialog was cancelled; backend errors reach the caller. */
export async function importFromFile(): Promise<ImportResult | null> {
    const file = await readImportFile();
    if (!file) return null;
    return invoke<ImportResult>("cmd_execute_import", { content: file.content });
}

export function importSummary(result: ImportResult): string {
    const parts: string[] = [];
    if (result.createdCount > 0) parts.push(`Created ${result.createdCount} item${result.createdCount > 1 ? "s" : ""}`);
    if (result.reusedCount > 0) parts.push(`Reused ${result.reusedCount} existing`);
    if (result.skippedCount > 0) parts.push(`Skipped ${result.skippedCount}`);
    return parts.length > 0 ? parts.join(", ") : "No changes";
}
