import { beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { installFakeBackend } from "../../fake-backend";
import QueryBar from "$views/log/QueryBar.svelte";
import { toast, type Toast } from "$stores/toast";

beforeEach(() => {
    installFakeBackend();
});

function props(extra = {}) {
    return {
        searchText: "",
        queryHistory: ['level="error"'],
        isFiltering: false,
        autoScroll: true,
        aggregation: new Map([["level", new Map([["error", 2]])]]),
        onSearchChange: vi.fn(),
        onSubmitQuery: vi.fn(),
        clearSearch: vi.fn(),
        clearLog: vi.fn(),
        onDeleteHistoryItem: vi.fn(),
        clearHistory: vi.fn(),
        onOpenPipelineSettings: vi.fn(),
        onResumeAutoScroll: vi.fn(),
        ...extra,
    };
}

describe("the query bar", () => {
    test("Enter runs the query; Shift+Enter does not", async () => {
        const p = props();
        render(QueryBar, p);
        const field = screen.getByRole("textbox", { name: "Query" });
        await fireEvent.input(field, { target: { value: "level:err" } });
        await fireEvent.keyDown(field, { key: "Enter", shiftKey: true });
        expect(p.onSubmitQuery).not.toHaveBeenCalled();
        await fireEvent.keyDown(field, { key: "Enter" });
        expect(p.onSearchChange).toHaveBeenCalledWith("level:err");
        expect(p.onSubmitQuery).toHaveBeenCalledWith("level:err");
    });

    test("while the query runs the field keeps the focus and takes no keys; Enter runs it once", async () => {
        const p = props();
        const view = render(QueryBar, p);
        const field = screen.getByRole("textbox", { name: "Query" }) as HTMLTextAreaElement;
        field.focus();
        await fireEvent.input(field, { target: { value: "error" } });
        await fireEvent.keyDown(field, { key: "Enter" });
        await view.rerender({ ...p, searchText: "error", isFiltering: true });
        expect([document.activeElement, field.disabled, field.readOnly]).toEqual([field, false, true]);
        expect(field.getAttribute("aria-disabled")).toBe("true");
        await fireEvent.keyDown(field, { key: "Enter" });
        expect(p.onSubmitQuery).toHaveBeenCalledTimes(1);
        await view.rerender({ ...p, searchText: "error", isFiltering: false });
        expect([document.activeElement, field.readOnly]).toEqual([field, false]);
    });

    test("the focused field grows to its wrapped content up to 120 px, and is one line at rest", async () => {
        render(QueryBar, props());
        const field = screen.getByRole("textbox", { name: "Query" }) as HTMLTextAreaElement;
        let content = 20;
        Object.defineProperty(field, "scrollHeight", { get: () => content });
        await fireEvent.focus(field);
        expect(field.style.height).toBe("36px");
        content = 116;
        await fireEvent.input(field, { target: { value: "x".repeat(300) } });
        expect(field.style.height).toBe("116px");
        content = 400;
        await fireEvent.input(field, { target: { value: "x".repeat(900) } });
        expect(field.style.height).toBe("120px");
        await fireEvent.blur(field);
        expect(field.style.height).toBe("36px");
    });

    test("the clear button shows only while there is text, stays in place while typing, and clears and keeps the focus", async () => {
        const p = props();
        render(QueryBar, p);
        const field = screen.getByRole("textbox", { name: "Query" }) as HTMLTextAreaElement;
        const clear = screen.getByTitle("Clear query");
        expect(clear.hidden).toBe(true);
        await fireEvent.input(field, { target: { value: "l" } });
        expect(clear.hidden).toBe(false);
        await fireEvent.input(field, { target: { value: "" } });
        expect(clear.hidden).toBe(true);
        // The same element throughout: nothing is added beside the field as the first character comes or goes.
        await fireEvent.input(field, { target: { value: "level" } });
        expect(screen.getByTitle("Clear query")).toBe(clear);
        await fireEvent.click(clear);
        expect(field.value).toBe("");
        expect(clear.hidden).toBe(true);
        expect(p.clearSearch).toHaveBeenCalledOnce();
        expect(document.activeElement).toBe(field);
    });

    test("Shift+Enter with the suggestions open is a line break, not a suggestion", async () => {
        vi.useFakeTimers();
        try {
            const p = props();
            render(QueryBar, p);
            const field = screen.getByRole("textbox", { name: "Query" }) as HTMLTextAreaElement;
            await fireEvent.focus(field);
            await fireEvent.input(field, { target: { value: "lev", selectionStart: 3 } });
            await vi.advanceTimersByTimeAsync(150);
            expect(field.getAttribute("data-autocomplete-open")).toBe("true");
            const event = new KeyboardEvent("keydown", {
                key: "Enter",
                shiftKey: true,
                bubbles: true,
                cancelable: true,
            });
            field.dispatchEvent(event);
            expect(event.defaultPrevented).toBe(false);
            expect([field.value, field.hasAttribute("data-autocomplete-open")]).toEqual(["lev", false]);
            expect(p.onSubmitQuery).not.toHaveBeenCalled();
        } finally {
            vi.useRealTimers();
        }
    });

    test("a blank query cannot be saved; loading from the history runs it and says so", async () => {
        const shown: Toast[][] = [];
        const stop = toast.subscribe((list) => shown.push(list));
        const p = props();
        const { component } = render(QueryBar, p);
        component.openSaveQueryDialog();
        expect(shown.at(-1)?.at(-1)?.message).toBe("Please enter a query to save");
        component.openHistoryModal();
        await fireEvent.click(await screen.findByTitle("Load query"));
        expect(p.onSubmitQuery).toHaveBeenCalledWith('level="error"');
        expect(shown.at(-1)?.at(-1)?.message).toBe("Query loaded");
        stop();
    });
});
