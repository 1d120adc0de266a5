import { beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { installFakeBackend, settle, type FakeBackend } from "../../fake-backend";
import GrokPatternBrowser from "$views/processor/GrokPatternBrowser.svelte";

let fake: FakeBackend;
beforeEach(() => {
    fake = installFakeBackend();
    fake.on("list_grok_pattern_packs", [
        {
            id: "p1",
            name: "Java",
            category: "Java",
            patterns: [{ name: "JAVACLASS", pattern: "[A-Z]\\w*" }],
            isBuiltIn: true,
            createdAt: "2026-01-01T00:00:00Z",
        },
    ]);
});

async function open(props: Partial<{ onSelect: (t: string) => void; onClose: () => void }> = {}) {
    const onSelect = props.onSelect ?? vi.fn();
    const onClose = props.onClose ?? vi.fn();
    const view = render(GrokPatternBrowser, { isOpen: true, onSelect, onClose });
    await settle();
    flushSync();
    return { ...view, onSelect, onClose };
}

describe("the grok pattern browser", () => {
    test("the grouped view lists every category with its count; a tile picks its name", async () => {
        const { onSelect, onClose } = await open();
        expect(screen.getByRole("dialog", { name: "Grok Patterns" })).toBeTruthy();
        const headings = screen.getAllByRole("heading", { level: 4 }).map((h) => h.textContent?.trim());
        expect(headings[0]).toBe("Log Levels (1)");
        expect(headings.at(-1)).toBe("Java (1)");
        await fireEvent.click(screen.getByRole("button", { name: /%\{JAVACLASS\}/ }));
        expect(onSelect).toHaveBeenCalledWith("%{JAVACLASS:");
        expect(onClose).toHaveBeenCalled();
    });

    test("hovering a tile shows its name, example and definition in the footer", async () => {
        await open();
        expect(screen.getByText(/Click a pattern to insert/)).toBeTruthy();
        await fireEvent.mouseEnter(screen.getByRole("button", { name: /%\{UUID\}/ }));
        flushSync();
        expect(screen.getAllByText("550e8400-e29b-41d4-a716-446655440000").length).toBeGreaterThan(1);
        expect(screen.getByText("[A-Fa-f0-9]{8}-(?:[A-Fa-f0-9]{4}-){3}[A-Fa-f0-9]{12}")).toBeTruthy();
        await fireEvent.mouseLeave(screen.getByRole("button", { name: /%\{UUID\}/ }));
        flushSync();
        expect(screen.getByText(/Click a pattern to insert/)).toBeTruthy();
    });

    test("searching shows cards; unfolding one definition folds the one open before", async () => {
        const { container } = await open();
        await fireEvent.input(screen.getByPlaceholderText("Search patterns..."), { target: { value: "mac" } });
        flushSync();
        const cards = () => [...container.querySelectorAll<HTMLElement>("[data-pattern-card]")];
        expect(cards().map((c) => c.dataset.patternCard)).toEqual(["MAC", "CISCOMAC", "COMMONMAC", "WINDOWSMAC"]);
        const toggle = (name: string) =>
            within(cards().find((c) => c.dataset.patternCard === name)!).getByText("Show regex");
        await fireEvent.click(toggle("MAC"));
        flushSync();
        expect(container.querySelectorAll("pre")).toHaveLength(1);
        await fireEvent.click(toggle("CISCOMAC"));
        flushSync();
        const unfolded = [...container.querySelectorAll("pre")];
        expect(unfolded).toHaveLength(1);
        expect(unfolded[0].textContent).toBe("(?:(?:[A-Fa-f0-9]{4}\\.){2}[A-Fa-f0-9]{4})");
    });

    test("a search without results says so, with the text in quotes", async () => {
        await open();
        await fireEvent.input(screen.getByPlaceholderText("Search patterns..."), {
            target: { value: "nothing-like-it" },
        });
        flushSync();
        expect(screen.getByText('No patterns found matching "nothing-like-it"')).toBeTruthy();
    });

    test("a failed pack load is only logged; the catalogue is listed alone", async () => {
        fake.fail("list_grok_pattern_packs", "store gone");
        await open();
        expect(fake.logLines()).toContain("Failed to load grok pattern packs: store gone");
        expect(screen.queryByRole("button", { name: /%\{JAVACLASS\}/ })).toBeNull();
        expect(screen.getByRole("button", { name: /%\{GREEDYDATA\}/ })).toBeTruthy();
    });

    test("choosing a category filters to its cards, and Insert picks", async () => {
        const { onSelect } = await open();
        await fireEvent.change(screen.getByRole("combobox", { name: "Category" }), { target: { value: "Syslog" } });
        flushSync();
        const inserts = screen.getAllByRole("button", { name: "Insert" });
        expect(inserts).toHaveLength(5);
        await fireEvent.click(inserts[0]);
        expect(onSelect).toHaveBeenCalledWith("%{PROG:");
    });
});
