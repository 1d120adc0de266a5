// Suggests grok pattern names while a grok pattern is typed: the built-in
// catalogue first, then the definitions of the backend's pattern packs.

import { errorText } from "./backend";
import { categoryRank, GROK_CATALOGUE, isCatalogueName, type GrokPatternInfo } from "./grok-catalogue";
import { listAllLibraryPatterns } from "./grok-library";
import { log } from "./logger";
import type { Suggestion, SuggestionContext, SuggestionProvider } from "./suggestions";

const TRIGGER = /%\{?([a-z0-9_]*)$/i;

/** Ranks names: those starting with the typed part, then by category, then by name. */
export function compareByTyped<T extends { name: string; category?: string }>(typed: string) {
    return (a: T, b: T): number => {
        const aStarts = a.name.toUpperCase().startsWith(typed);
        const bStarts = b.name.toUpperCase().startsWith(typed);
        if (aStarts !== bStarts) return aStarts ? -1 : 1;
        const rank = categoryRank(a.category) - categoryRank(b.category);
        if (rank !== 0) return rank;
        return a.name.localeCompare(b.name);
    };
}

export class GrokSuggestionProvider implements SuggestionProvider {
    private library: Promise<GrokPatternInfo[]> | null = null;

    /** `onPicked` hears the name of every suggestion taken (the editor brings in its pack definitions). */
    constructor(private readonly onPicked: (name: string) => void = () => {}) {}

    getTriggerPattern(): RegExp {
        return TRIGGER;
    }

    shouldTrigger(context: SuggestionContext): boolean {
        return TRIGGER.test(context.textBeforeCursor);
    }

    /** The pack definitions, asked for once; callers during the request share it. */
    getLibraryPatterns(): Promise<GrokPatternInfo[]> {
        this.library ??= listAllLibraryPatterns().then(
            (patterns) => patterns.map((p) => ({ name: p.name, category: "Library" })),
            (error) => {
                log.warn(`Failed to fetch library patterns: ${errorText(error)}`);
                return [];
            },
        );
        return this.library;
    }

    async getAllPatterns(): Promise<GrokPatternInfo[]> {
        const seen = new Set<string>();
        const library = (await this.getLibraryPatterns()).filter((p) => {
            if (isCatalogueName(p.name) || seen.has(p.name)) return false;
            seen.add(p.name);
            return true;
        });
        return [...GROK_CATALOGUE, ...library];
    }

    async getSuggestions(context: SuggestionContext): Promise<Suggestion[]> {
        const typed = (TRIGGER.exec(context.textBeforeCursor)?.[1] ?? "").toUpperCase();
        let patterns = await this.getAllPatterns();
        if (typed) patterns = patterns.filter((p) => p.name.toUpperCase().includes(typed));
        return patterns.sort(compareByTyped(typed)).map((p) => ({
            value: p.name,
            label: p.name,
            description: p.description,
            category: p.category,
        }));
    }

    transformForInsertion(suggestion: Suggestion): string {
        return `%{${suggestion.value}:`;
    }

    inserted(suggestion: Suggestion): void {
        this.onPicked(suggestion.value);
    }

    getReplacementStart(context: SuggestionContext): number {
        const match = TRIGGER.exec(context.textBeforeCursor);
        return match ? match.index : context.cursorPosition;
    }

    clearCache(): void {
        this.library = null;
    }
}
