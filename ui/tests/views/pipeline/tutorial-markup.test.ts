import { describe, expect, test } from "vitest";
import { parseMarkup } from "$views/pipeline/tutorial/markup";
import { TUTORIAL_STEPS, SAMPLE_LOGS } from "$views/pipeline/tutorial/content";

const t = (text: string) => ({ kind: "text", text });

describe("the tutorial's markup", () => {
    test.each([
        [
            "headings of three levels",
            "# A\n\n## B\n\n### C",
            [
                { kind: "heading", level: 1, inlines: [t("A")] },
                { kind: "heading", level: 2, inlines: [t("B")] },
                { kind: "heading", level: 3, inlines: [t("C")] },
            ],
        ],
        [
            "bold and inline code inside a paragraph",
            "Use **bold** and `%{X:**y**}`.",
            [
                {
                    kind: "paragraph",
                    inlines: [
                        t("Use "),
                        { kind: "bold", text: "bold" },
                        t(" and "),
                        { kind: "code", text: "%{X:**y**}" },
                        t("."),
                    ],
                },
            ],
        ],
        [
            "consecutive items form one list; digits make it numbered",
            "1. a\n2. b\n\n- c",
            [
                { kind: "list", ordered: true, items: [[t("a")], [t("b")]] },
                { kind: "list", ordered: false, items: [[t("c")]] },
            ],
        ],
        [
            "a table skips its second line and separator rows",
            "| h1 | h2 |\n|---|---|\n| a | b |\n|:-:|---|\n| c | d |",
            [
                {
                    kind: "table",
                    header: [[t("h1")], [t("h2")]],
                    rows: [
                        [[t("a")], [t("b")]],
                        [[t("c")], [t("d")]],
                    ],
                },
            ],
        ],
        [
            "a code block keeps its trimmed text as it is",
            "```\n  <b>**x**</b>\n```",
            [{ kind: "code", text: "<b>**x**</b>" }],
        ],
        ["a lone table line is a paragraph", "| only |", [{ kind: "paragraph", inlines: [t("| only |")] }]],
    ])("%s", (_, source, blocks) => {
        expect(parseMarkup(source)).toEqual(blocks);
    });

    test("every step's text starts with its title as the first heading", () => {
        for (const step of TUTORIAL_STEPS) {
            expect(parseMarkup(step.content)[0]).toEqual({ kind: "heading", level: 1, inlines: [t(step.title)] });
        }
        expect(TUTORIAL_STEPS.map((s) => s.sampleLogKey)).toEqual([
            "django",
            "django",
            "django",
            "django",
            "mixed",
            "django",
            "django",
        ]);
        expect(SAMPLE_LOGS.django.split("\n")).toHaveLength(11);
        expect(SAMPLE_LOGS.mixed.split("\n")).toHaveLength(4);
    });
});
