// The General section of the settings dialog: the log font, the sync
// frequency, whether the window geometry is kept, and where the settings
// file lives. Each value is saved as it changes, through the dialog.

import { errorText, invoke } from "./backend";
import { log } from "./logger";
import { SaveStatuses } from "./save-status.svelte";

export interface FontInfo {
    name: string;
    family: string;
}

export interface GeneralValues {
    fontSize: number;
    fontFamily: string;
    syncFrequency: number;
    saveWindowSize: boolean;
}

export type GeneralKey = keyof GeneralValues;

export const MIN_FONT_SIZE = 8;
export const MAX_FONT_SIZE = 20;

/** The folder of the settings file, with its final separator. */
export function settingsFolder(path: string): string {
    const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
    return cut >= 0 ? path.slice(0, cut + 1) : path;
}

export class GeneralSettingsPanel {
    fonts = $state.raw<FontInfo[]>([]);
    loading = $state(true);
    settingsPath = $state<string | null>(null);
    readonly statuses = new SaveStatuses();

    constructor(
        private readonly onSave?: (key: GeneralKey, value: GeneralValues[GeneralKey]) => Promise<void> | void,
    ) {}

    async open(): Promise<void> {
        invoke<string>("get_settings_file_path").then(
            (path) => (this.settingsPath = path),
            (error) => log.error(`Failed to get settings file path: ${errorText(error)}`),
        );
        await this.loadFonts(false);
    }

    async loadFonts(forceRefresh: boolean): Promise<void> {
        this.loading = true;
        try {
            this.fonts = await invoke<FontInfo[]>("list_monospace_fonts", { forceRefresh });
        } catch (error) {
            log.error(`Failed to load fonts: ${errorText(error)}`);
        } finally {
            this.loading = false;
        }
    }

    async openFolder(): Promise<void> {
        if (!this.settingsPath) return;
        try {
            await invoke("open_path", { path: settingsFolder(this.settingsPath) });
        } catch (error) {
            log.error(`Failed to open settings folder: ${errorText(error)}`);
        }
    }

    async save<K extends GeneralKey>(key: K, value: GeneralValues[K]): Promise<void> {
        const onSave = this.onSave;
        if (!onSave) return;
        await this.statuses
            .run(key, () => onSave(key, value))
            .catch((error) => log.error(`Failed to save ${key}: ${errorText(error)}`));
    }

    dispose(): void {
        this.statuses.dispose();
    }
}
