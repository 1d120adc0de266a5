// The ten most recently closed tabs with their view settings, newest first,
// so that one can be brought back.

import { errorText } from "./backend";
import { log } from "./logger";
import { storeService } from "./store-service";
import type { TabRecord, TabViewState } from "./tab-record";

export const DELETED_TABS_KEY = "tarnwick_deleted_tabs";
export const MAX_DELETED_TABS = 10;

export interface DeletedTabEntry {
    tab: TabRecord;
    tabState: TabViewState;
    deletedAt: string;
}

export class DeletedTabsStore {
    deletedTabs = $state.raw<DeletedTabEntry[]>([]);
    count = $derived(this.deletedTabs.length);
    private loaded = false;

    async initialize(): Promise<void> {
        if (this.loaded) return;
        this.loaded = true;
        try {
            const stored = await storeService.get<DeletedTabEntry[]>(DELETED_TABS_KEY);
            if (Array.isArray(stored)) {
                this.deletedTabs = stored.filter((e) => e && typeof e === "object" && e.tab && e.tabState);
                log.debug(`[DeletedTabsStore] Loaded ${this.deletedTabs.length} deleted tabs`);
            }
        } catch (error) {
            log.error(`[DeletedTabsStore] Failed to load: ${errorText(error)}`);
        }
    }

    addDeletedTab(tab: TabRecord, tabState: TabViewState): void {
        const entry: DeletedTabEntry = { tab, tabState, deletedAt: new Date().toISOString() };
        this.deletedTabs = [entry, ...this.deletedTabs].slice(0, MAX_DELETED_TABS);
        this.persist();
        log.debug(`[DeletedTabsStore] Added deleted tab: ${tab.name}`);
    }

    removeFromHistory(index: number): DeletedTabEntry | null {
        if (!Number.isInteger(index) || index < 0 || index >= this.deletedTabs.length) return null;
        const entry = this.deletedTabs[index];
        this.deletedTabs = this.deletedTabs.filter((_, i) => i !== index);
        this.persist();
        log.debug(`[DeletedTabsStore] Removed tab from history: ${entry.tab.name}`);
        return entry;
    }

    clearHistory(): void {
        this.deletedTabs = [];
        this.persist();
        log.debug("[DeletedTabsStore] Cleared all deleted tabs");
    }

    private persist(): void {
        storeService
            .set(DELETED_TABS_KEY, this.deletedTabs)
            .catch((error) => log.error(`[DeletedTabsStore] Failed to persist: ${errorText(error)}`));
    }
}

export const deletedTabsStore = new DeletedTabsStore();
