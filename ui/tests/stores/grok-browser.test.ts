import { describe, expect, test } from "vitest";
import {
    browserCategories,
    buildBrowserEntries,
    filterBrowserEntries,
    groupBrowserEntries,
} from "$stores/grok-browser";
import type { GrokPatternPack } from "$stores/types";

const pack = (name: string, category: string, patterns: Array<[string, string]>): GrokPatternPack => ({
    id: name,
    name,
    category,
    patterns: patterns.map(([n, p]) => ({ name: n, pattern: p })),
    isBuiltIn: true,
    createdAt: "2026-01-01T00:00:00Z",
});

const packs = [
    pack("Java", "Java", [
        ["JAVACLASS", "(?:[a-z]+\\.)*[A-Z]\\w*"],
        ["DATA", "shadowed"],
    ]),
    pack("Extra syslog", "Syslog", [["SYSLOG5424PRI", "<%{NONNEGINT}>"]]),
    pack("Mine", "Zeta", [["MYIP", "\\d+"]]),
    pack("Other", "Alpha", [
        ["JAVACLASS", "second"],
        ["ALPHA_ONE", "a"],
    ]),
];

const names = (list: Array<{ name: string }>) => list.map((e) => e.name);

describe("the grok pattern browser's entries", () => {
    test("a pack pattern named like a catalogue entry is listed once, as the built-in entry; the first pack wins", () => {
        const entries = buildBrowserEntries(packs);
        expect(entries.filter((e) => e.name === "DATA")).toEqual([
            expect.objectContaining({ source: "builtin", category: "General" }),
        ]);
        expect(entries.filter((e) => e.name === "JAVACLASS")).toEqual([
            expect.objectContaining({ source: "library", packName: "Java", rawPattern: "(?:[a-z]+\\.)*[A-Z]\\w*" }),
        ]);
        expect(entries).toHaveLength(70 + 4);
    });

    test("categories go by rank; unranked ones keep the order they first occur", () => {
        expect(browserCategories(buildBrowserEntries(packs))).toEqual([
            "Log Levels",
            "Timestamps",
            "General",
            "Networking",
            "Numbers",
            "Identifiers",
            "URIs & Paths",
            "Date Components",
            "Syslog",
            "Java",
            "Zeta",
            "Alpha",
        ]);
    });

    test.each([
        [
            "ip (catalogue only): names that start with it, then those containing it",
            [],
            "ip",
            null,
            ["IP", "IPORHOST", "IPV4", "IPV6", "URIPARAM", "URIPATH", "URIPATHPARAM", "URIPROTO"],
        ],
        [
            "the category Syslog in name order, library entries sorted in",
            packs,
            "",
            "Syslog",
            ["PROG", "SYSLOG5424PRI", "SYSLOGBASE", "SYSLOGFACILITY", "SYSLOGHOST", "SYSLOGPROG"],
        ],
        ["a search matches the pack name too, ignoring case", packs, "JAVA", null, ["JAVACLASS"]],
        ["a search matches descriptions", [], "greedy", null, ["GREEDYDATA", "DATA"]],
        ["surrounding blanks are trimmed for matching", [], "  uuid ", null, ["UUID"]],
        ["category and search together", packs, "ip", "Zeta", ["MYIP"]],
        ["no match", [], "zzz", null, []],
    ] as Array<[string, GrokPatternPack[], string, string | null, string[]]>)(
        "%s",
        (_, packList, search, category, expected) => {
            expect(names(filterBrowserEntries(buildBrowserEntries(packList), search, category))).toEqual(expected);
        },
    );

    test("the grouped view holds each category with entries, in catalogue and pack order", () => {
        const groups = groupBrowserEntries(buildBrowserEntries(packs));
        expect(groups.map((g) => [g.category, g.entries.length])).toEqual([
            ["Log Levels", 1],
            ["Timestamps", 12],
            ["General", 7],
            ["Networking", 10],
            ["Numbers", 7],
            ["Identifiers", 6],
            ["URIs & Paths", 11],
            ["Date Components", 11],
            ["Syslog", 6],
            ["Java", 1],
            ["Zeta", 1],
            ["Alpha", 1],
        ]);
        expect(names(groups[8].entries)).toEqual([
            "SYSLOGBASE",
            "SYSLOGPROG",
            "SYSLOGHOST",
            "SYSLOGFACILITY",
            "PROG",
            "SYSLOG5424PRI",
        ]);
    });
});
