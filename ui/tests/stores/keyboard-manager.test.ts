import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { KeyboardManager, type KeyboardActions, type KeyItem } from "$stores/keyboard-manager";
import { ShortcutRegistry } from "$stores/shortcuts.svelte";
import { ToastStore } from "$stores/toast";

/** Time for waits: CI machines are loaded. */
const WAIT = { timeout: 5000 };

type Calls = Array<[string, ...unknown[]]>;

function setup(itemCount = 30, { activeTab = true, listHeight = 720 } = {}) {
    const calls: Calls = [];
    const items: KeyItem[] = Array.from({ length: itemCount }, (_, i) => ({ id: `log-${i}`, Plain: `line ${i}` }));
    let focused = -1;
    const pinned = new Set<string>();
    const actions = new Proxy({} as KeyboardActions, {
        get: (_, name: string) => {
            if (name === "getFirstVisibleIndex") return () => 7;
            if (name === "isPinOrMarker") return (id: string) => pinned.has(id);
            return (...args: unknown[]) => calls.push([name, ...args]);
        },
    });
    const container = document.createElement("div");
    Object.defineProperty(container, "clientHeight", { value: listHeight });
    container.scrollBy = () => {};
    const toast = new ToastStore();
    const manager = new KeyboardManager(
        {
            hasActiveTab: () => activeTab,
            items: () => items,
            focusedIndex: () => focused,
            setFocusedIndex: (i) => (focused = i),
            vimMode: () => true,
            toggleKeyboardHelp: () => calls.push(["toggleKeyboardHelp"]),
            scrollContainer: () => container,
            actions,
        },
        new ShortcutRegistry(),
        toast,
    );
    manager.attachUniversal();
    manager.attachVim();
    return {
        calls,
        items,
        pinned,
        toast,
        manager,
        get focused() {
            return focused;
        },
        set focused(i: number) {
            focused = i;
        },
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
    vi.useRealTimers();
    document.body.innerHTML = "";
});

describe("the general keys", () => {
    test("in the query field plain keys type; command keys still act; Escape blurs unless a list is open", () => {
        const k = make();
        const field = document.createElement("textarea");
        document.body.append(field);
        field.focus();
        expect(k.press("j")).toBe(false);
        expect(k.press("/")).toBe(false);
        expect(k.press("?", { shiftKey: true })).toBe(false);
        expect(k.press("k", { ctrlKey: true })).toBe(true);
        expect(k.press("k", { metaKey: true })).toBe(true);
        expect(k.calls).toEqual([["clearLog"], ["clearLog"]]);
        field.setAttribute("data-autocomplete-open", "");
        k.press("Escape");
        expect(document.activeElement).toBe(field);
        field.removeAttribute("data-autocomplete-open");
        k.press("Escape");
        expect(document.activeElement).not.toBe(field);
    });

    test("Arrow Down focuses the first entry and Arrow Up the last when none is focused", () => {
        const k = make(5);
        k.press("ArrowDown");
        expect(k.focused).toBe(0);
        k.focused = -1;
        k.press("ArrowUp");
        expect(k.focused).toBe(4);
        expect(k.calls.at(-1)).toEqual(["scrollToLog", 4]);
    });

    test.each([
        [720, 5, 23],
        [200, 5, 15],
    ])("Page Down on a list %d px high moves the focus from %d to %d", (height, from, to) => {
        const k = make(100, { listHeight: height });
        k.focused = from;
        k.press("PageDown");
        expect(k.focused).toBe(to);
    });

    test("Cmd+1 selects the first tab; Cmd+9 asks for a tab that may not exist and still suppresses the key", () => {
        const k = make();
        expect(k.press("1", { metaKey: true })).toBe(true);
        expect(k.press("9", { ctrlKey: true })).toBe(true);
        expect(k.calls).toEqual([["switchToTab", 0], ["switchToTab", 8]]);
    });

    test("copying a plain entry copies its text; a structured one copies nothing", async () => {
        const writes: string[] = [];
        Object.assign(navigator, { clipboard: { writeText: async (t: string) => void writes.push(t) } });
        const k = make(2);
        k.items[1] = { id: "s", Structured: { raw: "x" } } as unknown as KeyItem;
        k.focused = 0;
        k.press("c", { ctrlKey: true });
        await vi.waitFor(() => expect(writes).toEqual(["line 0"]), WAIT);
        k.focused = 1;
        k.press("c", { ctrlKey: true });
        await Promise.resolve();
        expect(writes).toEqual(["line 0"]);
    });

    test("without an active tab moving the focus is not handled", () => {
        const k = make(3, { activeTab: false });
        expect(k.press("ArrowDown")).toBe(false);
        expect(k.press("?", { shiftKey: true })).toBe(true);
        expect(k.calls).toEqual([["toggleKeyboardHelp"]]);
    });
});

describe("the vim keys", () => {
    beforeEach(() => vi.useFakeTimers());

    test("j with no focus focuses the first visible entry", () => {
        const k = make();
        k.press("j");
        expect(k.focused).toBe(7);
        k.press("j");
        expect(k.focused).toBe(8);
    });

    test("g g within 600 ms goes to the top; with a pause of 700 ms it does not", () => {
        const k = make();
        k.focused = 9;
        k.press("g");
        vi.advanceTimersByTime(700);
        k.press("g");
        expect(k.focused).toBe(9);
        vi.advanceTimersByTime(100);
        k.press("g");
        expect(k.focused).toBe(0);
    });

    test("z then a within 600 ms toggles the focused entry; a alone does nothing", () => {
        const k = make();
        k.focused = 2;
        k.press("a");
        expect(k.calls).toEqual([]);
        expect(k.press("z")).toBe(false);
        vi.advanceTimersByTime(300);
        k.press("a");
        expect(k.calls).toEqual([["toggleExpandLog", "log-2"]]);
    });

    test("} with no focus finds the first pin or marker from the top; { searches backwards", () => {
        const k = make(10);
        k.pinned.add("log-3").add("log-6");
        k.press("}", { shiftKey: true });
        expect(k.focused).toBe(3);
        k.press("}", { shiftKey: true });
        expect(k.focused).toBe(6);
        k.press("{", { shiftKey: true });
        expect(k.focused).toBe(3);
    });

    test("d with Control held is not the vim half page", () => {
        const k = make();
        k.focused = 0;
        k.press("d", { ctrlKey: true });
        expect(k.focused).toBe(0);
        k.press("d");
        expect(k.focused).toBe(10);
    });
});
