import { describe, expect, test } from "vitest";
import { ansiSegments } from "$stores/ansi";

const E = "\x1b";

describe("ANSI segments", () => {
    test.each<[string, string, Array<[string, string[]]>]>([
        ["plain text is one unstyled segment", "plain", [["plain", []]]],
        [
            "red, then bold, then green",
            `${E}[31mred${E}[1mbold${E}[32mgreen`,
            [
                ["red", ["ansi-fg-red"]],
                ["bold", ["ansi-fg-red", "ansi-bold"]],
                ["green", ["ansi-bold", "ansi-fg-green"]],
            ],
        ],
        [
            "0 clears the set",
            `${E}[1;31ma${E}[0mb`,
            [
                ["a", ["ansi-bold", "ansi-fg-red"]],
                ["b", []],
            ],
        ],
        [
            "an empty sequence resets",
            `${E}[4mu${E}[mn`,
            [
                ["u", ["ansi-underline"]],
                ["n", []],
            ],
        ],
        [
            "bright and background colours",
            `${E}[94;101mx${E}[42my`,
            [
                ["x", ["ansi-fg-bright-blue", "ansi-bg-bright-red"]],
                ["y", ["ansi-fg-bright-blue", "ansi-bg-green"]],
            ],
        ],
        ["unlisted codes are ignored", `${E}[38;5;196mx`, [["x", ["ansi-blink"]]]],
        [
            "other escape sequences stay in the text",
            `a${E}[2Kb${E}]0;title${E}\\c`,
            [[`a${E}[2Kb${E}]0;title${E}\\c`, []]],
        ],
        ["a cut sequence stays as text", `x${E}[31`, [[`x${E}[31`, []]]],
        ["a sequence at the end leaves no empty segment", `x${E}[0m`, [["x", []]]],
        ["HTML is only text", `${E}[31m<script>alert(1)</script>`, [["<script>alert(1)</script>", ["ansi-fg-red"]]]],
    ])("%s", (_label, text, expected) => {
        expect(ansiSegments(text).map((s) => [s.text, s.classes])).toEqual(expected);
    });

    test("ten thousand codes in one sequence and twenty thousand sequences are read", () => {
        const codes = Array.from({ length: 10000 }, (_, i) => i % 110).join(";");
        const segments = ansiSegments(`${E}[${codes}m` + `${E}[1mx`.repeat(20000));
        expect(segments).toHaveLength(20000);
        expect(segments[0].classes).toContain("ansi-bold");
    });
});
