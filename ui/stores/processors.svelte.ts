// The window's cache of every processor with the text of its last failure.
// Operations never throw: they keep the error text and answer null or false.

import { errorText } from "./backend";
import * as defs from "./definitions";
import { log } from "./logger";
import type { LogProcessor, ProcessorSaveRequest } from "./types";

export class ProcessorsStore {
    processors = $state.raw<LogProcessor[]>([]);
    error = $state<string | null>(null);
    loading = $state(false);
    lastChanged = $state(0);

    builtInProcessors = $derived(this.processors.filter((p) => p.isBuiltIn));
    customProcessors = $derived(this.processors.filter((p) => !p.isBuiltIn));
    wrapperProcessors = $derived(this.builtInProcessors.filter((p) => p.id.startsWith(defs.WRAPPER_ID_PREFIX)));
    contentProcessors = $derived(this.builtInProcessors.filter((p) => !p.id.startsWith(defs.WRAPPER_ID_PREFIX)));

    getProcessor(id: string): LogProcessor | undefined {
        return this.processors.find((p) => p.id === id);
    }

    async refresh(): Promise<void> {
        this.error = null;
        this.loading = true;
        try {
            this.processors = await defs.listProcessors();
            this.lastChanged = Date.now();
        } catch (error) {
            this.error = errorText(error);
            log.error(`[ProcessorsStore] Failed to load processors: ${this.error}`);
        } finally {
            this.loading = false;
        }
    }

    async save(request: ProcessorSaveRequest): Promise<LogProcessor | null> {
        this.error = null;
        try {
            const saved = await defs.saveProcessor(request);
            const index = this.processors.findIndex((p) => p.id === saved.id);
            this.processors =
                index >= 0 ? this.processors.map((p, i) => (i === index ? saved : p)) : [...this.processors, saved];
            this.lastChanged = Date.now();
            return saved;
        } catch (error) {
            this.error = errorText(error);
            log.error(`[ProcessorsStore] Failed to save processor: ${this.error}`);
            return null;
        }
    }

    async delete(id: string): Promise<boolean> {
        const processor = this.getProcessor(id);
        if (!processor) {
            this.error = "Processor not found";
            return false;
        }
        if (processor.isBuiltIn) {
            this.error = "Cannot delete built-in processor";
            return false;
        }
        this.error = null;
        try {
            await defs.deleteProcessor(id);
            this.processors = this.processors.filter((p) => p.id !== id);
            this.lastChanged = Date.now();
            return true;
        } catch (error) {
            this.error = errorText(error);
            log.error(`[ProcessorsStore] Failed to delete processor: ${this.error}`);
            return false;
        }
    }

    async duplicate(id: string): Promise<LogProcessor | null> {
        this.error = null;
        try {
            const copy = await defs.duplicateProcessor(id);
            this.processors = [...this.processors, copy];
            this.lastChanged = Date.now();
            return copy;
        } catch (error) {
            this.error = errorText(error);
            log.error(`[ProcessorsStore] Failed to duplicate processor: ${this.error}`);
            return null;
        }
    }
}

export const processorsStore = new ProcessorsStore();
