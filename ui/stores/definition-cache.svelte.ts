// What the window's caches of processors, pipelines and grok pattern packs
// share: the list in the backend's order, a loading flag, the text of the
// last failure and the time of the last change. Operations never throw: they
// keep the error text and answer null or false, for the lists to show.

import { errorText } from "./backend";
import { log } from "./logger";

interface Definition {
    id: string;
    isBuiltIn: boolean;
}

export interface DefinitionCommands<T, R> {
    list(): Promise<T[]>;
    save(request: R): Promise<T>;
    remove(id: string): Promise<void>;
    duplicate?(id: string): Promise<T>;
}

/** How the texts name the kind: "[PipelinesStore]", "pipeline", "pipelines". */
export interface DefinitionWords {
    component: string;
    noun: string;
    plural: string;
}

export class DefinitionCache<T extends Definition, R> {
    protected items = $state.raw<T[]>([]);
    loading = $state(false);
    error = $state<string | null>(null);
    lastUpdated = $state(0);

    constructor(
        private readonly commands: DefinitionCommands<T, R>,
        private readonly words: DefinitionWords,
    ) {}

    protected find(id: string): T | undefined {
        return this.items.find((item) => item.id === id);
    }

    clearError(): void {
        this.error = null;
    }

    async refresh(): Promise<void> {
        this.loading = true;
        this.error = null;
        try {
            this.items = await this.commands.list();
            this.lastUpdated = Date.now();
        } catch (error) {
            this.fail(`load ${this.words.plural}`, error);
        } finally {
            this.loading = false;
        }
    }

    /** The saved record replaces the cached one with its id in place, or is appended. */
    async save(request: R): Promise<T | null> {
        this.error = null;
        try {
            const saved = await this.commands.save(request);
            const index = this.items.findIndex((item) => item.id === saved.id);
            this.items =
                index >= 0 ? this.items.map((item, i) => (i === index ? saved : item)) : [...this.items, saved];
            this.lastUpdated = Date.now();
            return saved;
        } catch (error) {
            this.fail(`save ${this.words.noun}`, error);
            return null;
        }
    }

    /** Refuses, without asking the backend, what the cache does not hold and built-in items. */
    async delete(id: string): Promise<boolean> {
        const item = this.find(id);
        if (!item) {
            this.error = `${capitalised(this.words.noun)} not found`;
            return false;
        }
        if (item.isBuiltIn) {
            this.error = `Cannot delete built-in ${this.words.noun}`;
            return false;
        }
        this.error = null;
        try {
            await this.commands.remove(id);
            this.items = this.items.filter((i) => i.id !== id);
            this.lastUpdated = Date.now();
            return true;
        } catch (error) {
            this.fail(`delete ${this.words.noun}`, error);
            return false;
        }
    }

    /** The copy, named by the backend, is appended. */
    async duplicate(id: string): Promise<T | null> {
        this.error = null;
        try {
            if (!this.commands.duplicate) throw new Error(`A ${this.words.noun} cannot be duplicated`);
            const copy = await this.commands.duplicate(id);
            this.items = [...this.items, copy];
            this.lastUpdated = Date.now();
            return copy;
        } catch (error) {
            this.fail(`duplicate ${this.words.noun}`, error);
            return null;
        }
    }

    private fail(what: string, error: unknown): void {
        this.error = errorText(error);
        log.error(`${this.words.component} Failed to ${what}: ${this.error}`);
    }
}

function capitalised(word: string): string {
    return word.charAt(0).toUpperCase() + word.slice(1);
}
