import { describe, expect, test } from "vitest";
import { settle, freshWindowEachTest } from "../fake-backend";

const fake = freshWindowEachTest();

async function editor() {
    const { ShortcutRegistry } = await import("$stores/shortcuts.svelte");
    const { ShortcutEditor } = await import("$stores/shortcut-editor.svelte");
    const registry = new ShortcutRegistry();
    return { registry, editor: new ShortcutEditor(registry) };
}

const press = (key: string, mods: Partial<KeyboardEventInit> = {}) =>
    document.body.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods }));

describe("the shortcut editor", () => {
    test("Shift alone changes nothing; Control+K is captured with meta, reports its conflict and is stored", async () => {
        const { registry, editor: e } = await editor();
        e.startEditing("actions.copy");
        press("Shift", { shiftKey: true });
        expect(e.captured).toBeNull();
        press("k", { ctrlKey: true });
        expect(e.captured).toEqual({ key: "k", modifiers: { meta: true, shift: false, alt: false } });
        expect(e.conflictText).toBe("Already used by: Clear Logs");
        e.confirm();
        expect(registry.getShortcut("actions.copy")?.currentKeys).toEqual({
            key: "k",
            modifiers: { meta: true, shift: false, alt: false },
        });
        expect(e.editingId).toBeNull();
        await settle();
        expect(fake.file.get("shortcuts.customizations.v1")).toEqual({
            "actions.copy": { key: "k", modifiers: { meta: true, shift: false, alt: false } },
        });
    });

    test("Escape ends editing and keeps the old combination; the press reaches nothing else", async () => {
        const { registry, editor: e } = await editor();
        let reachedPage = 0;
        const page = () => reachedPage++;
        document.addEventListener("keydown", page, true);
        e.startEditing("view.sidebar");
        press("x");
        press("Escape");
        expect([e.editingId, reachedPage]).toEqual([null, 0]);
        expect(registry.isModified("view.sidebar")).toBe(false);
        press("y");
        expect(reachedPage).toBe(1);
        document.removeEventListener("keydown", page, true);
    });

    test("a fixed shortcut cannot be edited", async () => {
        const { editor: e } = await editor();
        e.startEditing("system.help");
        expect(e.editingId).toBeNull();
    });

    test.each([
        ["an empty search shows every shortcut", "", 47],
        ["ctrl finds every combination with Control", "ctrl", 23],
        ["a name in any case", "VIM: PIN", 1],
        ["a description", "half page", 2],
        ["nothing", "no such thing", 0],
    ])("%s", async (_, search, count) => {
        const { editor: e } = await editor();
        e.search = search;
        expect(e.groups.flatMap((g) => g.shortcuts)).toHaveLength(count);
        if (search === "ctrl")
            expect(e.groups.flatMap((g) => g.shortcuts).every((s) => s.currentKeys.modifiers.meta)).toBe(true);
    });

    test("the search placeholder names the platform's command key", async () => {
        const { shortcutSearchPlaceholder } = await import("$stores/shortcut-editor.svelte");
        expect(shortcutSearchPlaceholder(false)).toBe("Search by name or shortcut (e.g., 'save' or 'Ctrl+S')");
        expect(shortcutSearchPlaceholder(true)).toBe("Search by name or shortcut (e.g., 'save' or '⌘S')");
    });
});
