import { afterEach, describe, expect, test } from "vitest";
import { CommandRegistry } from "$stores/command-registry";
import { KeyboardManager, VIM_AFTER_Z, VIM_UNFOCUS } from "$stores/keyboard-manager";
import { pushModal } from "$stores/modal-stack";
import { ShortcutRegistry } from "$stores/shortcuts.svelte";

// The dispatcher alone: which key events it looks at and in which order it
// tries the shortcuts. What each command does is tested with the main page.

/** A registry whose every row records its runs; `applies` says which rows apply now. */
function setup({ activeTab = true } = {}) {
    const ran: string[] = [];
    const applies = new Set<string>();
    const shortcuts = new ShortcutRegistry();
    const commands = new CommandRegistry("main");
    for (const id of [...shortcuts.shortcutsArray.map((s) => s.id), VIM_UNFOCUS, VIM_AFTER_Z]) {
        const gated = id === "actions.copy" || id === VIM_AFTER_Z;
        commands.add({
            id,
            window: "main",
            when: () => !gated || applies.has(id),
            run: () => ran.push(id),
            keepsDefault: id === "vim.toggle",
        });
    }
    const manager = new KeyboardManager(commands, { hasActiveTab: () => activeTab, vimMode: () => true }, shortcuts);
    manager.attachUniversal();
    manager.attachVim();
    return {
        ran,
        applies,
        shortcuts,
        manager,
        press(key: string, init: KeyboardEventInit = {}) {
            const e = new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...init });
            (document.activeElement ?? document.body).dispatchEvent(e);
            return e.defaultPrevented;
        },
    };
}

let current: ReturnType<typeof setup> | null = null;
const make = (...args: Parameters<typeof setup>) => (current = setup(...args));
afterEach(() => {
    current?.manager.detachAll();
    current = null;
    document.body.innerHTML = "";
});

describe("the keyboard dispatcher", () => {
    test("in a text field plain keys type, command keys still run their command and Escape runs only its own", () => {
        const k = make();
        const field = document.createElement("textarea");
        document.body.append(field);
        field.focus();
        expect(k.press("j")).toBe(false);
        expect(k.press("/")).toBe(false);
        expect(k.press("?", { shiftKey: true })).toBe(false);
        expect(k.press("k", { ctrlKey: true })).toBe(true);
        expect(k.press("k", { metaKey: true })).toBe(true);
        expect(k.press("Escape")).toBe(true);
        expect(k.ran).toEqual(["actions.clear", "actions.clear", "system.escape"]);
    });

    test("outside a field the system keys come first, then command keys, then plain keys; vim keys go to the vim listener", () => {
        const k = make();
        k.press("?", { shiftKey: true });
        k.press("ArrowDown");
        k.press("1", { metaKey: true });
        k.press("j");
        k.press("Escape");
        expect(k.ran).toEqual([
            "system.help",
            "navigation.down",
            "tabs.switch1",
            "vim.down",
            "system.escape",
            VIM_UNFOCUS,
        ]);
    });

    test("of two shortcuts with the same keys the earlier acts when its command applies, else the later", () => {
        const k = make();
        expect(
            k.shortcuts
                .updateShortcut("actions.copy", { key: "k", modifiers: { meta: true } })
                .conflicts.map((s) => s.name),
        ).toEqual(["Clear Logs"]);
        k.press("k", { ctrlKey: true });
        k.applies.add("actions.copy");
        k.press("k", { ctrlKey: true });
        expect(k.ran).toEqual(["actions.clear", "actions.copy"]);
    });

    test("a key whose command does not apply keeps its default; a command that keeps the default does not suppress it", () => {
        const k = make();
        expect(k.press("z")).toBe(false);
        expect(k.ran).toEqual(["vim.toggle"]);
        expect(k.press("a")).toBe(false);
        k.applies.add(VIM_AFTER_Z);
        expect(k.press("a")).toBe(true);
        expect(k.ran).toEqual(["vim.toggle", VIM_AFTER_Z]);
    });

    test("the vim listener ignores keys in a field and without an active tab", () => {
        const k = make({ activeTab: false });
        k.press("j");
        const field = document.createElement("input");
        document.body.append(field);
        field.focus();
        k.press("G", { shiftKey: true });
        expect(k.ran).toEqual([]);
    });

    test("with a dialog open, plain keys are the dialog's: no row moves, opens or pins behind it; command and system keys still act", () => {
        const k = make();
        const close = pushModal(() => {});
        const button = document.createElement("button");
        document.body.append(button);
        button.focus();
        const plain = ["Enter", " ", "ArrowDown", "j", "G", "p", "d", "Home"].map((key) =>
            k.press(key, { shiftKey: key === "G" }),
        );
        expect(plain).toEqual(plain.map(() => false));
        expect(k.ran).toEqual([]);
        k.press("k", { ctrlKey: true });
        k.press("?", { shiftKey: true });
        close();
        k.press("j");
        expect(k.ran).toEqual(["actions.clear", "system.help", "vim.down"]);
    });

    test("Ctrl+Q and F11 are left to the window even when shortcuts are bound to them; Shift+F11 is not", () => {
        const k = make();
        k.shortcuts.updateShortcut("view.sidebar", { key: "q", modifiers: { meta: true, shift: false, alt: false } });
        k.shortcuts.updateShortcut("vim.down", { key: "F11", modifiers: { meta: false, shift: false, alt: false } });
        k.shortcuts.updateShortcut("view.mode", { key: "F11", modifiers: { meta: false, shift: true, alt: false } });
        const field = document.createElement("textarea");
        for (const inField of [false, true]) {
            if (inField) {
                document.body.append(field);
                field.focus();
            }
            expect(k.press("q", { ctrlKey: true })).toBe(false);
            expect(k.press("Q", { ctrlKey: true, code: "KeyQ" })).toBe(false);
            expect(k.press("F11")).toBe(false);
        }
        expect(k.ran).toEqual([]);
        field.remove();
        expect(k.press("F11", { shiftKey: true })).toBe(true);
        expect(k.ran).toEqual(["view.mode"]);
    });

    test("a detached dispatcher runs nothing", () => {
        const k = make();
        k.manager.detachAll();
        k.press("k", { ctrlKey: true });
        expect(k.ran).toEqual([]);
    });
});
