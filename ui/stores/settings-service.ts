// The general settings object under "app.settings.v1" (the backend reads it
// too), the named profiles, and profile files written and read through the
// backend.

import { errorText, invoke } from "./backend";
import { log } from "./logger";
import { storeService } from "./store-service";
import type { JsonObject, JsonValue } from "./types";

export const SETTINGS_KEY = "app.settings.v1";
export const PROFILES_KEY = "app.namedProfiles.v1";

export interface SavedQuery {
    name: string;
    query: string;
}

/** The content of a profile file and of a named profile. */
export interface ProfileSnapshot {
    fontSize: number;
    fontFamily: string;
    visibleFields: string[];
    fieldOrder: string[];
    fieldColors: Array<[string, string]>;
    knownFields: string[];
    favoriteFields: string[];
    hiddenFields: string[];
    fieldAliases: Record<string, string[]>;
    sidebarExpanded: boolean;
    sidebarWidth: number;
    queryHistory: string[];
}

function isObject(value: unknown): value is JsonObject {
    return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Reads typed values out of the settings object, falling back where a value is absent or of the wrong type. */
export const read = {
    number(settings: JsonObject, key: string, fallback: number): number {
        const v = settings[key];
        return typeof v === "number" && Number.isFinite(v) ? v : fallback;
    },
    text(settings: JsonObject, key: string, fallback: string): string {
        const v = settings[key];
        return typeof v === "string" ? v : fallback;
    },
    flag(settings: JsonObject, key: string, fallback: boolean): boolean {
        const v = settings[key];
        return typeof v === "boolean" ? v : fallback;
    },
    texts(settings: JsonObject, key: string): string[] {
        const v = settings[key];
        return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
    },
    pairs<T>(settings: JsonObject, key: string, valid: (second: unknown) => second is T): Array<[string, T]> {
        const v = settings[key];
        if (!Array.isArray(v)) return [];
        return v.filter(
            (p): p is [string, T & JsonValue] =>
                Array.isArray(p) && p.length === 2 && typeof p[0] === "string" && valid(p[1]),
        );
    },
};

export class SettingsService {
    private data: JsonObject = {};
    private profiles: Record<string, ProfileSnapshot> = {};

    async init(): Promise<void> {
        await storeService.init();
        await this.loadAsync();
    }

    async loadAsync(): Promise<{ version: 1; data: JsonObject }> {
        try {
            const stored = await storeService.get(SETTINGS_KEY);
            this.data = isObject(stored) ? stored : {};
        } catch (error) {
            log.error(`[SettingsService] Failed to load: ${errorText(error)}`);
        }
        return this.load();
    }

    load(): { version: 1; data: JsonObject } {
        return { version: 1, data: this.data };
    }

    /** Merges the patch's top-level keys into the settings and writes the whole object in the background. */
    savePatch(patch: Record<string, unknown>): void {
        this.data = { ...this.data, ...(patch as JsonObject) };
        const snapshot = this.data;
        log.debug(`[SettingsService] Saving patch: ${Object.keys(patch).join(", ")}`);
        storeService.set(SETTINGS_KEY, snapshot).then(
            () => log.debug("[SettingsService] Save successful"),
            (error) => log.error(`[SettingsService] Failed to save: ${errorText(error)}`),
        );
    }

    getSavedQueries(): SavedQuery[] {
        const v = this.data.savedQueries;
        if (!Array.isArray(v)) return [];
        return v.filter(
            (q): q is { name: string; query: string } =>
                isObject(q) && typeof q.name === "string" && typeof q.query === "string",
        );
    }

    setSavedQueries(queries: SavedQuery[]): void {
        this.savePatch({ savedQueries: queries });
    }

    async loadProfilesAsync(): Promise<Record<string, ProfileSnapshot>> {
        try {
            const stored = await storeService.get(PROFILES_KEY);
            this.profiles = isObject(stored) ? (stored as unknown as Record<string, ProfileSnapshot>) : {};
        } catch (error) {
            log.error(`[SettingsService] Failed to load profiles: ${errorText(error)}`);
        }
        return this.profiles;
    }

    get namedProfiles(): Record<string, ProfileSnapshot> {
        return this.profiles;
    }

    exportToFile(path: string, snapshot: ProfileSnapshot): Promise<void> {
        return invoke("export_profile", { path, content: JSON.stringify(snapshot, null, 2) });
    }

    async importFromFile(path: string): Promise<Partial<ProfileSnapshot>> {
        const text = await invoke<string>("import_profile", { path });
        const parsed: unknown = JSON.parse(text);
        if (!isObject(parsed)) throw new Error("The profile file does not hold a settings object");
        return parsed as Partial<ProfileSnapshot>;
    }
}

export const settingsService = new SettingsService();
