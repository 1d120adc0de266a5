// Turns key presses in the main window into actions: which key events are
// looked at, in which order the registry's shortcuts are tried, and what each
// shortcut does. Two listeners: the general one and the vim-style one.

import { copyText } from "./clipboard";
import { matchesEvent, shortcutRegistry, type ShortcutDefinition, type ShortcutRegistry } from "./shortcuts.svelte";
import { toast as toasts, type ToastStore } from "./toast";

export const SEQUENCE_MS = 600;
export const FORGET_MS = 650;
export const COLLAPSED_ROW_HEIGHT = 36;

/** What the keyboard needs to know of an entry of the active tab's list. */
export interface KeyItem {
    id: string;
    Json?: { raw?: string; value?: unknown };
    Plain?: string;
    [key: string]: unknown;
}

export interface KeyboardActions {
    openSettings(): void;
    clearLog(): void;
    scrollToLog(index: number): void;
    togglePinLog(id: string): void;
    switchToTab(index: number): void;
    newTab(): void;
    closeTab(): void;
    nextTab(): void;
    prevTab(): void;
    toggleAutoScroll(): void;
    toggleSidebar(): void;
    toggleViewMode(): void;
    openTabSettings(): void;
    saveQuery(): void;
    openSavedQueries(): void;
    openHistory(): void;
    expandLog(id: string): void;
    collapseLog(id: string): void;
    toggleExpandLog(id: string): void;
    addMarkerAbove(id: string): void;
    getFirstVisibleIndex(): number;
    isPinOrMarker(id: string): boolean;
    focusSearch(): void;
}

export interface KeyboardContext {
    hasActiveTab(): boolean;
    items(): readonly KeyItem[];
    focusedIndex(): number;
    setFocusedIndex(index: number): void;
    vimMode(): boolean;
    toggleKeyboardHelp(): void;
    /** The scrolling element of the log list, else of the main area. */
    scrollContainer(): HTMLElement | null;
    actions: KeyboardActions;
}

function inField(): HTMLElement | null {
    const el = document.activeElement as HTMLElement | null;
    if (!el) return null;
    return el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" ? el : null;
}

const hasCommandModifier = (s: ShortcutDefinition) => !!(s.currentKeys.modifiers.meta || s.currentKeys.modifiers.ctrl);

export class KeyboardManager {
    private universal: (() => void) | null = null;
    private vim: (() => void) | null = null;
    private lastG: number | null = null;
    private lastZ: number | null = null;
    private gTimer: ReturnType<typeof setTimeout> | null = null;
    private zTimer: ReturnType<typeof setTimeout> | null = null;

    constructor(
        private readonly ctx: KeyboardContext,
        private readonly registry: ShortcutRegistry = shortcutRegistry,
        private readonly toast: ToastStore = toasts,
    ) {}

    attachUniversal(): () => void {
        if (!this.universal) this.universal = this.attach(this.handleUniversalKeys);
        return this.universal;
    }

    attachVim(): () => void {
        if (!this.vim) this.vim = this.attach(this.handleVimKeys);
        return this.vim;
    }

    detachVim(): void {
        this.vim?.();
        this.vim = null;
    }

    detachAll(): void {
        this.universal?.();
        this.universal = null;
        this.detachVim();
        if (this.gTimer) clearTimeout(this.gTimer);
        if (this.zTimer) clearTimeout(this.zTimer);
    }

    private attach(handler: (e: KeyboardEvent) => void): () => void {
        const listener = (e: KeyboardEvent) => handler.call(this, e);
        document.addEventListener("keydown", listener, true);
        return () => document.removeEventListener("keydown", listener, true);
    }

    /** Tries shortcuts in order; the first that matches and acts ends the search. */
    private tryShortcuts(event: KeyboardEvent, candidates: ShortcutDefinition[], act: (id: string) => boolean): boolean {
        for (const s of candidates) {
            if (!matchesEvent(event, s.currentKeys)) continue;
            if (act(s.id)) {
                event.preventDefault();
                return true;
            }
        }
        return false;
    }

    handleUniversalKeys(event: KeyboardEvent): void {
        const all = this.registry.shortcutsArray;
        const act = (id: string) => this.runGeneral(id);
        if (inField()) {
            if (event.key === "Escape") {
                const escape = this.registry.getShortcut("system.escape");
                if (escape && matchesEvent(event, escape.currentKeys) && act(escape.id)) event.preventDefault();
                return;
            }
            this.tryShortcuts(event, all.filter(hasCommandModifier), act);
            return;
        }
        if (this.tryShortcuts(event, all.filter((s) => s.category === "system"), act)) return;
        if (this.tryShortcuts(event, all.filter((s) => s.category !== "system" && hasCommandModifier(s)), act)) return;
        this.tryShortcuts(
            event,
            all.filter((s) => !hasCommandModifier(s) && s.category !== "system" && s.category !== "vim"),
            act,
        );
    }

    handleVimKeys(event: KeyboardEvent): void {
        if (!this.ctx.vimMode() || inField() || !this.ctx.hasActiveTab()) return;
        if (event.key === "Escape") {
            this.ctx.setFocusedIndex(-1);
            event.preventDefault();
            return;
        }
        if (event.key === "a" && this.lastZ !== null && Date.now() - this.lastZ < SEQUENCE_MS) {
            this.lastZ = null;
            const item = this.focusedItem();
            if (item) this.ctx.actions.toggleExpandLog(item.id);
            event.preventDefault();
            return;
        }
        const vim = this.registry.shortcutsArray.filter((s) => s.category === "vim");
        for (const s of vim) {
            if (!matchesEvent(event, s.currentKeys)) continue;
            const outcome = this.runVim(s.id, event);
            if (outcome === "handled") event.preventDefault();
            if (outcome !== "no") return;
        }
    }

    private focusedItem(): KeyItem | null {
        const items = this.ctx.items();
        const i = this.ctx.focusedIndex();
        return i >= 0 && i < items.length ? items[i] : null;
    }

    private focus(index: number): void {
        this.ctx.setFocusedIndex(index);
        if (index >= 0) this.ctx.actions.scrollToLog(index);
    }

    private runGeneral(id: string): boolean {
        const a = this.ctx.actions;
        const items = this.ctx.items();
        const focused = this.ctx.focusedIndex();
        const item = this.focusedItem();
        const tab = this.ctx.hasActiveTab();
        if (id.startsWith("tabs.switch")) {
            a.switchToTab(Number(id.slice("tabs.switch".length)) - 1);
            return true;
        }
        switch (id) {
            case "system.settings":
                a.openSettings();
                return true;
            case "system.escape": {
                const field = inField();
                if (field && !field.hasAttribute("data-autocomplete-open")) field.blur();
                return true;
            }
            case "system.help":
                this.ctx.toggleKeyboardHelp();
                return true;
            case "navigation.down":
                if (!tab) return false;
                if (focused === -1 && items.length > 0) this.focus(0);
                else if (focused >= 0 && focused < items.length - 1) this.focus(focused + 1);
                return true;
            case "navigation.up":
                if (!tab) return false;
                if (focused === -1 && items.length > 0) this.focus(items.length - 1);
                else if (focused > 0) this.focus(focused - 1);
                return true;
            case "navigation.pageDown":
                this.scrollPage(0.9);
                return true;
            case "navigation.pageUp":
                this.scrollPage(-0.9);
                return true;
            case "navigation.home":
                if (items.length > 0) a.scrollToLog(0);
                return true;
            case "navigation.end":
                if (items.length > 0) a.scrollToLog(items.length - 1);
                return true;
            case "navigation.focusSearch":
                a.focusSearch();
                return true;
            case "actions.expand":
                if (!tab || !item) return false;
                a.toggleExpandLog(item.id);
                return true;
            case "actions.pin":
                if (!tab || !item) return false;
                a.togglePinLog(item.id);
                return true;
            case "actions.copy":
                if (!tab || !item) return false;
                void this.copy(item);
                return true;
            case "actions.clear":
                a.clearLog();
                return true;
            case "actions.saveQuery":
                a.saveQuery();
                return true;
            case "actions.openSavedQueries":
                a.openSavedQueries();
                return true;
            case "actions.openHistory":
                a.openHistory();
                return true;
            case "tabs.new":
                a.newTab();
                return true;
            case "tabs.close":
                a.closeTab();
                return true;
            case "tabs.next":
                a.nextTab();
                return true;
            case "tabs.prev":
                a.prevTab();
                return true;
            case "tabs.settings":
                a.openTabSettings();
                return true;
            case "view.sidebar":
                a.toggleSidebar();
                return true;
            case "view.autoScroll":
                a.toggleAutoScroll();
                return true;
            case "view.mode":
                a.toggleViewMode();
                return true;
            default:
                return false;
        }
    }

    /** "handled": default suppressed; "acted": done, default kept; "no": try the next shortcut. */
    private runVim(id: string, event: KeyboardEvent): "handled" | "acted" | "no" {
        const a = this.ctx.actions;
        const items = this.ctx.items();
        const focused = this.ctx.focusedIndex();
        const item = this.focusedItem();
        const last = items.length - 1;
        switch (id) {
            case "vim.down":
                if (items.length > 0 && focused === -1) this.focus(Math.min(a.getFirstVisibleIndex(), last));
                else if (focused >= 0 && focused < last) this.focus(focused + 1);
                return "handled";
            case "vim.up":
                if (items.length > 0 && focused === -1) this.focus(Math.min(a.getFirstVisibleIndex(), last));
                else if (focused > 0) this.focus(focused - 1);
                return "handled";
            case "vim.top": {
                const now = Date.now();
                if (this.lastG !== null && now - this.lastG < SEQUENCE_MS) {
                    this.lastG = null;
                    if (items.length > 0) this.focus(0);
                    return "handled";
                }
                this.lastG = now;
                if (this.gTimer) clearTimeout(this.gTimer);
                this.gTimer = setTimeout(() => (this.lastG = null), FORGET_MS);
                return "handled";
            }
            case "vim.bottom":
                this.focus(items.length > 0 ? last : -1);
                return "handled";
            case "vim.expand":
                if (!item) return "no";
                a.expandLog(item.id);
                return "handled";
            case "vim.collapse":
                if (!item) return "no";
                a.collapseLog(item.id);
                return "handled";
            case "vim.toggle":
                this.lastZ = Date.now();
                if (this.zTimer) clearTimeout(this.zTimer);
                this.zTimer = setTimeout(() => (this.lastZ = null), FORGET_MS);
                return "acted";
            case "vim.marker":
                if (!item) return "no";
                a.addMarkerAbove(item.id);
                return "handled";
            case "vim.prevPinOrMarker":
            case "vim.nextPinOrMarker": {
                if (items.length === 0) return "no";
                const back = id === "vim.prevPinOrMarker";
                const from = back ? (focused >= 0 ? focused - 1 : last) : focused >= 0 ? focused + 1 : 0;
                for (let i = from; back ? i >= 0 : i <= last; i += back ? -1 : 1) {
                    if (a.isPinOrMarker(items[i].id)) {
                        this.focus(i);
                        break;
                    }
                }
                return "handled";
            }
            case "vim.pin":
                if (!item) return "no";
                a.togglePinLog(item.id);
                return "handled";
            case "vim.halfDown":
            case "vim.halfUp":
                if (event.ctrlKey) return "no";
                this.scrollPage(id === "vim.halfDown" ? 0.5 : -0.5);
                return "handled";
            default:
                return "no";
        }
    }

    scrollPage(fraction: number): void {
        const container = this.ctx.scrollContainer();
        const page = container?.clientHeight || 600;
        container?.scrollBy?.({ top: fraction * page, behavior: "smooth" });
        if (!this.ctx.hasActiveTab()) return;
        const items = this.ctx.items();
        if (items.length === 0) return;
        const step = Math.max(10, Math.floor((page / COLLAPSED_ROW_HEIGHT) * Math.abs(fraction)));
        const from = Math.max(0, this.ctx.focusedIndex());
        const next = Math.min(items.length - 1, Math.max(0, from + Math.sign(fraction) * step));
        this.focus(next);
    }

    private async copy(item: KeyItem): Promise<void> {
        let text: string;
        let done: string;
        if (item.Json) {
            text = item.Json.raw ?? JSON.stringify(item.Json.value, null, 2);
            done = "Log JSON copied to clipboard";
        } else if (typeof item.Plain === "string") {
            text = item.Plain;
            done = "Log text copied to clipboard";
        } else {
            return;
        }
        if (await copyText(text)) this.toast.success(done);
        else this.toast.error("Failed to copy to clipboard");
    }
}
