// The window's cache of every processor with the text of its last failure.
// Operations never throw: they keep the error text and answer null or false.

import { DefinitionCache } from "./definition-cache.svelte";
import * as defs from "./definitions";
import type { LogProcessor, ProcessorSaveRequest } from "./types";

export class ProcessorsStore extends DefinitionCache<LogProcessor, ProcessorSaveRequest> {
    constructor() {
        super(
            {
                list: defs.listProcessors,
                save: defs.saveProcessor,
                remove: defs.deleteProcessor,
                duplicate: defs.duplicateProcessor,
            },
            { component: "[ProcessorsStore]", noun: "processor", plural: "processors" },
        );
    }

    get processors(): LogProcessor[] {
        return this.items;
    }

    builtInProcessors = $derived(this.items.filter((p) => p.isBuiltIn));
    customProcessors = $derived(this.items.filter((p) => !p.isBuiltIn));
    wrapperProcessors = $derived(this.builtInProcessors.filter((p) => p.id.startsWith(defs.WRAPPER_ID_PREFIX)));
    contentProcessors = $derived(this.builtInProcessors.filter((p) => !p.id.startsWith(defs.WRAPPER_ID_PREFIX)));

    getProcessor(id: string): LogProcessor | undefined {
        return this.find(id);
    }
}

export const processorsStore = new ProcessorsStore();
