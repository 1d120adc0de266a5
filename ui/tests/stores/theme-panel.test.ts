import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";
import { FakeColourScheme } from "../fake-colour-scheme";

let fake: FakeBackend;
const scheme = new FakeColourScheme();

beforeEach(async () => {
    fake = await freshWindow();
    document.documentElement.removeAttribute("data-theme");
    document.head.querySelectorAll("style[id^=custom-theme-]").forEach((e) => e.remove());
    scheme.install();
});
afterEach(() => vi.useRealTimers());

const css = (name: string, scheme: "light" | "dark") =>
    `@plugin "daisyui/theme" { name: "${name}"; color-scheme: ${scheme}; --color-base-100: oklch(20% 0.05 240); }`;
const shown = () => document.documentElement.getAttribute("data-theme");

async function panel() {
    const { ThemePanel } = await import("$stores/theme-panel.svelte");
    const p = new ThemePanel();
    await p.open();
    return p;
}

describe("the theme panel", () => {
    test("a mode or a theme chosen is applied at once and saved", async () => {
        const p = await panel();
        p.setPreference("dark");
        expect(shown()).toBe("dark");
        p.chooseTheme("dark", "dracula");
        expect(shown()).toBe("dracula");
        await settle();
        expect(fake.file.get("themeSettings")).toMatchObject({
            preference: "dark",
            darkTheme: "dracula",
            lightTheme: "corporate",
        });
    });

    test("a hover shorter than 500 ms changes nothing; a longer one previews until the pointer leaves", async () => {
        vi.useFakeTimers();
        const p = await panel();
        p.setPreference("light");
        p.hoverStart("retro");
        vi.advanceTimersByTime(499);
        p.hoverEnd();
        vi.advanceTimersByTime(1000);
        expect(shown()).toBe("corporate");
        p.hoverStart("retro");
        vi.advanceTimersByTime(500);
        expect(shown()).toBe("retro");
        p.hoverEnd();
        expect(shown()).toBe("corporate");
    });

    test("a system change repaints while the preference is system, unless a preview shows", async () => {
        vi.useFakeTimers();
        const p = await panel();
        for (const l of scheme.listeners) l({ matches: true });
        expect(shown()).toBe("dark");
        p.hoverStart("cupcake");
        vi.advanceTimersByTime(500);
        for (const l of scheme.listeners) l({ matches: false });
        expect(shown()).toBe("cupcake");
        p.close();
        expect([scheme.listeners.size, shown()]).toEqual([0, "corporate"]);
    });

    test("custom themes: invalid text is refused, a new one is named and shown by its id, editing keeps the id", async () => {
        const p = await panel();
        p.openEditor();
        p.setEditorCss("   ");
        expect(p.submitEditor()).toBe(false);
        expect([p.editor.error, p.settings.customThemes]).toEqual(["Theme CSS cannot be empty", []]);

        p.setEditorCss(css("ocean", "dark").replace('name: "ocean";', ""));
        expect(p.submitEditor()).toBe(false);
        expect(p.editor.error).toBe("Missing theme name");

        p.setEditorCss(css("ocean", "dark"));
        expect(p.submitEditor()).toBe(true);
        const [ocean] = p.settings.customThemes;
        expect([ocean.name, ocean.colorScheme, p.editor.open]).toEqual(["ocean", "dark", false]);
        p.setPreference("dark");
        p.chooseTheme("dark", ocean.id);
        expect(shown()).toBe(ocean.id);
        expect(document.getElementById(`custom-theme-${ocean.id}`)?.textContent).toContain(
            `[data-theme="${ocean.id}"]`,
        );

        p.openEditor(ocean);
        p.setEditorCss(css("deep sea", "dark"));
        p.submitEditor();
        expect(p.settings.customThemes.map((t) => [t.id, t.name])).toEqual([[ocean.id, "deep sea"]]);
    });

    test("removing the custom theme chosen for dark mode gives dark mode its default and repaints", async () => {
        const p = await panel();
        p.openEditor();
        p.setEditorCss(css("night owl", "dark"));
        p.submitEditor();
        const id = p.settings.customThemes[0].id;
        p.setPreference("dark");
        p.chooseTheme("dark", id);
        p.removeCustomTheme(id);
        expect([p.settings.darkTheme, shown(), p.settings.customThemes]).toEqual(["dark", "dark", []]);
        expect(document.getElementById(`custom-theme-${id}`)).toBeNull();
        await settle();
        expect(fake.file.get("themeSettings")).toMatchObject({ darkTheme: "dark", customThemes: [] });
    });
});
