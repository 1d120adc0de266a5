// The settings dialog's sections and which one is chosen. The choice lives
// as long as the main page, so closing and reopening the dialog keeps it.

import { errorText, invoke } from "./backend";
import { log } from "./logger";

export type SettingsSectionId =
    "general" | "theme" | "parsing" | "llm" | "mcp" | "shortcuts" | "export-import" | "updates";

export interface SettingsSection {
    id: SettingsSectionId;
    label: string;
    icon: string;
}

export const SETTINGS_SECTIONS: readonly SettingsSection[] = [
    { id: "general", label: "General", icon: "gear" },
    { id: "theme", label: "Theme", icon: "paintpalette" },
    { id: "parsing", label: "Parsing", icon: "wand.sparkles" },
    { id: "llm", label: "LLM", icon: "wand.sparkles" },
    { id: "mcp", label: "MCP", icon: "antenna.radiowaves.left.and.right" },
    { id: "shortcuts", label: "Shortcuts", icon: "keyboard" },
    { id: "export-import", label: "Export/Import", icon: "doc.on.doc" },
    { id: "updates", label: "Updates", icon: "arrow.down.circle" },
];

export function isSettingsSection(id: unknown): id is SettingsSectionId {
    return SETTINGS_SECTIONS.some((s) => s.id === id);
}

export class SettingsDialogState {
    section = $state<SettingsSectionId>("general");
    /** App-store builds update through their store, so the Updates section is left out. */
    appStoreBuild = $state(false);
    private asked: Promise<void> | null = null;

    /** The sections shown: Updates only outside app-store builds. */
    sections = $derived(SETTINGS_SECTIONS.filter((s) => s.id !== "updates" || !this.appStoreBuild));

    /** Asks once per page whether this is an app-store build; a failure leaves the flag false. */
    askAppStoreBuild(): Promise<void> {
        this.asked ??= invoke<boolean>("is_appstore_build").then(
            (flag) => void (this.appStoreBuild = flag === true),
            (error) => log.error(`[Settings] Failed to ask for the build kind: ${errorText(error)}`),
        );
        return this.asked;
    }

    /** An opening with a section chooses it; without one the last choice stays. */
    open(initialTab: string | null | undefined): void {
        if (isSettingsSection(initialTab)) this.section = initialTab;
    }

    choose(id: SettingsSectionId): void {
        this.section = id;
    }

    /** The section to show: an Updates choice falls back to General once it is hidden. */
    shown = $derived(this.sections.some((s) => s.id === this.section) ? this.section : "general");
}

export const settingsDialogState = new SettingsDialogState();
