// The window's cache of every stored pipeline template. The pipeline
// configuration window saves, deletes and duplicates through it; the main
// window reads it to offer pipelines for tabs.

import { DefinitionCache } from "./definition-cache.svelte";
import * as defs from "./definitions";
import type { PipelineSaveRequest, PipelineTemplate } from "./types";

export class PipelinesStore extends DefinitionCache<PipelineTemplate, PipelineSaveRequest> {
    constructor() {
        super(
            {
                list: defs.listPipelines,
                save: defs.savePipelineTemplate,
                remove: defs.deletePipelineTemplate,
                duplicate: defs.duplicatePipelineTemplate,
            },
            { component: "[PipelinesStore]", noun: "pipeline", plural: "pipelines" },
        );
    }

    get pipelines(): PipelineTemplate[] {
        return this.items;
    }

    builtInPipelines = $derived(this.items.filter((p) => p.isBuiltIn));
    customPipelines = $derived(this.items.filter((p) => !p.isBuiltIn));

    getPipeline(id: string): PipelineTemplate | undefined {
        return this.find(id);
    }
}

export const pipelinesStore = new PipelinesStore();
