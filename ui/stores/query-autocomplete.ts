// Suggestions for the query field, drawn from the tab's field aggregation:
// field names, operators, values of the field before the cursor, and
// connectors, by what the text before the cursor is in the middle of.

import type { Suggestion, SuggestionContext, SuggestionProvider } from "./suggestions";

export const OPERATORS: ReadonlyArray<[string, string]> = [
    ["=", "Equals (exact match)"],
    ["!=", "Not equals"],
    [">", "Greater than"],
    ["<", "Less than"],
    [">=", "Greater than or equal"],
    ["<=", "Less than or equal"],
    [":", "Contains (substring match)"],
    ["=~", "Regex match"],
];
const OPERATOR_SET = new Set(OPERATORS.map(([op]) => op));

export const CONNECTORS: ReadonlyArray<[string, string]> = [
    ["AND", "Both conditions must match"],
    ["OR", "Either condition matches"],
    ["NOT", "Negate the following condition"],
];

export type QueryState =
    | { kind: "field"; prefix: string; start: number }
    | { kind: "operator"; prefix: string; start: number }
    | { kind: "value"; field: string; prefix: string; start: number }
    | { kind: "connector"; prefix: string; start: number };

const FIELD = String.raw`\w+(?:\.\w+)*`;
const OPS = "[=!<>:~]";
const VALUE = String.raw`(?:"[^"]*"|[\w.-]+)`;
const COMPLETE_CLAUSE = new RegExp(`${FIELD}${OPS}+${VALUE}$`);
const PARTIAL_CONNECTOR = /\s(AND|OR|NOT|AN|OR|NO|A|O|N)$/i;
const AFTER_CONNECTOR = /\s(AND|OR|NOT)\s$/i;
const VALUE_STATE = new RegExp(`(${FIELD})(${OPS}+)("?)([^"]*)$`);
const OPERATOR_STATE = new RegExp(`(${FIELD})(${OPS}*)$`);
const TRAILING_FIELD = /(\w+(?:\.\w*)*)?$/;

/** What the text before the cursor is in the middle of, and where a suggestion would replace from. */
export function queryState(text: string, knownFields: ReadonlySet<string>): QueryState {
    const cursor = text.length;
    if (/\s$/.test(text) && COMPLETE_CLAUSE.test(text.trimEnd()) && !AFTER_CONNECTOR.test(text))
        return { kind: "connector", prefix: "", start: cursor };
    const partial = PARTIAL_CONNECTOR.exec(text);
    if (partial) return { kind: "connector", prefix: partial[1].toUpperCase(), start: cursor - partial[1].length };
    if (AFTER_CONNECTOR.test(text)) return { kind: "field", prefix: "", start: cursor };
    const value = VALUE_STATE.exec(text);
    // A bare ">" or "<" is still being typed more often than not (">=", "<="): it offers operators.
    const unfinished = value && (value[2] === ">" || value[2] === "<") && value[3] === "" && value[4] === "";
    if (value && OPERATOR_SET.has(value[2]) && !unfinished) {
        return { kind: "value", field: value[1], prefix: value[4], start: cursor - value[4].length };
    }
    const op = OPERATOR_STATE.exec(text);
    if (op && (op[2] !== "" || knownFields.has(op[1])))
        return { kind: "operator", prefix: op[2], start: cursor - op[2].length };
    const field = TRAILING_FIELD.exec(text)?.[1] ?? "";
    return { kind: "field", prefix: field, start: cursor - field.length };
}

function quotesBefore(text: string): number {
    let n = 0;
    for (const ch of text) if (ch === '"') n++;
    return n;
}

export class QueryAutocompleteProvider implements SuggestionProvider {
    private aggregation: ReadonlyMap<string, ReadonlyMap<string, number>> = new Map();
    private fields = new Set<string>();

    setAggregation(aggregation: ReadonlyMap<string, ReadonlyMap<string, number>>): void {
        this.aggregation = aggregation;
        this.fields = new Set(aggregation.keys());
    }

    shouldTrigger(context: SuggestionContext): boolean {
        return quotesBefore(context.textBeforeCursor) % 2 === 0 && context.fullText.trim() !== "";
    }

    getSuggestions(context: SuggestionContext): Suggestion[] {
        const state = queryState(context.textBeforeCursor, this.fields);
        switch (state.kind) {
            case "field":
                return this.fieldSuggestions(state.prefix);
            case "operator":
                return OPERATORS.filter(([op]) => op.startsWith(state.prefix)).map(([op, description]) => ({
                    value: op,
                    label: op,
                    description,
                    category: "Operators",
                }));
            case "value":
                return this.valueSuggestions(state.field, state.prefix);
            case "connector":
                return CONNECTORS.filter(([c]) => c.startsWith(state.prefix)).map(([c, description]) => ({
                    value: c,
                    label: c,
                    description,
                    category: "Connectors",
                }));
        }
    }

    transformForInsertion(suggestion: Suggestion, context: SuggestionContext): string {
        const state = queryState(context.textBeforeCursor, this.fields);
        if (state.kind === "value")
            return suggestion.value.startsWith('"') ? suggestion.value : `"${suggestion.value}"`;
        if (state.kind === "connector") return ` ${suggestion.value} `;
        return suggestion.value;
    }

    getReplacementStart(context: SuggestionContext): number {
        return queryState(context.textBeforeCursor, this.fields).start;
    }

    private fieldSuggestions(prefix: string): Suggestion[] {
        const needle = prefix.toLowerCase();
        return [...this.aggregation.entries()]
            .filter(([name]) => name.toLowerCase().includes(needle))
            .sort(([a], [b]) => {
                const sa = a.toLowerCase().startsWith(needle) ? 0 : 1;
                const sb = b.toLowerCase().startsWith(needle) ? 0 : 1;
                return sa - sb || a.localeCompare(b);
            })
            .map(([name, values]) => ({
                value: name,
                label: name,
                description: `${values.size} unique values`,
                category: "Fields",
            }));
    }

    private valueSuggestions(field: string, prefix: string): Suggestion[] {
        const values = this.aggregation.get(field);
        if (!values) return [];
        const needle = prefix.toLowerCase();
        return [...values.entries()]
            .filter(([v]) => v.toLowerCase().includes(needle))
            .sort((a, b) => b[1] - a[1])
            .map(([v, count]) => ({ value: v, label: v, description: `${count} occurrences`, category: "Values" }));
    }
}
