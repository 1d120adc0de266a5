import { describe, expect, test } from "vitest";
import { filtersFromQuery, queryWithFilters, splitClauses } from "$stores/query-filters";

const sets = (entries: Array<[string, string[]]>) => new Map(entries.map(([f, v]) => [f, new Set(v)]));
const plain = (map: Map<string, Set<string>>) => [...map].map(([f, v]) => [f, [...v]]);

describe("query text and field filters", () => {
    test("three clauses give include, grouped include and exclude filters", () => {
        const { include, exclude } = filtersFromQuery('level="error" AND (host="a" OR host="b") AND status!="200"');
        expect(plain(include)).toEqual([
            ["level", ["error"]],
            ["host", ["a", "b"]],
        ]);
        expect(plain(exclude)).toEqual([["status", ["200"]]]);
    });

    test.each<[string, string, Array<[string, string[]]>, Array<[string, string[]]>]>([
        ["the colon form includes", 'user:"ann"', [["user", ["ann"]]], []],
        ["empty values add nothing", 'a="" AND b!=""', [], []],
        ["free text adds nothing", "timeout and retry", [], []],
        [
            "AND in any case",
            'a="1" and b="2"',
            [
                ["a", ["1"]],
                ["b", ["2"]],
            ],
            [],
        ],
        ["AND inside quotes does not split", 'msg="a AND b"', [["msg", ["a AND b"]]], []],
        ["an exclude inside a group is not read", '(a="1" OR a!="2")', [["a", ["1"]]], []],
    ])("%s", (_label, text, include, exclude) => {
        const filters = filtersFromQuery(text);
        expect(plain(filters.include)).toEqual(include);
        expect(plain(filters.exclude)).toEqual(exclude);
    });

    test("rewriting keeps free text first and writes the filters in order", () => {
        expect(queryWithFilters("timeout", sets([["level", ["error"]]]), sets([]))).toBe('timeout AND level="error"');
        expect(queryWithFilters('timeout AND level="error"', sets([["level", ["error", "warn"]]]), sets([]))).toBe(
            'timeout AND (level="error" OR level="warn")',
        );
        expect(
            queryWithFilters(
                'timeout AND (level="error" OR level="warn")',
                sets([["level", ["error", "warn"]]]),
                sets([["level", ["debug"]]]),
            ),
        ).toBe('timeout AND (level="error" OR level="warn") AND level!="debug"');
        expect(queryWithFilters('x="" AND  AND y', sets([]), sets([]))).toBe("y");
        expect(queryWithFilters("", sets([["a", []]]), sets([]))).toBe("");
    });

    test("clauses are trimmed and empty ones dropped", () => {
        expect(splitClauses("  a  AND   AND b ")).toEqual(["a", "b"]);
        expect(splitClauses('(a="1" AND b="2") AND c')).toEqual(['(a="1" AND b="2")', "c"]);
    });
});
