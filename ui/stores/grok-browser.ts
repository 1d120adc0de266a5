// The entries of the grok pattern browser: the built-in catalogue and the
// definitions of every pattern pack, with their categories, search and order.

import { categoryRank, GROK_CATALOGUE } from "./grok-catalogue";
import type { GrokPatternPack } from "./types";

export interface GrokBrowserEntry {
    name: string;
    description?: string;
    example?: string;
    /** The catalogue's display definition (built-in entries). */
    pattern?: string;
    /** The pack's definition (library entries). */
    rawPattern?: string;
    category: string;
    source: "builtin" | "library";
    packName?: string;
}

export function definitionOf(entry: GrokBrowserEntry): string | undefined {
    return entry.source === "builtin" ? entry.pattern : entry.rawPattern;
}

/** The catalogue in its order, then each pack's patterns; the first entry of a name wins. */
export function buildBrowserEntries(packs: readonly GrokPatternPack[]): GrokBrowserEntry[] {
    const entries: GrokBrowserEntry[] = GROK_CATALOGUE.map((p) => ({
        name: p.name,
        description: p.description,
        example: p.example,
        pattern: p.pattern,
        category: p.category,
        source: "builtin",
    }));
    const seen = new Set(entries.map((e) => e.name));
    for (const pack of packs) {
        for (const p of pack.patterns ?? []) {
            if (seen.has(p.name)) continue;
            seen.add(p.name);
            entries.push({
                name: p.name,
                rawPattern: p.pattern,
                category: pack.category,
                source: "library",
                packName: pack.name,
            });
        }
    }
    return entries;
}

/** The distinct categories by rank; equal ranks keep the order in which they first occur. */
export function browserCategories(entries: readonly GrokBrowserEntry[]): string[] {
    const distinct = [...new Set(entries.map((e) => e.category))];
    return distinct
        .map((category, order) => ({ category, order }))
        .sort((a, b) => categoryRank(a.category) - categoryRank(b.category) || a.order - b.order)
        .map((c) => c.category);
}

/** The filtered view's cards: by category and search text, best matches first. */
export function filterBrowserEntries(
    entries: readonly GrokBrowserEntry[],
    search: string,
    category: string | null,
): GrokBrowserEntry[] {
    const needle = search.trim().toLowerCase();
    const typed = search.toLowerCase();
    const kept = entries.filter((e) => {
        if (category !== null && e.category !== category) return false;
        if (!needle) return true;
        return [e.name, e.description, e.packName].some((text) => text?.toLowerCase().includes(needle));
    });
    const starts = (e: GrokBrowserEntry) => typed !== "" && e.name.toLowerCase().startsWith(typed);
    return kept.sort((a, b) => {
        const sa = starts(a);
        const sb = starts(b);
        if (sa !== sb) return sa ? -1 : 1;
        return categoryRank(a.category) - categoryRank(b.category) || a.name.localeCompare(b.name);
    });
}

/** The grouped view: the entries of each category, in catalogue and pack order. */
export function groupBrowserEntries(
    entries: readonly GrokBrowserEntry[],
): Array<{ category: string; entries: GrokBrowserEntry[] }> {
    return browserCategories(entries)
        .map((category) => ({ category, entries: entries.filter((e) => e.category === category) }))
        .filter((group) => group.entries.length > 0);
}

/** What picking a name hands to the field's owner. */
export function pickedText(name: string): string {
    return `%{${name}:`;
}
