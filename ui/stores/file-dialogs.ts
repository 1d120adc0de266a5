// The native file dialogs and the settings-profile dialogs. The front end
// never touches the file system itself: it asks for a path here and hands the
// path to a backend command (definition files: definition-files.ts).

import { plugin } from "./backend";

export interface FileFilter {
    name: string;
    extensions: string[];
}

export interface DialogOptions {
    title?: string;
    defaultPath?: string;
    filters?: FileFilter[];
}

/** The chosen file, or null when the dialog was cancelled. */
export async function openFileDialog(options: DialogOptions = {}): Promise<string | null> {
    const chosen = await plugin<string | string[] | null>("dialog", "open", { ...options, multiple: false });
    return Array.isArray(chosen) ? (chosen[0] ?? null) : chosen;
}

/** The chosen path to write, or null when the dialog was cancelled. */
export function saveFileDialog(options: DialogOptions = {}): Promise<string | null> {
    return plugin<string | null>("dialog", "save", { ...options });
}

export const LOG_FILE_FILTERS: FileFilter[] = [
    { name: "Log Files", extensions: ["log", "txt", "json"] },
    { name: "All Files", extensions: ["*"] },
];

/** Settings profile files. */
export const SETTINGS_FILTERS: FileFilter[] = [{ name: "JSON", extensions: ["json"] }];

/** Where to write a settings profile, or null when cancelled. */
export function chooseSettingsExportPath(): Promise<string | null> {
    return saveFileDialog({ title: "Export Settings", defaultPath: "settings.json", filters: SETTINGS_FILTERS });
}

/** Which settings profile to read, or null when cancelled. */
export function chooseSettingsImportPath(): Promise<string | null> {
    return openFileDialog({ title: "Import Settings", filters: SETTINGS_FILTERS });
}
