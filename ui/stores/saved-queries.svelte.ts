// The saved queries of the query bar, kept in the settings object: names are
// unique, a save under a taken name replaces that query in its place.

import { errorText } from "./backend";
import { log } from "./logger";
import { settingsService, type SavedQuery } from "./settings-service";
import { toast } from "./toast";

export const SAVE_NAME_LENGTH = 30;

export class SavedQueries {
    list = $state.raw<SavedQuery[]>([]);

    async load(): Promise<void> {
        try {
            await settingsService.init();
            this.list = settingsService.getSavedQueries();
        } catch (error) {
            log.error(`Failed to load saved queries: ${errorText(error)}`);
            this.list = [];
        }
    }

    /** The name a save dialog starts with. */
    static suggestedName(query: string): string {
        return query.slice(0, SAVE_NAME_LENGTH);
    }

    save(name: string, query: string): boolean {
        const trimmed = name.trim();
        if (trimmed === "") return false;
        const index = this.list.findIndex((q) => q.name === trimmed);
        const next =
            index >= 0
                ? this.list.map((q, i) => (i === index ? { name: trimmed, query } : q))
                : [...this.list, { name: trimmed, query }];
        try {
            settingsService.setSavedQueries(next);
            this.list = next;
            toast.success(`Query "${trimmed}" saved successfully`);
            return true;
        } catch (error) {
            toast.error(`Failed to save query: ${errorText(error)}`);
            return false;
        }
    }

    delete(index: number): void {
        const entry = this.list[index];
        if (!entry) return;
        const next = this.list.filter((_, i) => i !== index);
        try {
            settingsService.setSavedQueries(next);
            this.list = next;
            toast.success(`Query "${entry.name}" deleted`);
        } catch (error) {
            toast.error(`Failed to delete query: ${errorText(error)}`);
        }
    }
}
