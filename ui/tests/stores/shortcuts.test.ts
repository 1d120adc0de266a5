import { describe, expect, test } from "vitest";
import { settle, freshWindowEachTest } from "../fake-backend";
import { formatCombo, matchesEvent, type KeyCombo } from "$stores/shortcuts.svelte";

const fake = freshWindowEachTest();

async function registry() {
    const { ShortcutRegistry } = await import("$stores/shortcuts.svelte");
    return new ShortcutRegistry();
}

const key = (k: string, mods: Partial<KeyboardEventInit> = {}) => new KeyboardEvent("keydown", { key: k, ...mods });
const M = (k: string): KeyCombo => ({ key: k, modifiers: { meta: true } });

describe("matching key events", () => {
    test.each([
        ["Ctrl+B matches meta+b", key("b", { ctrlKey: true }), M("b"), true],
        ["Command+B matches meta+b", key("b", { metaKey: true }), M("b"), true],
        ["B alone does not match meta+b", key("b"), M("b"), false],
        ["Ctrl+J does not match plain j", key("j", { ctrlKey: true }), { key: "j", modifiers: {} }, false],
        [
            "Shift+G (reported G) matches shift+G",
            key("G", { shiftKey: true }),
            { key: "G", modifiers: { shift: true } },
            true,
        ],
        ["g without shift does not match shift+G", key("g"), { key: "G", modifiers: { shift: true } }, false],
        [
            "the space bar by code matches space",
            new KeyboardEvent("keydown", { key: "Spacebar", code: "Space" }),
            { key: " ", modifiers: {} },
            true,
        ],
        ["ArrowDown matches only itself", key("arrowdown"), { key: "ArrowDown", modifiers: {} }, false],
        [
            "ctrl needs the Control key, not Command",
            key("x", { metaKey: true }),
            { key: "x", modifiers: { meta: true, ctrl: true } },
            false,
        ],
        ["alt must be down exactly when set", key("x", { altKey: true }), { key: "x", modifiers: {} }, false],
        [
            "Ctrl+Shift+] as a keyboard reports it (key }) matches meta+shift+]",
            key("}", { ctrlKey: true, shiftKey: true, code: "BracketRight" }),
            { key: "]", modifiers: { meta: true, shift: true } },
            true,
        ],
        [
            "Ctrl+Shift+[ does not match meta+shift+]",
            key("{", { ctrlKey: true, shiftKey: true, code: "BracketLeft" }),
            { key: "]", modifiers: { meta: true, shift: true } },
            false,
        ],
        [
            "Ctrl+1 on another layout (key &) matches meta+1 by its code",
            key("&", { ctrlKey: true, code: "Digit1" }),
            M("1"),
            true,
        ],
    ])("%s", (_, event, combo, expected) => {
        expect(matchesEvent(event, combo)).toBe(expected);
    });

    test.each([
        [M("k"), false, "Ctrl+K"],
        [{ key: "G", modifiers: { shift: true } }, false, "Shift+G"],
        [{ key: "]", modifiers: { meta: true, shift: true } }, false, "Ctrl+Shift+]"],
        [{ key: "ArrowUp", modifiers: {} }, false, "↑"],
        [{ key: " ", modifiers: {} }, false, "Space"],
        [{ key: "Enter", modifiers: {} }, false, "↵"],
        [{ key: "PageDown", modifiers: {} }, false, "PgDn"],
        [{ key: "Escape", modifiers: {} }, false, "Esc"],
        [{ key: "k", modifiers: { meta: true, alt: true } }, true, "⌘⌥K"],
    ])("%j shows as %s on %s", (combo, apple, text) => {
        expect(formatCombo(combo, apple as boolean)).toBe(text);
    });
});

describe("the registry", () => {
    test("holds every shortcut with its default keys, categories in display order", async () => {
        const r = await registry();
        expect(r.shortcutsArray).toHaveLength(47);
        expect([...r.categorizedShortcuts.keys()]).toEqual(["system", "navigation", "actions", "tabs", "view", "vim"]);
        expect(r.getShortcut("tabs.switch9")?.defaultKeys).toEqual(M("9"));
        expect(r.getShortcut("actions.pin")?.defaultKeys).toEqual({ key: " ", modifiers: {} });
        expect(r.display("tabs.next")).toBe("Ctrl+Shift+]");
    });

    test("a rebind reports its conflicts and both then share the keys; the earlier one is found first", async () => {
        const r = await registry();
        const result = r.updateShortcut("actions.copy", M("k"));
        expect(result.success).toBe(true);
        expect(result.conflicts.map((s) => s.name)).toEqual(["Clear Logs"]);
        expect(r.findByKeyCombo(M("K"))?.id).toBe("actions.copy");
        await settle();
        expect(fake.file.get("shortcuts.customizations.v1")).toEqual({ "actions.copy": M("k") });
    });

    test("fixed shortcuts and unknown ids cannot be rebound", async () => {
        const r = await registry();
        expect(r.updateShortcut("system.help", M("h"))).toEqual({ success: false, conflicts: [] });
        expect(r.updateShortcut("nope", M("h"))).toEqual({ success: false, conflicts: [] });
        expect(r.getShortcut("system.help")?.currentKeys).toEqual({ key: "?", modifiers: { shift: true } });
    });

    test("resetting removes the entry from the stored object", async () => {
        const r = await registry();
        r.updateShortcut("view.sidebar", M("e"));
        r.updateShortcut("vim.down", { key: "n", modifiers: {} });
        r.resetShortcut("view.sidebar");
        await settle();
        expect(fake.file.get("shortcuts.customizations.v1")).toEqual({ "vim.down": { key: "n", modifiers: {} } });
        r.resetAll();
        await settle();
        expect(fake.file.get("shortcuts.customizations.v1")).toEqual({});
        expect(r.isModified("vim.down")).toBe(false);
    });

    test("stored customisations of unknown, fixed or malformed entries are ignored", async () => {
        fake.file.set("shortcuts.customizations.v1", {
            "tabs.new": M("n"),
            "system.settings": M("p"),
            gone: M("q"),
            "vim.up": "k",
        });
        const r = await registry();
        await r.loadFromPersistenceAsync();
        expect(r.getShortcut("tabs.new")?.currentKeys).toEqual(M("n"));
        expect(r.getShortcut("system.settings")?.currentKeys).toEqual(M(","));
        expect(r.getShortcut("vim.up")?.currentKeys).toEqual({ key: "k", modifiers: {} });
    });

    test("a failed load leaves the defaults in force", async () => {
        fake.fail("plugin:store|load", "locked");
        fake.fail("plugin:store|get", "locked");
        const r = await registry();
        await r.loadFromPersistenceAsync();
        expect(r.isModified("tabs.new")).toBe(false);
    });
});
