// The field sidebar's width and whether it is open. The values live in the
// interface state, their one owner; a change is saved with the page's view
// settings and in the interface state.

import { errorText } from "../backend";
import { log } from "../logger";
import { clampSidebarWidth, uiStore, type UiStore } from "../ui-state.svelte";

export const DEFAULT_SIDEBAR_WIDTH = 280;
const MIN_KEPT_WIDTH = 100;
export const SIDEBAR_SAVE_DELAY_MS = 300;

type SidebarState = Pick<UiStore, "sidebarExpanded" | "sidebarWidth" | "saveToPersistence">;

export class SidebarController {
    element = $state<HTMLElement | null>(null);
    private saveTimer: ReturnType<typeof setTimeout> | null = null;

    constructor(
        private readonly saveUiSnapshot: () => void,
        private readonly ui: SidebarState = uiStore,
    ) {}

    get width(): number {
        return this.ui.sidebarWidth;
    }
    set width(px: number) {
        this.ui.sidebarWidth = px;
    }
    get expanded(): boolean {
        return this.ui.sidebarExpanded;
    }
    set expanded(flag: boolean) {
        this.ui.sidebarExpanded = flag;
    }

    private persist(): void {
        try {
            this.saveUiSnapshot();
            this.ui.saveToPersistence();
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

    /**
     * Values from a settings profile, the width kept within the sidebar's
     * bounds; the import saves the view settings once it has applied all.
     */
    applyProfile(expanded: boolean | undefined, width: number | undefined): void {
        if (expanded !== undefined) this.expanded = expanded;
        if (width !== undefined) this.width = clampSidebarWidth(width);
        this.ui.saveToPersistence();
    }

    getState(): { sidebarExpanded: boolean; sidebarWidth: number } {
        return { sidebarExpanded: this.expanded, sidebarWidth: this.width };
    }
}
