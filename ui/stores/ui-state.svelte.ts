// Interface state of the main window kept under "uiState": the sidebar, the
// log font, auto-scroll and whether the window geometry is kept.

import { errorText } from "./backend";
import { applyLogFontFamily, applyLogFontSize } from "./log-font";
import { log } from "./logger";
import { storeService } from "./store-service";

export const UI_STATE_KEY = "uiState";
export const SIDEBAR_MIN_WIDTH = 200;
export const SIDEBAR_MAX_WIDTH = 600;

export class UiStore {
    sidebarExpanded = $state(true);
    sidebarWidth = $state(280);
    isSettingsOpen = $state(false);
    showKeyboardHelp = $state(false);
    autoScroll = $state(true);
    focusedLogIndex = $state(-1);
    fontSize = $state(12);
    fontFamily = $state("monospace");
    saveWindowSize = $state(true);

    setSidebarWidth(px: number): void {
        this.sidebarWidth = Math.round(Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, px)));
        this.saveToPersistence();
    }
    setFontSize(n: number): void {
        this.fontSize = n;
        applyLogFontSize(n);
        this.saveToPersistence();
    }
    setFontFamily(f: string): void {
        this.fontFamily = f;
        applyLogFontFamily(f);
        this.saveToPersistence();
    }
    setSaveWindowSize(flag: boolean): void {
        this.saveWindowSize = flag;
        this.saveToPersistence();
    }
    toggleSidebar(): void {
        this.sidebarExpanded = !this.sidebarExpanded;
    }
    setSidebarExpanded(flag: boolean): void {
        this.sidebarExpanded = flag;
    }
    openSettings(): void {
        this.isSettingsOpen = true;
    }
    closeSettings(): void {
        this.isSettingsOpen = false;
    }
    toggleKeyboardHelp(): void {
        this.showKeyboardHelp = !this.showKeyboardHelp;
    }
    setAutoScroll(flag: boolean): void {
        this.autoScroll = flag;
    }
    setFocusedLogIndex(i: number): void {
        this.focusedLogIndex = i;
    }
    closeAllModals(): void {
        this.isSettingsOpen = false;
        this.showKeyboardHelp = false;
    }

    /** The persisted fields, in their stored order. */
    persisted() {
        return {
            sidebarExpanded: this.sidebarExpanded,
            sidebarWidth: this.sidebarWidth,
            fontSize: this.fontSize,
            fontFamily: this.fontFamily,
            autoScroll: this.autoScroll,
            saveWindowSize: this.saveWindowSize,
        };
    }

    saveToPersistence(): void {
        storeService
            .set(UI_STATE_KEY, this.persisted())
            .catch((error) => log.error(`Failed to save UI state: ${errorText(error)}`));
    }

    async loadFromPersistenceAsync(): Promise<void> {
        try {
            const stored = await storeService.get<Record<string, unknown>>(UI_STATE_KEY);
            if (!stored || typeof stored !== "object") return;
            const flag = (v: unknown, fallback: boolean) => (typeof v === "boolean" ? v : fallback);
            const num = (v: unknown, fallback: number) => (typeof v === "number" && Number.isFinite(v) ? v : fallback);
            this.sidebarExpanded = flag(stored.sidebarExpanded, this.sidebarExpanded);
            this.sidebarWidth = Math.min(
                SIDEBAR_MAX_WIDTH,
                Math.max(SIDEBAR_MIN_WIDTH, num(stored.sidebarWidth, this.sidebarWidth)),
            );
            this.fontSize = num(stored.fontSize, this.fontSize);
            this.fontFamily = typeof stored.fontFamily === "string" ? stored.fontFamily : this.fontFamily;
            this.autoScroll = flag(stored.autoScroll, this.autoScroll);
            this.saveWindowSize = flag(stored.saveWindowSize, this.saveWindowSize);
        } catch (error) {
            log.error(`Failed to load UI state: ${errorText(error)}`);
        }
    }
}

export const uiStore = new UiStore();
