import { beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, type FakeBackend } from "../fake-backend";
import { FakeColourScheme } from "../fake-colour-scheme";

/** Time for waits: CI machines are loaded. */
const WAIT = { timeout: 5000 };

let fake: FakeBackend;
const scheme = new FakeColourScheme();

beforeEach(async () => {
    fake = await freshWindow();
    localStorage.clear();
    document.documentElement.removeAttribute("data-theme");
    document.head.querySelectorAll("style[id^=custom-theme-]").forEach((e) => e.remove());
    scheme.install();
});

const theme = () => import("$stores/theme");

describe("resolving the theme name", () => {
    test.each([
        ["system", "light", "corporate"],
        ["system", "dark", "dracula"],
        ["light", "dark", "corporate"],
        ["dark", "light", "dracula"],
    ] as const)("preference %s with the system %s gives %s", async (preference, system, expected) => {
        const { resolveThemeName } = await theme();
        const settings = { preference, lightTheme: "corporate", darkTheme: "dracula", customThemes: [] };
        expect(resolveThemeName(settings, system)).toBe(expected);
    });

    test("the first paint follows the quick preference in browser storage", async () => {
        const { initializeTheme } = await theme();
        localStorage.setItem("theme", "dark");
        expect(initializeTheme()).toBe("dark");
        expect(document.documentElement.dataset.theme).toBe("dark");
        localStorage.setItem("theme", "bogus");
        scheme.dark = false;
        expect(initializeTheme()).toBe("light");
        expect(document.documentElement.dataset.theme).toBe("corporate");
    });
});

describe("loading and saving", () => {
    test("with nothing stored the defaults apply and nothing is written", async () => {
        const { loadThemeSettings } = await theme();
        expect(await loadThemeSettings()).toEqual({
            preference: "system",
            lightTheme: "corporate",
            darkTheme: "dark",
            customThemes: [],
        });
        expect(fake.fileWrites).toBe(0);
    });

    test("the earlier key becomes the preference and is removed", async () => {
        fake.file.set("theme", "light");
        const { loadThemeSettings } = await theme();
        const settings = await loadThemeSettings();
        expect(settings.preference).toBe("light");
        expect(fake.file.get("themeSettings")).toMatchObject({ preference: "light" });
        expect(fake.file.has("theme")).toBe(false);
    });

    test("wrong types in the stored settings fall back to the defaults field by field", async () => {
        fake.file.set("themeSettings", { preference: 3, lightTheme: "", darkTheme: "night", customThemes: "x" });
        const { loadThemeSettings } = await theme();
        expect(await loadThemeSettings()).toEqual({
            preference: "system",
            lightTheme: "corporate",
            darkTheme: "night",
            customThemes: [],
        });
    });

    test("saving announces the resolved theme to every window", async () => {
        const { saveThemeSettings } = await theme();
        scheme.dark = true;
        await saveThemeSettings({ preference: "system", lightTheme: "cupcake", darkTheme: "night", customThemes: [] });
        expect(fake.callsOf("plugin:event|emit").map((c) => c.args)).toEqual([
            { event: "theme-changed", payload: { themeName: "night" } },
        ]);
    });
});

describe("custom themes", () => {
    const css = `@plugin "daisyui/theme" {\n  name: "ocean";\n  color-scheme: dark;\n  --color-base-100: oklch(20% 0.05 240);\n}`;

    test.each([
        ["", "Theme CSS cannot be empty"],
        ["   ", "Theme CSS cannot be empty"],
        ['name: "x"; --color-base-100: red;', 'Missing theme declaration: @plugin "daisyui/theme" { ... }'],
        ['@plugin "daisyui/theme" { --color-base-100: red; }', "Missing theme name"],
        ['@plugin "daisyui/theme" { name: "x"; }', "Missing required color variables"],
    ])("validation of %j fails with %j", async (text, error) => {
        const { validateCustomThemeCSS } = await theme();
        expect(validateCustomThemeCSS(text)).toEqual({ valid: false, error });
    });

    test("a complete declaration is valid and parses to its name and scheme", async () => {
        const { validateCustomThemeCSS, parseCustomThemeCSS } = await theme();
        expect(validateCustomThemeCSS(css)).toEqual({ valid: true });
        expect(parseCustomThemeCSS(css)).toEqual({ name: "ocean", colorScheme: "dark" });
        expect(parseCustomThemeCSS("--color-base-100: red")).toEqual({ name: null, colorScheme: "light" });
    });

    test("injection turns the declaration into the rule of its theme name and id, once per theme", async () => {
        const { injectCustomThemeCSS, removeCustomThemeCSS } = await theme();
        const t = { id: "t1", name: "ocean", css, colorScheme: "dark" as const, createdAt: 0 };
        injectCustomThemeCSS(t);
        injectCustomThemeCSS(t);
        const styles = document.head.querySelectorAll("#custom-theme-t1");
        expect(styles).toHaveLength(1);
        expect(styles[0].textContent).toBe(
            '[data-theme="ocean"], [data-theme="t1"] { color-scheme: dark; --color-base-100: oklch(20% 0.05 240); }',
        );
        removeCustomThemeCSS("t1");
        expect(document.getElementById("custom-theme-t1")).toBeNull();
    });
});

describe("a window following the theme", () => {
    test("a system change repaints while the preference is system, and stops with the window", async () => {
        fake.file.set("themeSettings", {
            preference: "system",
            lightTheme: "silk",
            darkTheme: "abyss",
            customThemes: [],
        });
        const { followWindowTheme } = await import("$stores/window-theme");
        const stop = followWindowTheme();
        await vi.waitFor(() => expect(document.documentElement.dataset.theme).toBe("silk"), WAIT);
        for (const l of scheme.listeners) l({ matches: true });
        await vi.waitFor(() => expect(document.documentElement.dataset.theme).toBe("abyss"), WAIT);
        stop();
        expect(scheme.listeners.size).toBe(0);
    });

    test("a theme change announced by another window is applied after reloading the file", async () => {
        const { followWindowTheme } = await import("$stores/window-theme");
        const stop = followWindowTheme();
        await vi.waitFor(() => expect(fake.subscribedTo("theme-changed")).toBe(true), WAIT);
        fake.emitEvent("theme-changed", { themeName: "retro" });
        await vi.waitFor(() => expect(document.documentElement.dataset.theme).toBe("retro"), WAIT);
        expect(fake.callsOf("plugin:store|reload")).toHaveLength(1);
        stop();
        await vi.waitFor(() => expect(fake.subscribedTo("theme-changed")).toBe(false), WAIT);
    });

    test("a change whose reload ends after a newer change's does not undo the newer one", async () => {
        const { followWindowTheme } = await import("$stores/window-theme");
        const stop = followWindowTheme();
        await vi.waitFor(() => expect(fake.subscribedTo("theme-changed")).toBe(true), WAIT);
        let releaseFirst = () => {};
        let reloads = 0;
        fake.on("plugin:store|reload", () =>
            ++reloads === 1 ? new Promise<null>((r) => (releaseFirst = () => r(null))) : null,
        );
        fake.emitEvent("theme-changed", { themeName: "retro" });
        await vi.waitFor(() => expect(reloads).toBe(1), WAIT);
        fake.emitEvent("theme-changed", { themeName: "nord" });
        await vi.waitFor(() => expect(document.documentElement.dataset.theme).toBe("nord"), WAIT);
        releaseFirst();
        await new Promise((r) => setTimeout(r, 20));
        expect(document.documentElement.dataset.theme).toBe("nord");
        stop();
    });
});
