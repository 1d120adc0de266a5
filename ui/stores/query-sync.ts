// Keeps the backend's query of a tab equal to the page's, so the windows it
// pushes come filtered. Syncs may overlap: the backend applies them in the
// order sent, and only the newest one may say filtering has ended.

import { errorText, invoke } from "./backend";
import { log } from "./logger";
import type { FieldFilterParam } from "./types";

export const QUERY_SYNC_DELAY_MS = 200;

export class QuerySync {
    /** Counts every sync started. */
    seq = 0;
    private timer: ReturnType<typeof setTimeout> | null = null;

    constructor(private readonly filtering: (on: boolean) => void) {}

    async sync(tabId: string, query: string, fieldFilters: FieldFilterParam[]): Promise<void> {
        const mine = ++this.seq;
        this.filtering(true);
        try {
            await invoke("set_tab_query", { tabId, query, fieldFilters });
        } catch (error) {
            log.error(`[Page] Failed to sync query with backend: ${errorText(error)}`);
        } finally {
            if (mine === this.seq) this.filtering(false);
        }
    }

    /** Syncs 200 ms after the last request, with the last request's arguments. */
    later(tabId: string, query: string, fieldFilters: FieldFilterParam[]): void {
        this.cancel();
        this.timer = setTimeout(() => {
            this.timer = null;
            void this.sync(tabId, query, fieldFilters);
        }, QUERY_SYNC_DELAY_MS);
    }

    cancel(): void {
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = null;
    }
}
