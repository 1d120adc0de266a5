// Turns key presses in the main window into commands: which key events are
// looked at, and in which order the registry's shortcuts are tried. What a
// shortcut does is its row in the window's command registry. Two listeners:
// the general one and the vim-style one.

import type { CommandRegistry } from "./command-registry";
import { openModalCount } from "./modal-stack";
import {
    matchesEvent,
    shortcutRegistry,
    type KeyCombo,
    type ShortcutDefinition,
    type ShortcutRegistry,
} from "./shortcuts.svelte";

/** The focused text input, text area or select, where plain keys type. */
export function focusedField(): HTMLElement | null {
    const el = document.activeElement as HTMLElement | null;
    if (!el) return null;
    return el.tagName === "INPUT" || el.tagName === "TEXTAREA" || el.tagName === "SELECT" ? el : null;
}

/** The vim listener's own keys, which are not shortcuts of the registry: Escape, and the "a" of "za". */
export const VIM_UNFOCUS = "vim.unfocus";
export const VIM_AFTER_Z = "vim.afterZ";

/**
 * The keys of the menu items the window itself carries out (Quit, full
 * screen), which it acts on once the page has left them. No shortcut takes
 * them, as no shortcut takes the other menu items' keys: only the shortcut
 * editor does, while it captures a combination.
 */
const WINDOW_KEYS: KeyCombo[] = [
    { key: "q", modifiers: { meta: true } },
    { key: "F11", modifiers: {} },
];
const leftToWindow = (event: KeyboardEvent) => WINDOW_KEYS.some((combo) => matchesEvent(event, combo));

const hasCommandModifier = (s: ShortcutDefinition) => !!(s.currentKeys.modifiers.meta || s.currentKeys.modifiers.ctrl);

export interface KeyboardContext {
    hasActiveTab(): boolean;
    vimMode(): boolean;
}

export class KeyboardManager {
    private universal: (() => void) | null = null;
    private vim: (() => void) | null = null;

    constructor(
        private readonly commands: CommandRegistry,
        private readonly ctx: KeyboardContext,
        private readonly registry: ShortcutRegistry = shortcutRegistry,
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
    }

    private attach(handler: (e: KeyboardEvent) => void): () => void {
        const listener = (e: KeyboardEvent) => handler.call(this, e);
        document.addEventListener("keydown", listener, true);
        return () => document.removeEventListener("keydown", listener, true);
    }

    /** Runs a command for the key; unless it keeps the key's default, the default is suppressed. */
    private act(event: KeyboardEvent, id: string): boolean {
        if (!this.commands.run(id, event)) return false;
        if (!this.commands.get(id)?.keepsDefault) event.preventDefault();
        return true;
    }

    /** Tries shortcuts in order; the first that matches and whose command applies ends the search. */
    private tryShortcuts(event: KeyboardEvent, candidates: ShortcutDefinition[]): boolean {
        return candidates.some((s) => matchesEvent(event, s.currentKeys) && this.act(event, s.id));
    }

    handleUniversalKeys(event: KeyboardEvent): void {
        if (leftToWindow(event)) return;
        const all = this.registry.shortcutsArray;
        if (focusedField()) {
            if (event.key === "Escape") {
                const escape = this.registry.getShortcut("system.escape");
                if (escape && matchesEvent(event, escape.currentKeys)) this.act(event, escape.id);
                return;
            }
            this.tryShortcuts(event, all.filter(hasCommandModifier));
            return;
        }
        if (
            this.tryShortcuts(
                event,
                all.filter((s) => s.category === "system"),
            )
        )
            return;
        if (
            this.tryShortcuts(
                event,
                all.filter((s) => s.category !== "system" && hasCommandModifier(s)),
            )
        )
            return;
        // With a dialog open, Enter, Space and the arrows belong to the dialog's controls, not to the rows behind it.
        if (openModalCount() > 0) return;
        this.tryShortcuts(
            event,
            all.filter((s) => !hasCommandModifier(s) && s.category !== "system" && s.category !== "vim"),
        );
    }

    handleVimKeys(event: KeyboardEvent): void {
        if (!this.ctx.vimMode() || focusedField() || !this.ctx.hasActiveTab() || openModalCount() > 0) return;
        if (leftToWindow(event)) return;
        if (event.key === "Escape") {
            this.act(event, VIM_UNFOCUS);
            return;
        }
        if (event.key === "a" && this.act(event, VIM_AFTER_Z)) return;
        this.tryShortcuts(
            event,
            this.registry.shortcutsArray.filter((s) => s.category === "vim"),
        );
    }
}
