import { describe, expect, test } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import ModalFocus from "./ModalFocus.svelte";
import ModalLayers from "./ModalLayers.svelte";
import ModalPair from "./ModalPair.svelte";
import Icon from "$views/shared/Icon.svelte";
import { iconPath, shapePath } from "$views/shared/icon-path";
import { ICONS } from "$views/shared/icons";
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

    const z = (name: string) => Number(screen.getByRole("dialog", { name }).style.zIndex);

    test("a dialog opened over Settings is drawn above it, whatever its place in the page", async () => {
        const view = render(ModalLayers, { settingsOpen: true });
        await view.rerender({ helpOpen: true });
        flushSync();
        expect(z("Keyboard Shortcuts")).toBeGreaterThan(z("Settings"));
        expect(z("Settings")).toBeGreaterThan(999); // above daisyUI's own modal layer
        await fireEvent.keyDown(window, { key: "Escape" });
        flushSync();
        expect(screen.queryByRole("dialog", { name: "Keyboard Shortcuts" })).toBeNull();
        expect(screen.getByRole("dialog", { name: "Settings" })).toBeTruthy();
    });

    test("a confirmation is on top even when Settings opens after it, and Escape answers it first", async () => {
        const view = render(ModalLayers, { questionOpen: true });
        await view.rerender({ settingsOpen: true, helpOpen: true });
        flushSync();
        expect(z("Close Tab")).toBeGreaterThan(z("Settings"));
        expect(z("Close Tab")).toBeGreaterThan(z("Keyboard Shortcuts"));
        await fireEvent.keyDown(window, { key: "Escape" });
        flushSync();
        expect(screen.queryByRole("dialog", { name: "Close Tab" })).toBeNull();
        expect(screen.getByRole("dialog", { name: "Settings" })).toBeTruthy();
        expect(screen.getByRole("dialog", { name: "Keyboard Shortcuts" })).toBeTruthy();
    });

    test("the keyboard goes into an opened dialog, Tab never leaves it, and closing gives the focus back", async () => {
        const view = render(ModalFocus);
        const behind = screen.getByRole("button", { name: "Clear all" });
        behind.focus();
        await view.rerender({ open: true });
        flushSync();
        const dialog = screen.getByRole("dialog", { name: "Settings" });
        expect(dialog.contains(document.activeElement)).toBe(true);
        const close = screen.getByRole("button", { name: "Close modal" });
        const font = screen.getByRole("textbox", { name: "Font" });
        const tab = async (shiftKey = false) => {
            // Shift+Tab as the web view reports it where the keyboard map has no ISO_Left_Tab.
            const key = shiftKey ? "Unidentified" : "Tab";
            const event = new KeyboardEvent("keydown", { key, code: "Tab", shiftKey, bubbles: true, cancelable: true });
            document.activeElement!.dispatchEvent(event);
            // What the browser does with a Tab that nobody took: the next control in the page.
            if (!event.defaultPrevented) {
                const order = [behind, close, font];
                const at = order.indexOf(document.activeElement as HTMLElement);
                order[(at + (shiftKey ? -1 : 1) + order.length) % order.length].focus();
            }
        };
        const seen: string[] = [];
        for (const shift of [false, false, false, false, true, true, true]) {
            await tab(shift);
            seen.push(document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? "");
        }
        expect(seen).toEqual(["Close modal", "Font", "Close modal", "Font", "Close modal", "Font", "Close modal"]);
        await fireEvent.keyDown(window, { key: "Escape" });
        flushSync();
        expect(screen.queryByRole("dialog")).toBeNull();
        expect(document.activeElement).toBe(behind);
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

    test("an icon is one path; another name changes only its data, on the same elements", async () => {
        const icon = render(Icon, { name: "bug" });
        const svg = icon.container.querySelector("svg");
        const path = svg?.querySelector("path");
        expect(svg?.children.length).toBe(1);
        const bug = path?.getAttribute("d");
        expect(bug).toBe(iconPath("bug"));
        await icon.rerender({ name: "info.circle" });
        flushSync();
        expect(icon.container.querySelector("svg")).toBe(svg);
        expect(svg?.querySelector("path")).toBe(path);
        expect(path?.getAttribute("d")).not.toBe(bug);
        expect(path?.getAttribute("d")).toBe(iconPath("info.circle"));
    });

    test("every name of the vocabulary has a picture", () => {
        for (const name of Object.keys(ICONS)) expect(iconPath(name), name).toMatch(/^[Mm]\d/);
        expect(iconPath("no.such.icon")).toBeNull();
    });

    test.each([
        ["a path first", '<path d="m8 2 1.88 1.88"/>', false, "m8 2 1.88 1.88"],
        [
            "a relative move after other shapes starts at the origin",
            '<path d="m8 2 1.88 1.88"/>',
            true,
            "M0 0m8 2 1.88 1.88",
        ],
        ["an absolute move after other shapes", '<path d="M6 13H2"/>', true, "M6 13H2"],
        ["a circle", '<circle cx="12" cy="12" r="10"/>', false, "M2 12a10 10 0 1 0 20 0a10 10 0 1 0 -20 0z"],
        ["an ellipse", '<ellipse cx="12" cy="5" rx="9" ry="3"/>', false, "M3 5a9 3 0 1 0 18 0a9 3 0 1 0 -18 0z"],
        ["a line", '<line x1="1" y1="2" x2="3" y2="4"/>', false, "M1 2L3 4"],
        ["a polyline", '<polyline points="22 12 18 12 15 21"/>', false, "M22 12L18 12 15 21"],
        ["a polygon with commas", '<polygon points="1,2 3,4 5,6"/>', false, "M1 2L3 4 5 6z"],
        ["a square rectangle", '<rect x="2" y="3" width="4" height="5"/>', false, "M2 3h4v5h-4z"],
        [
            "a rounded rectangle takes rx for both radii",
            '<rect x="3" y="3" width="18" height="10" rx="2"/>',
            false,
            "M5 3h14a2 2 0 0 1 2 2v6a2 2 0 0 1 -2 2h-14a2 2 0 0 1 -2 -2v-6a2 2 0 0 1 2 -2z",
        ],
        ["an unknown element draws nothing", "<g/>", false, ""],
    ])("%s", (_, markup, following, expected) => {
        const host = document.createElementNS("http://www.w3.org/2000/svg", "svg");
        host.innerHTML = markup;
        expect(shapePath(host.firstElementChild!, following)).toBe(expected);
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
