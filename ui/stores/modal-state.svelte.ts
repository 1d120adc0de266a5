// Which dialog of the main window is open, with its arguments. Nothing of it
// is kept across a restart.

import { formatCount } from "./number-format";

export class ModalState {
    settingsOpen = $state(false);
    settingsInitialTab = $state<string | null>(null);
    newTabDialogOpen = $state(false);
    tabSettingsOpen = $state(false);
    activeTabSettingsId = $state<string | null>(null);
    tabSettingsInitialTab = $state<string | null>(null);
    keyboardHelpOpen = $state(false);
    tabRenameOpen = $state(false);
    tabRenameId = $state<string | null>(null);
    tabRenameName = $state("");
    markerRenameOpen = $state(false);
    markerRenameId = $state<string | null>(null);
    markerRenameName = $state("");
    closeTabConfirmOpen = $state(false);
    closeTabConfirmId = $state<string | null>(null);
    closeTabConfirmLogCount = $state(0);

    openSettings(section?: string): void {
        this.settingsOpen = true;
        this.settingsInitialTab = section ?? null;
    }
    closeSettings(): void {
        this.settingsOpen = false;
        this.settingsInitialTab = null;
    }
    openNewTabDialog(): void {
        this.newTabDialogOpen = true;
    }
    closeNewTabDialog(): void {
        this.newTabDialogOpen = false;
    }
    openTabSettings(tabId: string, section?: string): void {
        this.tabSettingsOpen = true;
        this.activeTabSettingsId = tabId;
        this.tabSettingsInitialTab = section ?? null;
    }
    closeTabSettings(): void {
        this.tabSettingsOpen = false;
        this.activeTabSettingsId = null;
        this.tabSettingsInitialTab = null;
    }
    /** The tab settings dialog shows only with a tab to show. */
    get tabSettingsShown(): boolean {
        return this.tabSettingsOpen && !!this.activeTabSettingsId;
    }
    openKeyboardHelp(): void {
        this.keyboardHelpOpen = true;
    }
    closeKeyboardHelp(): void {
        this.keyboardHelpOpen = false;
    }
    toggleKeyboardHelp(): void {
        this.keyboardHelpOpen = !this.keyboardHelpOpen;
    }
    openTabRename(id: string, name: string): void {
        this.tabRenameOpen = true;
        this.tabRenameId = id;
        this.tabRenameName = name;
    }
    closeTabRename(): void {
        this.tabRenameOpen = false;
        this.tabRenameId = null;
        this.tabRenameName = "";
    }
    openMarkerRename(id: string, label: string): void {
        this.markerRenameOpen = true;
        this.markerRenameId = id;
        this.markerRenameName = label;
    }
    closeMarkerRename(): void {
        this.markerRenameOpen = false;
        this.markerRenameId = null;
        this.markerRenameName = "";
    }
    openCloseTabConfirm(id: string, logCount: number): void {
        this.closeTabConfirmOpen = true;
        this.closeTabConfirmId = id;
        this.closeTabConfirmLogCount = logCount;
    }
    closeCloseTabConfirm(): void {
        this.closeTabConfirmOpen = false;
        this.closeTabConfirmId = null;
        this.closeTabConfirmLogCount = 0;
    }
}

/** The close-tab confirmation's message for a tab holding `count` entries. */
export function closeTabMessage(count: number): string {
    if (count === 0) return "Close this tab?";
    const noun = count === 1 ? "entry" : "entries";
    return `Close this tab? It contains ${formatCount(count)} log ${noun} that will be lost.`;
}
