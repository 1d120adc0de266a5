// The field sidebar's width and whether it is open, saved with the page's
// view settings.

import { errorText } from "../backend";
import { log } from "../logger";

export const DEFAULT_SIDEBAR_WIDTH = 280;
const MIN_KEPT_WIDTH = 100;
export const SIDEBAR_SAVE_DELAY_MS = 300;

export class SidebarController {
    width = $state(DEFAULT_SIDEBAR_WIDTH);
    expanded = $state(false);
    element = $state<HTMLElement | null>(null);
    private saveTimer: ReturnType<typeof setTimeout> | null = null;

    constructor(private readonly saveUiSnapshot: () => void) {}

    private persist(): void {
        try {
            this.saveUiSnapshot();
        } catch (error) {
            log.error(`[SidebarController] Failed to persist: ${errorText(error)}`);
        }
    }

    toggle(): void {
        this.expanded = !this.expanded;
        this.persist();
    }

    updateWidth(width: number): void {
        this.width = width;
        if (!this.expanded) return;
        if (this.saveTimer !== null) clearTimeout(this.saveTimer);
        this.saveTimer = setTimeout(() => {
            this.saveTimer = null;
            this.persist();
        }, SIDEBAR_SAVE_DELAY_MS);
    }

    ensureMinimumWidth(): void {
        if (!(typeof this.width === "number" && this.width >= MIN_KEPT_WIDTH)) this.width = DEFAULT_SIDEBAR_WIDTH;
    }

    loadState(values: { sidebarExpanded?: unknown; sidebarWidth?: unknown }): void {
        if (typeof values.sidebarExpanded === "boolean") this.expanded = values.sidebarExpanded;
        if (typeof values.sidebarWidth === "number" && Number.isFinite(values.sidebarWidth))
            this.width = values.sidebarWidth;
    }

    getState(): { sidebarExpanded: boolean; sidebarWidth: number } {
        return { sidebarExpanded: this.expanded, sidebarWidth: this.width };
    }
}
