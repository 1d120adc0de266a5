// The four page settings (log font, sync frequency, whether the window
// geometry is kept): read from the settings object at start-up and saved
// whenever the settings dialog or a profile changes one.

import { applyLogFont } from "../log-font";
import { read, settingsService } from "../settings-service";
import type { JsonObject } from "../types";
import { uiStore, type UiStore } from "../ui-state.svelte";

export interface PageSettings {
    fontSize: number;
    fontFamily: string;
    syncFrequency: number;
    saveWindowSize: boolean;
}

/** The settings object as the main page starts from it. */
export interface NormalisedSettings {
    fontSize: number;
    fontFamily: string;
    syncFrequency: number;
    visibleFields: Set<string>;
    fieldOrder: string[];
    fieldColors: Array<[string, string]>;
    fieldAliases: Record<string, string[]>;
    sidebarExpanded: boolean;
    sidebarWidth: number | undefined;
    queryHistory: string[];
    searchTerm: string;
    fieldFilters: Map<string, Set<string>>;
}

const isText = (v: unknown): v is string => typeof v === "string";
const isTexts = (v: unknown): v is string[] => Array.isArray(v) && v.every(isText);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

export function normaliseSettings(data: JsonObject, defaultFields: Iterable<string>): NormalisedSettings {
    const visible = read.texts(data, "visibleFields");
    const filters = new Map<string, Set<string>>();
    for (const [field, values] of read.pairs(data, "fieldFilters", isTexts)) filters.set(field, new Set(values));
    const aliases = isObject(data.fieldAliases) ? data.fieldAliases : {};
    return {
        fontSize: read.number(data, "fontSize", 12),
        fontFamily: read.text(data, "fontFamily", "monospace"),
        syncFrequency: read.number(data, "syncFrequency", 100),
        visibleFields: new Set(visible.length > 0 ? visible : defaultFields),
        fieldOrder: read.texts(data, "fieldOrder"),
        fieldColors: read.pairs(data, "fieldColors", isText),
        fieldAliases: Object.fromEntries(Object.entries(aliases).filter((e): e is [string, string[]] => isTexts(e[1]))),
        sidebarExpanded: read.flag(data, "sidebarExpanded", false),
        sidebarWidth: typeof data.sidebarWidth === "number" ? data.sidebarWidth : undefined,
        queryHistory: read.texts(data, "queryHistory"),
        searchTerm: read.text(data, "searchTerm", ""),
        fieldFilters: filters,
    };
}

/**
 * The page settings. The log font and the window-geometry flag live in the
 * interface state, their one owner; the sync frequency lives here.
 */
export class PageSettingsStore {
    syncFrequency = $state(100);

    constructor(private readonly ui: UiStore = uiStore) {}

    get values(): PageSettings {
        return {
            fontSize: this.ui.fontSize,
            fontFamily: this.ui.fontFamily,
            syncFrequency: this.syncFrequency,
            saveWindowSize: this.ui.saveWindowSize,
        };
    }

    /**
     * Reads the settings object and the interface state and takes the page
     * settings; the log font is the settings object's, which the settings
     * dialog shows. The caller applies the rest.
     */
    async load(defaultFields: Iterable<string> = []): Promise<NormalisedSettings> {
        const settings = normaliseSettings(settingsService.load().data, defaultFields);
        await this.ui.loadFromPersistenceAsync();
        this.ui.fontSize = settings.fontSize;
        this.ui.fontFamily = settings.fontFamily;
        applyLogFont(settings.fontSize, settings.fontFamily);
        this.syncFrequency = settings.syncFrequency;
        return settings;
    }

    /** What the settings dialog saves: the four values, the interface state, the style variables and the settings object. */
    save(fontSize: number, fontFamily: string, saveWindowSize: boolean, syncFrequency: number): void {
        this.ui.fontSize = fontSize;
        this.ui.fontFamily = fontFamily;
        this.syncFrequency = syncFrequency;
        this.ui.setSaveWindowSize(saveWindowSize);
        applyLogFont(fontSize, fontFamily);
        settingsService.savePatch({ fontSize, fontFamily, syncFrequency, saveWindowSize });
    }

    /** A new log font that keeps the other two settings. */
    setFont(fontSize: number, fontFamily: string): void {
        this.save(fontSize, fontFamily, this.ui.saveWindowSize, this.syncFrequency);
    }
}
