import { describe, expect, test } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import ModalPair from "./ModalPair.svelte";
import Icon from "$views/shared/Icon.svelte";
import JsonCodeView from "$views/shared/JsonCodeView.svelte";
import { jsonLines, tokenizeJsonLine } from "$views/shared/json-tokens";

describe("modals", () => {
    test("Escape closes only the topmost; the page scrolls again once both are closed", async () => {
        render(ModalPair);
        expect(screen.getByRole("dialog", { name: "Upper" })).toBeTruthy();
        expect(document.body.style.overflow).toBe("hidden");
        await fireEvent.keyDown(window, { key: "Escape" });
        flushSync();
        expect(screen.queryByRole("dialog", { name: "Upper" })).toBeNull();
        expect(screen.getByRole("dialog", { name: "Lower" })).toBeTruthy();
        expect(document.body.style.overflow).toBe("hidden");
        await fireEvent.keyDown(window, { key: "Escape" });
        flushSync();
        expect(screen.queryByRole("dialog")).toBeNull();
        expect(document.body.style.overflow).toBe("");
    });

    test("a modal with neither actions nor a save action has no footer; one with a save action has two buttons", () => {
        render(ModalPair);
        const lower = screen.getByRole("dialog", { name: "Lower" });
        const upper = screen.getByRole("dialog", { name: "Upper" });
        expect(lower.querySelector("footer")).toBeNull();
        expect([...upper.querySelectorAll("footer button")].map((b) => b.textContent)).toEqual(["Cancel", "Save"]);
        expect(upper.querySelector('[aria-label="Close modal"]')).toBeTruthy();
    });
});

describe("icons", () => {
    test("a name outside the vocabulary shows ? at the requested size", () => {
        const { container } = render(Icon, { name: "no.such.icon", size: 20 });
        const fallback = container.querySelector(".icon-missing") as HTMLElement;
        expect(fallback.textContent).toBe("?");
        expect(fallback.style.fontSize).toBe("20px");
    });

    test("each picture is drawn once in the page's sprite; icons show it by reference, and another name changes only that", async () => {
        const icons = [render(Icon, { name: "bug" }), render(Icon, { name: "bug" }), render(Icon, { name: "pin.fill" })];
        await Promise.resolve();
        const refs = icons.map((i) => i.container.querySelector("use")?.getAttribute("href"));
        expect(refs[0]).toBe(refs[1]);
        expect(refs[2]).not.toBe(refs[0]);
        const drawing = (ref: string | null | undefined) => document.querySelectorAll(`.icon-sprite symbol${ref}`);
        expect([drawing(refs[0]).length, drawing(refs[2]).length]).toEqual([1, 1]);
        // The drawings are the pictures themselves; the filled one is drawn filled.
        expect(drawing(refs[0])[0].querySelector("svg path")).toBeTruthy();
        expect(drawing(refs[2])[0].querySelector("svg")?.getAttribute("fill")).toBe("currentColor");

        const svg = icons[0].container.querySelector("svg");
        await icons[0].rerender({ name: "pin.fill" });
        flushSync();
        expect(icons[0].container.querySelector("svg")).toBe(svg);
        expect(icons[0].container.querySelector("use")?.getAttribute("href")).toBe(refs[2]);
        await Promise.resolve();
        expect(drawing(refs[2]).length).toBe(1);
    });

    test("filled names are drawn filled, others as outlines", () => {
        const filled = render(Icon, { name: "pin.fill" }).container.querySelector("svg");
        const outline = render(Icon, { name: "pin" }).container.querySelector("svg");
        expect(filled?.getAttribute("fill")).toBe("currentColor");
        expect(outline?.getAttribute("fill")).toBe("none");
        expect(outline?.getAttribute("stroke-width")).toBe("2");
    });
});

describe("the JSON view", () => {
    test("a key holding a text with a colon is a key and one string", () => {
        expect(tokenizeJsonLine('  "a": "x:y",')).toEqual({
            indent: 2,
            tokens: [
                { kind: "key", text: '"a"' },
                { kind: "punct", text: ":" },
                { kind: "punct", text: " " },
                { kind: "string", text: '"x:y"' },
                { kind: "punct", text: "," },
            ],
        });
    });

    test("an escaped quote stays inside its string; numbers, literals and null have their kinds", () => {
        const kinds = jsonLines({ s: 'say "hi"', n: -1.5e3, t: true, f: false, z: null })
            .flatMap((l) => l.tokens)
            .filter((t) => t.kind !== "punct")
            .map((t) => [t.kind, t.text]);
        expect(kinds).toEqual([
            ["key", '"s"'],
            ["string", '"say \\"hi\\""'],
            ["key", '"n"'],
            ["number", "-1500"],
            ["key", '"t"'],
            ["boolean", "true"],
            ["key", '"f"'],
            ["boolean", "false"],
            ["key", '"z"'],
            ["null", "null"],
        ]);
    });

    test("log text with markup is shown as text", () => {
        const { container } = render(JsonCodeView, { data: { msg: "<img src=x onerror=alert(1)>" } });
        expect(container.querySelector("img")).toBeNull();
        expect(container.textContent).toContain("<img src=x onerror=alert(1)>");
    });

    test("the wrap switch says what it will do", async () => {
        render(JsonCodeView, { data: [1] });
        const button = screen.getByTitle("Enable wrap");
        await fireEvent.click(button);
        expect(screen.getByTitle("Disable wrap").getAttribute("aria-pressed")).toBe("true");
    });
});

describe("the confirmation dialog", () => {
    test("Enter anywhere in the window confirms while it is open", async () => {
        const { default: ConfirmDialog } = await import("$views/shared/ConfirmDialog.svelte");
        const confirmed: string[] = [];
        render(ConfirmDialog, {
            isOpen: true,
            title: "Close Tab",
            message: "Close this tab?",
            confirmText: "Close Tab",
            confirmVariant: "danger",
            onConfirm: () => confirmed.push("yes"),
            onCancel: () => confirmed.push("no"),
        });
        expect(screen.getByRole("button", { name: "Close Tab" }).className).toContain("btn-error");
        await fireEvent.keyDown(document.body, { key: "Enter" });
        expect(confirmed).toEqual(["yes"]);
        await fireEvent.keyDown(window, { key: "Escape" });
        expect(confirmed).toEqual(["yes", "no"]);
    });
});
