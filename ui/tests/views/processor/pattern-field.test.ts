import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { installFakeBackend, settle } from "../../fake-backend";
import PatternFieldHarness from "./PatternFieldHarness.svelte";

beforeEach(() => {
    installFakeBackend().on("list_all_library_patterns", []);
    vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

function field(): HTMLTextAreaElement {
    return screen.getAllByPlaceholderText("pattern").at(-1) as HTMLTextAreaElement;
}

async function typeText(area: HTMLTextAreaElement, text: string) {
    area.focus();
    area.value += text;
    area.setSelectionRange(area.value.length, area.value.length);
    await fireEvent.input(area);
    vi.advanceTimersByTime(150);
    await settle();
    flushSync();
}

const options = () => screen.queryAllByRole("option").map((o) => o.querySelector(".font-mono")?.textContent);

describe("the grok pattern field with its suggestion list", () => {
    test("typing %{TIM lists TIME first; Enter inserts %{TIME: with the caret after the colon", async () => {
        const onEditorEscape = vi.fn();
        render(PatternFieldHarness, { onEditorEscape });
        const area = field();
        await typeText(area, "%{TIM");
        expect(options().slice(0, 3)).toEqual(["TIME", "TIMESTAMP_ISO8601", "SYSLOGTIMESTAMP"]);
        expect(area.getAttribute("data-autocomplete-open")).toBe("true");
        expect(screen.getAllByRole("option")[0].getAttribute("aria-selected")).toBe("true");
        await fireEvent.keyDown(area, { key: "Enter" });
        flushSync();
        expect(area.value).toBe("%{TIME:");
        expect(area.selectionStart).toBe(7);
        expect(screen.queryByRole("listbox")).toBeNull();
        expect(area.hasAttribute("data-autocomplete-open")).toBe(false);
    });

    test("Escape with the list open closes only the list; the next Escape reaches the editor", async () => {
        const onEditorEscape = vi.fn();
        render(PatternFieldHarness, { onEditorEscape });
        const area = field();
        await typeText(area, "%");
        expect(options()).toHaveLength(20);
        await fireEvent.keyDown(area, { key: "Escape" });
        flushSync();
        expect(screen.queryByRole("listbox")).toBeNull();
        expect(onEditorEscape).not.toHaveBeenCalled();
        await fireEvent.keyDown(area, { key: "Escape" });
        expect(onEditorEscape).toHaveBeenCalledTimes(1);
    });

    test("pressing the mouse on an entry inserts it; leaving the field closes the list 150 ms later", async () => {
        render(PatternFieldHarness);
        const area = field();
        await typeText(area, "x %{IPV");
        await fireEvent.mouseDown(screen.getByRole("option", { name: /IPV6/ }));
        flushSync();
        expect(area.value).toBe("x %{IPV6:");

        await typeText(area, " %{WOR");
        expect(options()).toEqual(["WORD"]);
        await fireEvent.blur(area);
        vi.advanceTimersByTime(149);
        flushSync();
        expect(screen.queryByRole("listbox")).not.toBeNull();
        vi.advanceTimersByTime(1);
        flushSync();
        expect(screen.queryByRole("listbox")).toBeNull();
    });

    test("expanded, Escape collapses the view and goes no further; the expanded field gets suggestions", async () => {
        const onEditorEscape = vi.fn();
        render(PatternFieldHarness, { onEditorEscape });
        await fireEvent.click(screen.getByTitle("Expand to fullscreen"));
        await vi.runAllTimersAsync();
        flushSync();
        expect(screen.getByText("Expanded Editor")).toBeTruthy();
        const area = field();
        expect(document.activeElement).toBe(area);
        await typeText(area, "%{UUI");
        expect(options()).toEqual(["UUID"]);
        await fireEvent.keyDown(area, { key: "Escape" });
        flushSync();
        expect(screen.getByText("Expanded Editor")).toBeTruthy();
        await fireEvent.keyDown(area, { key: "Escape" });
        flushSync();
        expect(screen.queryByText("Expanded Editor")).toBeNull();
        expect(onEditorEscape).not.toHaveBeenCalled();
    });
});
