// What one suggestion request and one browser search cost with a large
// library: the catalogue and 1000 pack definitions.
import { bench, describe } from "vitest";
import { installFakeBackend } from "../fake-backend";
import { GrokSuggestionProvider } from "$stores/grok-suggestion-provider";
import { buildBrowserEntries, filterBrowserEntries } from "$stores/grok-browser";
import { contextOf } from "$stores/suggestions";
import type { GrokPatternPack } from "$stores/types";

const names = Array.from({ length: 1000 }, (_, i) => ({ name: `PACK_PATTERN_${i}_DATA`, pattern: `\\d{${i % 9}}` }));
installFakeBackend().on("list_all_library_patterns", names);
const provider = new GrokSuggestionProvider();
await provider.getLibraryPatterns();

const packs: GrokPatternPack[] = Array.from({ length: 10 }, (_, p) => ({
    id: `p${p}`,
    name: `Pack ${p}`,
    category: `Category ${p}`,
    patterns: names.slice(p * 100, p * 100 + 100),
    isBuiltIn: true,
    createdAt: "2026-01-01T00:00:00Z",
}));
const entries = buildBrowserEntries(packs);

describe("grok names with 1000 pack definitions", () => {
    bench("suggestions for a lone %", async () => {
        await provider.getSuggestions(contextOf("%", 1));
    });
    bench("suggestions for %{DAT", async () => {
        await provider.getSuggestions(contextOf("%{DAT", 5));
    });
    bench("browser entries built from 10 packs", () => {
        buildBrowserEntries(packs);
    });
    bench("browser search for ip", () => {
        filterBrowserEntries(entries, "ip", null);
    });
});
