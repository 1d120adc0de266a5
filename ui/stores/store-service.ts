// The window's cached access to the shared settings file. It opens the file
// once per window, serves reads from a cache of every key and writes the
// whole file on every change; on the very first start it moves the values of
// older versions out of browser storage.

import { errorText, plugin } from "./backend";
import type { JsonValue } from "./types";
import { log } from "./logger";

const FILE = "settings.json";
const MIGRATED_KEYS = ["app.settings.v1", "uiState", "app.namedProfiles.v1", "tarnwick_tabs_state", "theme"];
const LEGACY_KEYS = ["logViewerSettings", "fieldsState", "searchState", "connectionsState", "savedQueries"];

export class StoreService {
    private rid: number | null = null;
    private cache = new Map<string, JsonValue>();
    private initialized = false;
    private initPromise: Promise<void> | null = null;

    init(): Promise<void> {
        if (this.initialized) return Promise.resolve();
        this.initPromise ??= this.load();
        return this.initPromise;
    }

    private async load(): Promise<void> {
        try {
            const rid = await plugin<number>("store", "load", { path: FILE, autoSave: false, defaults: {} });
            const entries = await plugin<Array<[string, JsonValue]>>("store", "entries", { rid });
            this.rid = rid;
            for (const [key, value] of entries) this.cache.set(key, value);
            log.debug(`[StoreService] Loaded ${entries.length} keys from ${FILE}`);
            if (this.cache.size === 0) await this.migrateFromLocalStorage();
        } catch (error) {
            log.error(`[StoreService] Failed to initialize: ${errorText(error)}`);
        } finally {
            this.initialized = true;
        }
    }

    private async migrateFromLocalStorage(): Promise<void> {
        const storage = browserStorage();
        if (!storage) return;
        let migrated = 0;
        for (const key of MIGRATED_KEYS) {
            const text = storage.getItem(key);
            if (!text) continue;
            try {
                await this.write(key, JSON.parse(text) as JsonValue);
                migrated++;
                log.debug(`[StoreService] Migrated key ${key}`);
            } catch (error) {
                log.warn(`[StoreService] Failed to migrate key ${key}: ${errorText(error)}`);
            }
        }
        if (migrated === 0) return;
        for (const key of [...MIGRATED_KEYS, ...LEGACY_KEYS]) storage.removeItem(key);
        log.info(`[StoreService] Migration complete. Migrated ${migrated} keys.`);
    }

    async get<T = JsonValue>(key: string): Promise<T | null> {
        await this.init();
        if (this.cache.has(key)) return this.cache.get(key) as T;
        if (this.rid === null) return null;
        const [value, exists] = await plugin<[JsonValue, boolean]>("store", "get", { rid: this.rid, key });
        if (!exists || value === null || value === undefined) return null;
        this.cache.set(key, value);
        return value as T;
    }

    async set(key: string, value: unknown): Promise<void> {
        await this.init();
        await this.write(key, value);
    }

    /** Writes without waiting for the initialisation: the migration runs inside it. */
    private async write(key: string, value: unknown): Promise<void> {
        this.cache.set(key, value as JsonValue);
        if (this.rid === null) {
            log.warn("[StoreService] Store not initialized, using cache only");
            return;
        }
        try {
            await plugin("store", "set", { rid: this.rid, key, value });
            await plugin("store", "save", { rid: this.rid });
            log.trace(`[StoreService] Saved key: ${key}`);
        } catch (error) {
            log.error(`[StoreService] Failed to save key ${key}: ${errorText(error)}`);
            throw error;
        }
    }

    async delete(key: string): Promise<void> {
        await this.init();
        this.cache.delete(key);
        if (this.rid !== null) await plugin("store", "delete", { rid: this.rid, key });
    }

    /** Re-reads the file, so that writes of other windows become visible. */
    async reload(): Promise<void> {
        await this.init();
        if (this.rid === null) return;
        await plugin("store", "reload", { rid: this.rid });
        const entries = await plugin<Array<[string, JsonValue]>>("store", "entries", { rid: this.rid });
        this.cache = new Map(entries);
    }
}

function browserStorage(): Storage | null {
    try {
        return globalThis.localStorage ?? null;
    } catch {
        return null;
    }
}

/** The window's one instance. */
export const storeService = new StoreService();
