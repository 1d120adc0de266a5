// The window's cache of every grok pattern pack, in the backend's order.

import { DefinitionCache } from "./definition-cache.svelte";
import * as grok from "./grok-library";
import type { GrokPatternPack } from "./types";

export class GrokPacksStore extends DefinitionCache<GrokPatternPack, grok.GrokPackSaveRequest> {
    constructor() {
        super(
            { list: grok.listGrokPatternPacks, save: grok.saveGrokPatternPack, remove: grok.deleteGrokPatternPack },
            { component: "[GrokPacksStore]", noun: "pack", plural: "packs" },
        );
    }

    get packs(): GrokPatternPack[] {
        return this.items;
    }

    getPack(id: string): GrokPatternPack | undefined {
        return this.find(id);
    }
}

export const grokPacksStore = new GrokPacksStore();
