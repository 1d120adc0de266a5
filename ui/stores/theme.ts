// The theme of every window: the user's choice of mode (system, light or
// dark) with one theme for each mode, the user's own themes, and the
// announcement that makes all windows repaint together.

import { emit } from "./backend";
import { storeService } from "./store-service";

export type ThemeMode = "light" | "dark";
export type ThemePreference = "system" | ThemeMode;

export interface CustomTheme {
    id: string;
    name: string;
    css: string;
    colorScheme: ThemeMode;
    createdAt: number;
}

export interface ThemePreferences {
    preference: ThemePreference;
    lightTheme: string;
    darkTheme: string;
    customThemes: CustomTheme[];
}

export const LIGHT_THEMES = [
    "light",
    "cupcake",
    "bumblebee",
    "emerald",
    "corporate",
    "retro",
    "garden",
    "aqua",
    "lofi",
    "pastel",
    "fantasy",
    "wireframe",
    "cmyk",
    "autumn",
    "acid",
    "lemonade",
    "winter",
    "nord",
    "caramellatte",
    "silk",
] as const;
export const DARK_THEMES = [
    "dark",
    "synthwave",
    "cyberpunk",
    "valentine",
    "halloween",
    "forest",
    "black",
    "luxury",
    "dracula",
    "business",
    "night",
    "coffee",
    "dim",
    "sunset",
    "abyss",
] as const;

/** The themes used before the settings are loaded. */
export const THEMES: Record<ThemeMode, string> = { light: "corporate", dark: "dark" };

export const DEFAULT_THEME_SETTINGS: ThemePreferences = {
    preference: "system",
    lightTheme: "corporate",
    darkTheme: "dark",
    customThemes: [],
};

const SETTINGS_KEY = "themeSettings";
const LEGACY_KEY = "theme";
const DARK_QUERY = "(prefers-color-scheme: dark)";

function isPreference(value: unknown): value is ThemePreference {
    return value === "system" || value === "light" || value === "dark";
}

export function getSystemTheme(): ThemeMode {
    return globalThis.matchMedia?.(DARK_QUERY).matches ? "dark" : "light";
}

export function resolveThemeMode(preference: ThemePreference): ThemeMode {
    return preference === "system" ? getSystemTheme() : preference;
}
export const resolveTheme = resolveThemeMode;

export function resolveThemeName(settings: ThemePreferences, systemMode?: ThemeMode): string {
    const mode = settings.preference === "system" ? (systemMode ?? getSystemTheme()) : settings.preference;
    return mode === "dark" ? settings.darkTheme : settings.lightTheme;
}

export function applyThemeToDOM(name: string): void {
    document.documentElement.setAttribute("data-theme", name);
}

/** Reads a stored value into well-formed preferences, defaults where a field is missing or wrong. */
function normalise(stored: unknown): ThemePreferences {
    const s = (typeof stored === "object" && stored !== null ? stored : {}) as Record<string, unknown>;
    const text = (v: unknown, fallback: string) => (typeof v === "string" && v.trim() !== "" ? v : fallback);
    const customThemes = Array.isArray(s.customThemes)
        ? s.customThemes.filter(
              (t): t is CustomTheme =>
                  typeof t === "object" && t !== null && typeof t.id === "string" && typeof t.css === "string",
          )
        : [];
    return {
        preference: isPreference(s.preference) ? s.preference : "system",
        lightTheme: text(s.lightTheme, DEFAULT_THEME_SETTINGS.lightTheme),
        darkTheme: text(s.darkTheme, DEFAULT_THEME_SETTINGS.darkTheme),
        customThemes,
    };
}

let cached: ThemePreferences | null = null;

export async function loadThemeSettings(): Promise<ThemePreferences> {
    if (cached) return cached;
    const stored = await storeService.get(SETTINGS_KEY);
    if (stored !== null) {
        const settings = normalise(stored);
        injectAllCustomThemes(settings.customThemes);
        cached = settings;
        return settings;
    }
    const legacy = await storeService.get(LEGACY_KEY);
    if (isPreference(legacy)) {
        const settings = { ...DEFAULT_THEME_SETTINGS, customThemes: [], preference: legacy };
        await storeService.set(SETTINGS_KEY, settings);
        await storeService.delete(LEGACY_KEY);
        cached = settings;
        return settings;
    }
    cached = { ...DEFAULT_THEME_SETTINGS, customThemes: [] };
    return cached;
}

export async function saveThemeSettings(settings: ThemePreferences): Promise<void> {
    cached = settings;
    await storeService.set(SETTINGS_KEY, settings);
    await emit("theme-changed", { themeName: resolveThemeName(settings) });
}

export function invalidateSettingsCache(): void {
    cached = null;
}

export function onSystemThemeChange(callback: (mode: ThemeMode) => void): () => void {
    const query = globalThis.matchMedia?.(DARK_QUERY);
    if (!query) return () => {};
    const listener = (e: MediaQueryListEvent) => callback(e.matches ? "dark" : "light");
    query.addEventListener("change", listener);
    return () => query.removeEventListener("change", listener);
}

export async function initializeThemeAsync(): Promise<string> {
    const name = resolveThemeName(await loadThemeSettings());
    applyThemeToDOM(name);
    return name;
}

export function getSavedThemePreference(): ThemePreference {
    try {
        const saved = globalThis.localStorage?.getItem(LEGACY_KEY);
        return isPreference(saved) ? saved : "system";
    } catch {
        return "system";
    }
}

/** The theme of the first paint, before the settings file is read. */
export function initializeTheme(): ThemeMode {
    const mode = resolveThemeMode(getSavedThemePreference());
    applyThemeToDOM(THEMES[mode]);
    return mode;
}

// Custom themes are written as the style layer declares a theme:
//   @plugin "daisyui/theme" { name: "mine"; color-scheme: dark; --color-base-100: ...; }
// The page cannot run that at-rule, so it is injected as the rule it stands
// for: the theme's variables on the elements that carry its name or id.
const THEME_DECLARATION = /@plugin\s+["']daisyui\/theme["']\s*\{/;

export function parseCustomThemeCSS(css: string): { name: string | null; colorScheme: ThemeMode } {
    const nameMatch = /name:\s*["']?([^"';\n}]*)/.exec(css);
    const name = nameMatch ? nameMatch[1].trim() || null : null;
    const schemeMatch = /color-scheme:\s*["']?(light|dark)\b/.exec(css);
    return { name, colorScheme: schemeMatch ? (schemeMatch[1] as ThemeMode) : "light" };
}

export function validateCustomThemeCSS(css: string): { valid: true } | { valid: false; error: string } {
    if (css.trim() === "") return { valid: false, error: "Theme CSS cannot be empty" };
    if (!THEME_DECLARATION.test(css))
        return { valid: false, error: 'Missing theme declaration: @plugin "daisyui/theme" { ... }' };
    if (!css.includes("name:")) return { valid: false, error: "Missing theme name" };
    if (!css.includes("--color-base-100")) return { valid: false, error: "Missing required color variables" };
    return { valid: true };
}

/** The rule a custom theme's declaration stands for. */
export function customThemeRule(theme: CustomTheme): string {
    const open = THEME_DECLARATION.exec(theme.css);
    if (!open) return "";
    const body = theme.css.slice(open.index + open[0].length);
    const end = body.lastIndexOf("}");
    const declarations = (end >= 0 ? body.slice(0, end) : body)
        .split(";")
        .map((d) => d.trim())
        .filter((d) => /^(--[\w-]+|color-scheme)\s*:/.test(d));
    const quoteless = (text: string) => text.replace(/["\\]/g, "");
    const name = quoteless(parseCustomThemeCSS(theme.css).name ?? theme.name);
    // A mode's chosen custom theme is stored, and so applied, by its id; a preview applies it by name.
    return `[data-theme="${name}"], [data-theme="${quoteless(theme.id)}"] { ${declarations.join("; ")}; }`;
}

export function injectCustomThemeCSS(theme: CustomTheme): void {
    const id = `custom-theme-${theme.id}`;
    let element = document.getElementById(id);
    if (!element) {
        element = document.createElement("style");
        element.id = id;
        document.head.append(element);
    }
    element.textContent = customThemeRule(theme);
}

export function injectAllCustomThemes(themes: CustomTheme[]): void {
    for (const theme of themes) injectCustomThemeCSS(theme);
}

export function removeCustomThemeCSS(id: string): void {
    document.getElementById(`custom-theme-${id}`)?.remove();
}
