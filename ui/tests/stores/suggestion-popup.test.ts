import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";
import type { Insertion, Suggestion, SuggestionProvider } from "$stores/suggestions";
import { groupByCategory, placePopup } from "$stores/suggestions";

let fake: FakeBackend;
beforeEach(async () => {
    fake = await freshWindow();
    vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const s = (value: string, category?: string): Suggestion => ({ value, label: value, category });

/** A provider that lists whatever `answer` says for any text ending in "#". */
function provider(
    answer: (text: string) => Promise<Suggestion[]> | Suggestion[],
): SuggestionProvider & { asked: string[] } {
    const asked: string[] = [];
    return {
        asked,
        shouldTrigger: (c) => c.textBeforeCursor.endsWith("#"),
        getSuggestions: (c) => {
            asked.push(c.textBeforeCursor);
            return answer(c.textBeforeCursor);
        },
        transformForInsertion: (x) => `<${x.value}>`,
        getReplacementStart: (c) => c.cursorPosition - 1,
    };
}

class Field {
    value = "";
    caret = 0;
    marked = false;
    applied: Insertion[] = [];
    read = () => ({ value: this.value, selectionStart: this.caret });
    measureCaret = () => ({ top: 0, left: 0, height: 16 });
    markOpen = (open: boolean) => (this.marked = open);
    apply = (i: Insertion) => {
        this.applied.push(i);
        this.value = i.value;
        this.caret = i.caret;
    };
    type(text: string) {
        this.value += text;
        this.caret = this.value.length;
    }
}

async function popup(p: SuggestionProvider, debounce = 150, max = 20) {
    const { SuggestionPopupState } = await import("$stores/suggestion-popup.svelte");
    const state = new SuggestionPopupState(p, debounce, max);
    const field = new Field();
    state.attach(field);
    return { state, field };
}

const key = (k: string) => new KeyboardEvent("keydown", { key: k, cancelable: true });

describe("the suggestion timer", () => {
    test("only the last input within the debounce interval asks, 150 ms after it", async () => {
        const p = provider(() => [s("a")]);
        const { state, field } = await popup(p);
        for (const ch of "ab#") {
            field.type(ch);
            state.input();
            vi.advanceTimersByTime(100);
        }
        expect(p.asked).toEqual([]);
        vi.advanceTimersByTime(49);
        expect(p.asked).toEqual([]);
        vi.advanceTimersByTime(1);
        await settle();
        expect(p.asked).toEqual(["ab#"]);
        expect(state.open).toBe(true);
        expect(field.marked).toBe(true);
    });

    test("no trigger closes the list without asking", async () => {
        const p = provider(() => [s("a")]);
        const { state, field } = await popup(p);
        field.type("x#");
        state.input();
        vi.advanceTimersByTime(150);
        await settle();
        field.type("y");
        state.input();
        vi.advanceTimersByTime(150);
        await settle();
        expect(p.asked).toEqual(["x#"]);
        expect(state.open).toBe(false);
        expect(field.marked).toBe(false);
    });

    test("a failing provider closes the list after one log line", async () => {
        const { state, field } = await popup(provider(() => Promise.reject("no data")));
        field.type("#");
        state.input();
        vi.advanceTimersByTime(150);
        await settle();
        expect(state.open).toBe(false);
        expect(fake.logLines()).toEqual(["Failed to get suggestions: no data"]);
    });

    test("an empty answer does not open the list; more than the maximum are cut", async () => {
        const many = Array.from({ length: 30 }, (_, i) => s(`n${i}`));
        const { state, field } = await popup(
            provider((t) => (t === "#" ? [] : many)),
            150,
            20,
        );
        field.type("#");
        state.input();
        vi.advanceTimersByTime(150);
        await settle();
        expect(state.open).toBe(false);
        field.type("#");
        state.input();
        vi.advanceTimersByTime(150);
        await settle();
        expect(state.suggestions).toHaveLength(20);
    });

    test("losing the focus closes the list 150 ms later, and an answer that arrives after closing is dropped", async () => {
        let release: (list: Suggestion[]) => void = () => {};
        const { state, field } = await popup(
            provider((t) => (t === "#" ? [s("a")] : new Promise((r) => (release = r)))),
        );
        field.type("#");
        state.input();
        vi.advanceTimersByTime(150);
        await settle();
        state.blur();
        vi.advanceTimersByTime(149);
        expect(state.open).toBe(true);
        vi.advanceTimersByTime(1);
        expect(state.open).toBe(false);

        field.type("#");
        state.input();
        vi.advanceTimersByTime(150);
        state.close();
        release([s("late")]);
        await settle();
        expect(state.open).toBe(false);
    });

    test("detaching cancels a pending request", async () => {
        const p = provider(() => [s("a")]);
        const { state, field } = await popup(p);
        field.type("#");
        state.input();
        state.detach();
        vi.advanceTimersByTime(500);
        await settle();
        expect(p.asked).toEqual([]);
    });
});

describe("keys while the list shows", () => {
    async function opened() {
        const { state, field } = await popup(provider(() => [s("a"), s("b"), s("c")]));
        field.type("x #");
        state.input();
        vi.advanceTimersByTime(150);
        await settle();
        return { state, field };
    }

    test("Arrow Down and Up move the selection and wrap at both ends", async () => {
        const { state } = await opened();
        const moves: Array<[string, number]> = [
            ["ArrowUp", 2],
            ["ArrowDown", 0],
            ["ArrowDown", 1],
            ["ArrowDown", 2],
            ["ArrowDown", 0],
        ];
        for (const [k, expected] of moves) {
            const event = key(k);
            expect(state.keydown(event)).toBe(true);
            expect(event.defaultPrevented).toBe(true);
            expect(state.selectedIndex).toBe(expected);
        }
    });

    test.each(["Enter", "Tab"])("%s inserts the selected entry at the caret and closes the list", async (k) => {
        const { state, field } = await opened();
        const told: string[] = [];
        (state.provider as SuggestionProvider).inserted = (x) => told.push(x.value);
        state.keydown(key("ArrowDown"));
        const event = key(k);
        state.keydown(event);
        expect(event.defaultPrevented).toBe(true);
        expect(field.applied).toEqual([{ value: "x <b>", caret: 5 }]);
        expect(told).toEqual(["b"]);
        expect(state.open).toBe(false);
        expect(field.marked).toBe(false);
    });

    test("Escape closes only the list: its default is prevented and no other handler runs", async () => {
        const { state } = await opened();
        const target = new EventTarget();
        const later = vi.fn();
        target.addEventListener("keydown", (e) => state.keydown(e as KeyboardEvent));
        target.addEventListener("keydown", later);
        const event = key("Escape");
        target.dispatchEvent(event);
        expect(event.defaultPrevented).toBe(true);
        expect(later).not.toHaveBeenCalled();
        expect(state.open).toBe(false);
        // The next Escape is no longer the list's.
        const next = key("Escape");
        expect(state.keydown(next)).toBe(false);
        expect(next.defaultPrevented).toBe(false);
    });

    test("Shift+Enter inserts nothing and closes the list, so the line break is the field's", async () => {
        const { state, field } = await opened();
        const event = new KeyboardEvent("keydown", { key: "Enter", shiftKey: true, cancelable: true });
        expect(state.keydown(event)).toBe(false);
        expect(event.defaultPrevented).toBe(false);
        expect(field.applied).toEqual([]);
        expect([state.open, field.marked]).toEqual([false, false]);
    });

    test("other keys pass", async () => {
        const { state } = await opened();
        const event = key("a");
        expect(state.keydown(event)).toBe(false);
        expect(event.defaultPrevented).toBe(false);
    });

    test("keys typed after the list was computed are kept: the entry goes in at the caret as it is now", async () => {
        const { state, field } = await opened();
        field.type(" #");
        const event = key("Enter");
        expect(state.keydown(event)).toBe(true);
        expect(field.applied).toEqual([{ value: "x # <a>", caret: 7 }]);
    });

    test("once the typed text no longer asks for suggestions, Enter closes the list and is the field's", async () => {
        const { state, field } = await opened();
        field.type("zz");
        const event = key("Enter");
        expect(state.keydown(event)).toBe(false);
        expect(event.defaultPrevented).toBe(false);
        expect(field.applied).toEqual([]);
        expect(state.open).toBe(false);
    });
});

describe("grouping and placing the list", () => {
    test("groups come in the order their categories first occur; entries keep their overall index", () => {
        const groups = groupByCategory([s("a", "X"), s("b", "Y"), s("c", "X"), s("d")]);
        expect(groups.map((g) => [g.category, g.entries.map((e) => [e.suggestion.value, e.index])])).toEqual([
            [
                "X",
                [
                    ["a", 0],
                    ["c", 2],
                ],
            ],
            ["Y", [["b", 1]]],
            ["", [["d", 3]]],
        ]);
    });

    const base = { fieldTop: 100, fieldLeft: 50, scrollTop: 0, scrollLeft: 0, windowWidth: 1000, windowHeight: 800 };
    test.each([
        ["under the caret", { caret: { top: 20, left: 30, height: 16 } }, { left: 80, height: 360, top: 140 }],
        [
            "short room below: the height shrinks",
            { fieldTop: 500, caret: { top: 20, left: 0, height: 16 } },
            { left: 50, height: 250, top: 540 },
        ],
        [
            "near the bottom with more room above: opens upwards, 4 px above the caret line",
            { fieldTop: 700, caret: { top: 20, left: 0, height: 16 } },
            { left: 50, height: 360, bottom: 84 },
        ],
        [
            "scrolled field",
            { scrollTop: 15, scrollLeft: 20, caret: { top: 20, left: 30, height: 16 } },
            { left: 60, height: 360, top: 125 },
        ],
        [
            "the right edge stays 10 px inside the window",
            { fieldLeft: 900, caret: { top: 0, left: 0, height: 16 } },
            { left: 670, height: 360, top: 120 },
        ],
        [
            "never left of 10 px",
            { fieldLeft: -40, caret: { top: 0, left: 0, height: 16 } },
            { left: 10, height: 360, top: 120 },
        ],
    ])("%s", (_, input, expected) => {
        expect(placePopup({ ...base, ...input })).toEqual(expected);
    });
});
