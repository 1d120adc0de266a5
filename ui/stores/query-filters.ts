// Field filters written in the query text, and back: clauses joined by AND,
// `name="value"` or `name:"value"` to include a value, `name!="value"` to
// exclude one, and several included values of one field as a parenthesised
// group joined by OR.

export type FilterMap = ReadonlyMap<string, ReadonlySet<string>>;

/** The clauses of a query text, split at " AND " outside quotes and parentheses, trimmed, none empty. */
export function splitClauses(text: string, word = "AND"): string[] {
    const clauses: string[] = [];
    const separator = new RegExp(`\\s+${word}(?=\\s)`, "iy");
    let depth = 0;
    let quoted = false;
    let start = 0;
    for (let i = 0; i < text.length; i++) {
        const c = text[i];
        if (c === '"') quoted = !quoted;
        else if (!quoted && c === "(") depth++;
        else if (!quoted && c === ")") depth = Math.max(0, depth - 1);
        else if (!quoted && depth === 0 && /\s/.test(c)) {
            separator.lastIndex = i;
            const m = separator.exec(text);
            if (m) {
                clauses.push(text.slice(start, i));
                i += m[0].length - 1;
                start = i + 1;
            }
        }
    }
    clauses.push(text.slice(start));
    return clauses.map((c) => c.trim()).filter((c) => c !== "");
}

const FILTER_CLAUSE = /^([^:=!]+)(=|:|!=)"([^"]*)"$/;

export interface FilterClause {
    field: string;
    value: string;
    exclude: boolean;
}

export function parseFilterClause(clause: string): FilterClause | null {
    const m = FILTER_CLAUSE.exec(clause);
    if (!m) return null;
    return { field: m[1], value: m[3], exclude: m[2] === "!=" };
}

const isGroup = (clause: string) => clause.startsWith("(") && clause.endsWith(")");

/** The include and exclude filters a query text holds; free text adds none. */
export function filtersFromQuery(text: string): {
    include: Map<string, Set<string>>;
    exclude: Map<string, Set<string>>;
} {
    const include = new Map<string, Set<string>>();
    const exclude = new Map<string, Set<string>>();
    const add = (map: Map<string, Set<string>>, field: string, value: string) => {
        const set = map.get(field) ?? new Set<string>();
        set.add(value);
        map.set(field, set);
    };
    for (const clause of splitClauses(text)) {
        if (isGroup(clause)) {
            for (const part of splitClauses(clause.slice(1, -1), "OR")) {
                const f = parseFilterClause(part);
                if (f && !f.exclude && f.value !== "") add(include, f.field, f.value);
            }
            continue;
        }
        const f = parseFilterClause(clause);
        if (f && f.value !== "") add(f.exclude ? exclude : include, f.field, f.value);
    }
    return { include, exclude };
}

/** The query text with its filter clauses replaced by the given filters; free text stays first. */
export function queryWithFilters(text: string, include: FilterMap, exclude: FilterMap): string {
    const clauses = splitClauses(text).filter((c) => !isGroup(c) && parseFilterClause(c) === null);
    for (const [field, values] of include) {
        if (values.size === 0) continue;
        const parts = [...values].map((v) => `${field}="${v}"`);
        clauses.push(parts.length === 1 ? parts[0] : `(${parts.join(" OR ")})`);
    }
    for (const [field, values] of exclude) for (const v of values) clauses.push(`${field}!="${v}"`);
    return clauses.join(" AND ");
}
