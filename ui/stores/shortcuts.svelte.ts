// Every keyboard shortcut of the main window is one row of this registry:
// id, texts, category, default and current keys. Views ask the registry;
// they never match keys on their own.

import { errorText } from "./backend";
import { log } from "./logger";
import { storeService } from "./store-service";

export interface KeyModifiers {
    meta?: boolean;
    ctrl?: boolean;
    alt?: boolean;
    shift?: boolean;
}

export interface KeyCombo {
    key: string;
    modifiers: KeyModifiers;
}

export type ShortcutCategory = "system" | "navigation" | "actions" | "tabs" | "view" | "vim";

export interface ShortcutDefinition {
    id: string;
    name: string;
    description: string;
    category: ShortcutCategory;
    defaultKeys: KeyCombo;
    currentKeys: KeyCombo;
    isFixed: boolean;
}

export const CATEGORY_TITLES: Record<ShortcutCategory, string> = {
    system: "System",
    navigation: "Navigation",
    actions: "Actions",
    tabs: "Tabs",
    view: "View",
    vim: "Vim Mode",
};
export const CATEGORY_ORDER: ShortcutCategory[] = ["system", "navigation", "actions", "tabs", "view", "vim"];

export const CUSTOMIZATIONS_KEY = "shortcuts.customizations.v1";

type Row = [id: string, name: string, description: string, keys: string, fixed?: boolean];

/** Keys as "meta+shift+k": M = meta, S = shift; the last part is the key. */
function combo(spec: string): KeyCombo {
    if (spec === " ") return { key: " ", modifiers: {} };
    const parts = spec.split("+");
    const key = parts.pop() ?? "";
    const modifiers: KeyModifiers = {};
    for (const p of parts) {
        if (p === "M") modifiers.meta = true;
        if (p === "S") modifiers.shift = true;
    }
    return { key, modifiers };
}

const ROWS: Row[] = [
    ["system.settings", "Open Settings", "Open the settings modal", "M+,", true],
    ["system.escape", "Close/Cancel", "Close modal or blur input", "Escape", true],
    ["system.help", "Keyboard Help", "Show keyboard shortcuts help", "S+?", true],
    ["navigation.down", "Move Down", "Move focus to next log entry", "ArrowDown"],
    ["navigation.up", "Move Up", "Move focus to previous log entry", "ArrowUp"],
    ["navigation.pageDown", "Page Down", "Scroll down by one page", "PageDown"],
    ["navigation.pageUp", "Page Up", "Scroll up by one page", "PageUp"],
    ["navigation.home", "Go to Top", "Jump to the first log entry", "Home"],
    ["navigation.end", "Go to Bottom", "Jump to the last log entry", "End"],
    ["navigation.focusSearch", "Focus Search", "Focus the search input", "/"],
    ["actions.expand", "Expand/Collapse", "Toggle expansion of focused log", "Enter"],
    ["actions.pin", "Pin/Unpin", "Toggle pin on focused log", " "],
    ["actions.copy", "Copy Log", "Copy focused log to clipboard", "M+c"],
    ["actions.clear", "Clear Logs", "Clear all logs (except pinned)", "M+k"],
    ["actions.saveQuery", "Save Query", "Save the current query", "M+s"],
    ["actions.openSavedQueries", "Open Saved Queries", "Open the saved queries modal", "M+o"],
    ["actions.openHistory", "Query History", "Open the query history modal", "M+h"],
    ["tabs.new", "New Tab", "Create a new tab", "M+t"],
    ["tabs.close", "Close Tab", "Close the current tab", "M+w"],
    ["tabs.settings", "Tab Settings", "Open current tab settings", "M+."],
    ["tabs.next", "Next Tab", "Switch to next tab", "M+S+]"],
    ["tabs.prev", "Previous Tab", "Switch to previous tab", "M+S+["],
    ...Array.from({ length: 9 }, (_, i): Row => [
        `tabs.switch${i + 1}`,
        `Switch to Tab ${i + 1}`,
        `Switch to tab ${i + 1}`,
        `M+${i + 1}`,
    ]),
    ["view.sidebar", "Toggle Sidebar", "Show or hide the sidebar", "M+b"],
    ["view.autoScroll", "Toggle Auto Scroll", "Enable or disable auto-scrolling", "M+S+s"],
    ["view.mode", "Switch View Mode", "Toggle between list and table view", "M+S+l"],
    ["vim.down", "Vim: Move Down", "Move down (vim style)", "j"],
    ["vim.up", "Vim: Move Up", "Move up (vim style)", "k"],
    ["vim.top", "Vim: Go to Top", "Go to top (gg)", "g"],
    ["vim.bottom", "Vim: Go to Bottom", "Go to bottom (G)", "S+G"],
    ["vim.expand", "Vim: Expand Log", "Expand focused log (l)", "l"],
    ["vim.collapse", "Vim: Collapse Log", "Collapse focused log (h)", "h"],
    ["vim.toggle", "Vim: Toggle Expand", "Toggle expand/collapse (za)", "z"],
    ["vim.marker", "Vim: Add Marker", "Add marker above focused log (m)", "m"],
    ["vim.prevPinOrMarker", "Vim: Prev Pin/Marker", "Jump to previous pin or marker ({)", "S+{"],
    ["vim.nextPinOrMarker", "Vim: Next Pin/Marker", "Jump to next pin or marker (})", "S+}"],
    ["vim.pin", "Vim: Pin Log", "Pin focused log (p)", "p"],
    ["vim.halfDown", "Vim: Half Page Down", "Scroll half page down (d)", "d"],
    ["vim.halfUp", "Vim: Half Page Up", "Scroll half page up (u)", "u"],
];

function copyCombo(c: KeyCombo): KeyCombo {
    return { key: c.key, modifiers: { ...c.modifiers } };
}

const FLAGS = ["meta", "ctrl", "alt", "shift"] as const;

export function combosEqual(a: KeyCombo, b: KeyCombo): boolean {
    return a.key.toLowerCase() === b.key.toLowerCase() && FLAGS.every((f) => !!a.modifiers[f] === !!b.modifiers[f]);
}

/** Whether a key event is the combination; "meta" is Command or Control. */
// The physical keys of the punctuation a combo names: with Shift held, a real
// keyboard reports the shifted character ("}" for Shift+]), so the key's code
// is what still says which key it was.
const KEY_CODES: Record<string, string> = {
    "[": "BracketLeft",
    "]": "BracketRight",
    ",": "Comma",
    ".": "Period",
    "/": "Slash",
    ";": "Semicolon",
    "'": "Quote",
    "-": "Minus",
    "=": "Equal",
    "`": "Backquote",
    "\\": "Backslash",
};

export function matchesEvent(event: KeyboardEvent, c: KeyCombo): boolean {
    const m = c.modifiers;
    if (m.meta ? !(event.metaKey || event.ctrlKey) : event.metaKey || event.ctrlKey) return false;
    if (m.ctrl && !event.ctrlKey) return false;
    if (!!m.alt !== event.altKey || !!m.shift !== event.shiftKey) return false;
    if (c.key === " ") return event.key === " " || event.code === "Space";
    if (c.key.length === 1) {
        if (event.key.toLowerCase() === c.key.toLowerCase()) return true;
        const code = KEY_CODES[c.key] ?? (c.key >= "0" && c.key <= "9" ? `Digit${c.key}` : undefined);
        return code !== undefined && event.code === code;
    }
    return event.key === c.key;
}

export function isApplePlatform(): boolean {
    const nav = globalThis.navigator as (Navigator & { userAgentData?: { platform?: string } }) | undefined;
    const platform = nav?.userAgentData?.platform ?? nav?.platform ?? "";
    return /mac|iphone|ipad/i.test(platform);
}

const KEY_NAMES: Record<string, string> = {
    ArrowUp: "↑",
    ArrowDown: "↓",
    ArrowLeft: "←",
    ArrowRight: "→",
    Escape: "Esc",
    Enter: "↵",
    " ": "Space",
    PageUp: "PgUp",
    PageDown: "PgDn",
};

export function formatCombo(c: KeyCombo, apple = isApplePlatform()): string {
    const marks = apple
        ? { meta: "⌘", ctrl: "⌃", alt: "⌥", shift: "⇧" }
        : { meta: "Ctrl+", ctrl: "Ctrl+", alt: "Alt+", shift: "Shift+" };
    const prefix = FLAGS.filter((f) => c.modifiers[f])
        .map((f) => marks[f])
        .join("");
    const key = KEY_NAMES[c.key] ?? (c.key.length === 1 ? c.key.toUpperCase() : c.key);
    return prefix + key;
}

export class ShortcutRegistry {
    shortcuts = $state.raw(new Map<string, ShortcutDefinition>());

    constructor() {
        const map = new Map<string, ShortcutDefinition>();
        for (const [id, name, description, keys, fixed] of ROWS) {
            const defaultKeys = combo(keys);
            map.set(id, {
                id,
                name,
                description,
                category: id.split(".")[0] as ShortcutCategory,
                defaultKeys,
                currentKeys: copyCombo(defaultKeys),
                isFixed: !!fixed,
            });
        }
        this.shortcuts = map;
    }

    get shortcutsArray(): ShortcutDefinition[] {
        return [...this.shortcuts.values()];
    }

    get categorizedShortcuts(): Map<ShortcutCategory, ShortcutDefinition[]> {
        return new Map(CATEGORY_ORDER.map((c) => [c, this.getByCategory(c)]));
    }

    getShortcut(id: string): ShortcutDefinition | undefined {
        return this.shortcuts.get(id);
    }

    getByCategory(category: ShortcutCategory): ShortcutDefinition[] {
        return this.shortcutsArray.filter((s) => s.category === category);
    }

    findByKeyCombo(c: KeyCombo): ShortcutDefinition | undefined {
        return this.shortcutsArray.find((s) => combosEqual(s.currentKeys, c));
    }

    getConflicts(id: string, c: KeyCombo): ShortcutDefinition[] {
        return this.shortcutsArray.filter((s) => s.id !== id && combosEqual(s.currentKeys, c));
    }

    /** The current keys of a shortcut as text, for button titles. */
    display(id: string): string {
        const s = this.shortcuts.get(id);
        return s ? formatCombo(s.currentKeys) : "";
    }

    updateShortcut(id: string, c: KeyCombo): { success: boolean; conflicts: ShortcutDefinition[] } {
        const s = this.shortcuts.get(id);
        if (!s || s.isFixed) return { success: false, conflicts: [] };
        const conflicts = this.getConflicts(id, c);
        this.replace(id, copyCombo(c));
        void this.saveToPersistence();
        return { success: true, conflicts };
    }

    resetShortcut(id: string): void {
        const s = this.shortcuts.get(id);
        if (!s || s.isFixed) return;
        this.replace(id, copyCombo(s.defaultKeys));
        void this.saveToPersistence();
    }

    resetAll(): void {
        const map = new Map(this.shortcuts);
        for (const [id, s] of map) {
            if (!s.isFixed) map.set(id, { ...s, currentKeys: copyCombo(s.defaultKeys) });
        }
        this.shortcuts = map;
        void this.saveToPersistence();
    }

    isModified(id: string): boolean {
        const s = this.shortcuts.get(id);
        return !!s && !combosEqual(s.currentKeys, s.defaultKeys);
    }

    private replace(id: string, keys: KeyCombo): void {
        const map = new Map(this.shortcuts);
        const s = map.get(id);
        if (s) map.set(id, { ...s, currentKeys: keys });
        this.shortcuts = map;
    }

    customizations(): Record<string, KeyCombo> {
        const out: Record<string, KeyCombo> = {};
        for (const s of this.shortcuts.values()) {
            if (!s.isFixed && this.isModified(s.id)) out[s.id] = copyCombo(s.currentKeys);
        }
        return out;
    }

    async saveToPersistence(): Promise<void> {
        try {
            await storeService.set(CUSTOMIZATIONS_KEY, this.customizations());
        } catch (error) {
            log.error(`Failed to save shortcuts: ${errorText(error)}`);
        }
    }

    async loadFromPersistenceAsync(): Promise<void> {
        try {
            const stored = await storeService.get<Record<string, unknown>>(CUSTOMIZATIONS_KEY);
            if (!stored || typeof stored !== "object") return;
            const map = new Map(this.shortcuts);
            for (const [id, value] of Object.entries(stored)) {
                const s = map.get(id);
                if (!s || s.isFixed || !isKeyCombo(value)) continue;
                map.set(id, { ...s, currentKeys: copyCombo(value) });
            }
            this.shortcuts = map;
        } catch (error) {
            log.error(`Failed to load shortcuts: ${errorText(error)}`);
        }
    }
}

function isKeyCombo(value: unknown): value is KeyCombo {
    if (typeof value !== "object" || value === null) return false;
    const v = value as { key?: unknown; modifiers?: unknown };
    return typeof v.key === "string" && v.key !== "" && (v.modifiers === undefined || typeof v.modifiers === "object");
}

export const shortcutRegistry = new ShortcutRegistry();
