// The Theme section of the settings dialog: the mode, one theme per mode,
// a preview on hover, and the user's own themes pasted in as style text.

import { errorText } from "./backend";
import { log } from "./logger";
import {
    applyThemeToDOM,
    DEFAULT_THEME_SETTINGS,
    getSystemTheme,
    injectCustomThemeCSS,
    loadThemeSettings,
    onSystemThemeChange,
    parseCustomThemeCSS,
    removeCustomThemeCSS,
    resolveThemeName,
    saveThemeSettings,
    validateCustomThemeCSS,
    type CustomTheme,
    type ThemeMode,
    type ThemePreference,
    type ThemePreferences,
} from "./theme";
import { generateUUID } from "./uuid";

export const PREVIEW_DELAY_MS = 500;

export interface ThemeEditor {
    open: boolean;
    css: string;
    error: string;
    editingId: string | null;
}

const CLOSED_EDITOR: ThemeEditor = { open: false, css: "", error: "", editingId: null };

export class ThemePanel {
    settings = $state.raw<ThemePreferences>({ ...DEFAULT_THEME_SETTINGS, customThemes: [] });
    systemScheme = $state<ThemeMode>("light");
    previewing = $state<string | null>(null);
    editor = $state.raw<ThemeEditor>(CLOSED_EDITOR);

    resolved = $derived(resolveThemeName(this.settings, this.systemScheme));

    private previewTimer: ReturnType<typeof setTimeout> | null = null;
    private stopSystem: (() => void) | null = null;

    async open(): Promise<void> {
        this.systemScheme = getSystemTheme();
        this.stopSystem = onSystemThemeChange((mode) => {
            this.systemScheme = mode;
            if (this.settings.preference === "system" && this.previewing === null) applyThemeToDOM(this.resolved);
        });
        try {
            this.settings = await loadThemeSettings();
        } catch (error) {
            log.error(`[ThemeSettings] Failed to load theme settings: ${errorText(error)}`);
        }
    }

    close(): void {
        this.stopSystem?.();
        this.stopSystem = null;
        this.cancelPreviewTimer();
        if (this.previewing !== null) this.endPreview();
    }

    customThemesOf(mode: ThemeMode): CustomTheme[] {
        return this.settings.customThemes.filter((t) => t.colorScheme === mode);
    }

    setPreference(preference: ThemePreference): void {
        this.update({ ...this.settings, preference });
    }

    /** A built-in theme's name or a custom theme's id becomes the theme of that mode. */
    chooseTheme(mode: ThemeMode, theme: string): void {
        this.cancelPreviewTimer();
        this.previewing = null;
        this.update(mode === "dark" ? { ...this.settings, darkTheme: theme } : { ...this.settings, lightTheme: theme });
    }

    /** Applies a theme while the pointer rests on its tile for half a second. */
    hoverStart(themeName: string): void {
        this.cancelPreviewTimer();
        this.previewTimer = setTimeout(() => {
            this.previewTimer = null;
            this.previewing = themeName;
            applyThemeToDOM(themeName);
        }, PREVIEW_DELAY_MS);
    }

    hoverEnd(): void {
        this.cancelPreviewTimer();
        if (this.previewing !== null) this.endPreview();
    }

    openEditor(theme?: CustomTheme): void {
        this.editor = { open: true, css: theme?.css ?? "", error: "", editingId: theme?.id ?? null };
    }

    setEditorCss(css: string): void {
        this.editor = { ...this.editor, css };
    }

    closeEditor(): void {
        this.editor = CLOSED_EDITOR;
    }

    /** Adds or changes a custom theme; invalid text is refused with its message and nothing is stored. */
    submitEditor(): boolean {
        const css = this.editor.css;
        const check = validateCustomThemeCSS(css);
        if (!check.valid) {
            this.editor = { ...this.editor, error: check.error || "Invalid theme CSS" };
            return false;
        }
        const parsed = parseCustomThemeCSS(css);
        const themes = this.settings.customThemes;
        const editing = themes.find((t) => t.id === this.editor.editingId);
        let next: CustomTheme[];
        if (editing) {
            removeCustomThemeCSS(editing.id);
            const changed: CustomTheme = {
                ...editing,
                name: parsed.name ?? editing.name,
                css,
                colorScheme: parsed.colorScheme,
            };
            injectCustomThemeCSS(changed);
            next = themes.map((t) => (t.id === editing.id ? changed : t));
        } else {
            const created: CustomTheme = {
                id: generateUUID(),
                name: parsed.name ?? `Custom ${themes.length + 1}`,
                css,
                colorScheme: parsed.colorScheme,
                createdAt: Date.now(),
            };
            injectCustomThemeCSS(created);
            next = [...themes, created];
        }
        this.update({ ...this.settings, customThemes: next });
        this.closeEditor();
        return true;
    }

    /** A removed theme that a mode used gives that mode its default theme back. */
    removeCustomTheme(id: string): void {
        removeCustomThemeCSS(id);
        const s = this.settings;
        this.update({
            ...s,
            customThemes: s.customThemes.filter((t) => t.id !== id),
            lightTheme: s.lightTheme === id ? DEFAULT_THEME_SETTINGS.lightTheme : s.lightTheme,
            darkTheme: s.darkTheme === id ? DEFAULT_THEME_SETTINGS.darkTheme : s.darkTheme,
        });
    }

    private update(settings: ThemePreferences): void {
        this.settings = settings;
        applyThemeToDOM(this.resolved);
        saveThemeSettings(settings).catch((error) =>
            log.error(`[ThemeSettings] Failed to save theme settings: ${errorText(error)}`),
        );
    }

    private endPreview(): void {
        this.previewing = null;
        applyThemeToDOM(this.resolved);
    }

    private cancelPreviewTimer(): void {
        if (this.previewTimer) clearTimeout(this.previewTimer);
        this.previewTimer = null;
    }
}
