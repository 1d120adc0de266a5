// Interface state of the main window kept under "uiState": the sidebar, the
// log font, auto-scroll and whether the window geometry is kept. It is the one
// owner of these values: the sidebar controller and the page settings read
// and write them here, so what the page shows, what a profile exports and
// what the settings save are the same values. Which dialog is open and which
// entry has the focus belong to the page's modal state and the tab's log
// state, not here.

import { errorText } from "./backend";
import { applyLogFontFamily, applyLogFontSize } from "./log-font";
import { log } from "./logger";
import { storeService } from "./store-service";

export const UI_STATE_KEY = "uiState";
export const SIDEBAR_MIN_WIDTH = 200;
export const SIDEBAR_MAX_WIDTH = 600;

export function clampSidebarWidth(px: number): number {
    return Math.round(Math.min(SIDEBAR_MAX_WIDTH, Math.max(SIDEBAR_MIN_WIDTH, px)));
}

export class UiStore {
    // Closed until the settings say otherwise, so a start does not show it open for a moment.
    sidebarExpanded = $state(false);
    sidebarWidth = $state(280);
    autoScroll = $state(true);
    fontSize = $state(12);
    fontFamily = $state("monospace");
    saveWindowSize = $state(true);

    setSidebarWidth(px: number): void {
        this.sidebarWidth = clampSidebarWidth(px);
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
    setAutoScroll(flag: boolean): void {
        this.autoScroll = flag;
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
            this.sidebarWidth = clampSidebarWidth(num(stored.sidebarWidth, this.sidebarWidth));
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
