import { describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import ExamplesSection from "$views/processor/ExamplesSection.svelte";

function show(props: Record<string, unknown> = {}) {
    const handlers = {
        onUsageNotesChange: vi.fn(),
        onAddSampleLogs: vi.fn(),
        onRemoveSampleLog: vi.fn(),
        onAddFromTestInput: vi.fn(),
    };
    render(ExamplesSection, { usageNotes: "", sampleLogs: ["old"], ...handlers, ...props });
    return handlers;
}

async function openAndType(text: string) {
    await fireEvent.click(screen.getByRole("button", { name: /Examples/ }));
    flushSync();
    const area = screen.getByPlaceholderText(/Add (multiline sample log|sample log lines)/) as HTMLTextAreaElement;
    await fireEvent.input(area, { target: { value: text } });
    flushSync();
    await fireEvent.click(screen.getByRole("button", { name: "Add" }));
    flushSync();
    return area;
}

describe("the examples section", () => {
    test("one sample per new line, trimmed, without blanks or those already listed", async () => {
        const { onAddSampleLogs } = show();
        const area = await openAndType(" a \n\nold\nb\na");
        expect(onAddSampleLogs).toHaveBeenCalledWith(["a", "b", "a"]);
        expect(area.value).toBe("");
    });

    test("nothing new: nothing passed on and the text stays", async () => {
        const { onAddSampleLogs } = show();
        const area = await openAndType("old\n  ");
        expect(onAddSampleLogs).not.toHaveBeenCalled();
        expect(area.value).toBe("old\n  ");
    });

    test("multiline: the whole trimmed text is one sample", async () => {
        const { onAddSampleLogs } = show({ multiline: true });
        await openAndType("  line 1\n  at x\n");
        expect(onAddSampleLogs).toHaveBeenCalledWith(["line 1\n  at x"]);
    });

    test("closed at start with a count badge; not shown at all for built-in items", async () => {
        show();
        expect(screen.getByRole("button", { name: /Examples/ }).getAttribute("aria-expanded")).toBe("false");
        expect(screen.getByLabelText("Sample logs").textContent).toBe("1");
        document.body.innerHTML = "";
        show({ isBuiltIn: true });
        expect(screen.queryByText("Examples")).toBeNull();
    });
});
