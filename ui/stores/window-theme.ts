// What every window's root layout does for the theme: the first paint, the
// stored choice, the system's mode, and the changes other windows announce.

import { listen } from "./backend";
import { log } from "./logger";
import { storeService } from "./store-service";
import {
    applyThemeToDOM,
    initializeTheme,
    initializeThemeAsync,
    injectAllCustomThemes,
    invalidateSettingsCache,
    loadThemeSettings,
    onSystemThemeChange,
    resolveThemeName,
} from "./theme";
import { errorText } from "./backend";

/** Starts following the theme; returns the function that stops it. */
export function followWindowTheme(): () => void {
    initializeTheme();
    initializeThemeAsync().catch((error) => log.error(`[Theme] Failed to load theme settings: ${errorText(error)}`));

    const stopSystem = onSystemThemeChange((mode) => {
        loadThemeSettings()
            .then((settings) => {
                if (settings.preference === "system") applyThemeToDOM(resolveThemeName(settings, mode));
            })
            .catch((error) => log.error(`[Theme] Failed to follow the system theme: ${errorText(error)}`));
    });

    let stopEvent: (() => void) | null = null;
    let stopped = false;
    // Settings are reloaded before a theme applies: a change that comes
    // meanwhile is newer, and the older one must not undo it when it ends.
    let latest = 0;
    async function themeChanged(themeName: string): Promise<void> {
        const change = ++latest;
        try {
            await storeService.reload();
            invalidateSettingsCache();
            const settings = await loadThemeSettings();
            injectAllCustomThemes(settings.customThemes);
        } catch (error) {
            log.error(`[Theme] Failed to reload theme settings: ${errorText(error)}`);
        }
        if (change === latest) applyThemeToDOM(themeName);
    }
    listen("theme-changed", ({ payload }) => void themeChanged(payload.themeName)).then(
        (stop) => (stopped ? stop() : (stopEvent = stop)),
        (error) => log.error(`[Theme] Failed to listen for theme changes: ${errorText(error)}`),
    );

    return () => {
        stopped = true;
        stopSystem();
        stopEvent?.();
    };
}
