// The shortcut editor of the settings dialog: a search over the registry and
// the capture of a new key combination. While a combination is captured,
// every key press goes to the editor and to nothing else: the application
// menu's keys, which the toolkit takes before the page sees them, come as
// the menu's event and are handed to the editor as the keys they are. The
// window's own keys (Quit, full screen) come to the page first and act only
// when it leaves them, so the editor takes them as it takes any key.

import { pushModal } from "./modal-stack";
import {
    CATEGORY_ORDER,
    CATEGORY_TITLES,
    formatCombo,
    isApplePlatform,
    shortcutRegistry,
    type KeyCombo,
    type ShortcutCategory,
    type ShortcutDefinition,
    type ShortcutRegistry,
} from "./shortcuts.svelte";

const MODIFIER_KEYS = new Set(["Control", "Meta", "Alt", "Shift"]);

export function shortcutSearchPlaceholder(apple = isApplePlatform()): string {
    return `Search by name or shortcut (e.g., 'save' or '${apple ? "⌘" : "Ctrl+"}S')`;
}

/** An empty search shows everything; otherwise the text, lower-cased, must occur in a name, description or key. */
export function shortcutMatches(shortcut: ShortcutDefinition, search: string): boolean {
    const text = search.toLowerCase();
    if (text === "") return true;
    return [shortcut.name, shortcut.description, formatCombo(shortcut.currentKeys), shortcut.currentKeys.key].some(
        (t) => t.toLowerCase().includes(text),
    );
}

/** The combination a key press stands for: "meta" is Command or Control; a modifier alone is none. */
export function comboOfEvent(event: KeyboardEvent): KeyCombo | null {
    if (MODIFIER_KEYS.has(event.key)) return null;
    return {
        key: event.key,
        modifiers: { meta: event.metaKey || event.ctrlKey, shift: event.shiftKey, alt: event.altKey },
    };
}

/** What takes a combination pressed now, while an editor captures one. */
let capturing: ((combo: KeyCombo) => void) | null = null;

/**
 * A menu event while a combination is captured: the keys that raised it (the
 * menu's accelerator) are the captured combination, and its command does not
 * run. False when nothing is captured.
 */
export function captureMenuKeys(keys: KeyCombo | undefined): boolean {
    if (!capturing) return false;
    const m = keys?.modifiers;
    if (keys && m)
        capturing({ key: keys.key, modifiers: { meta: !!(m.meta || m.ctrl), shift: !!m.shift, alt: !!m.alt } });
    return true;
}

export class ShortcutEditor {
    editingId = $state<string | null>(null);
    captured = $state.raw<KeyCombo | null>(null);
    conflictText = $state("");
    search = $state("");

    private release: (() => void) | null = null;

    constructor(private readonly registry: ShortcutRegistry = shortcutRegistry) {}

    /** The categories in display order with the shortcuts the search shows, empty ones left out. */
    get groups(): Array<{ category: ShortcutCategory; title: string; shortcuts: ShortcutDefinition[] }> {
        const all = this.registry.categorizedShortcuts;
        return CATEGORY_ORDER.map((category) => ({
            category,
            title: CATEGORY_TITLES[category],
            shortcuts: (all.get(category) ?? []).filter((s) => shortcutMatches(s, this.search)),
        })).filter((g) => g.shortcuts.length > 0);
    }

    startEditing(id: string): void {
        const shortcut = this.registry.getShortcut(id);
        if (!shortcut || shortcut.isFixed) return;
        this.stop();
        this.editingId = id;
        this.captured = null;
        this.conflictText = "";
        const onKey = (event: KeyboardEvent) => this.handleKey(event);
        window.addEventListener("keydown", onKey, true);
        const take = (combo: KeyCombo) => this.take(combo);
        capturing = take;
        // Escape reaches the topmost modal first: editing is one, so Escape ends it and keeps the dialog open.
        const popModal = pushModal(() => this.cancel());
        this.release = () => {
            window.removeEventListener("keydown", onKey, true);
            popModal();
            if (capturing === take) capturing = null;
        };
    }

    handleKey(event: KeyboardEvent): void {
        if (this.editingId === null) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        if (event.key === "Escape") return this.cancel();
        const combo = comboOfEvent(event);
        if (combo) this.take(combo);
    }

    /** The combination pressed while capturing, with the shortcuts that already use it. */
    take(combo: KeyCombo): void {
        if (this.editingId === null) return;
        this.captured = combo;
        const conflicts = this.registry.getConflicts(this.editingId, combo);
        this.conflictText = conflicts.length > 0 ? `Already used by: ${conflicts.map((c) => c.name).join(", ")}` : "";
    }

    /** Stores the captured combination even when it conflicts. */
    confirm(): void {
        if (this.editingId !== null && this.captured) this.registry.updateShortcut(this.editingId, this.captured);
        this.cancel();
    }

    cancel(): void {
        this.stop();
        this.editingId = null;
        this.captured = null;
        this.conflictText = "";
    }

    private stop(): void {
        this.release?.();
        this.release = null;
    }
}
