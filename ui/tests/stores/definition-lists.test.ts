import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { filterPacks, filterPipelines, filterProcessors, packCategories } from "$stores/definition-lists";
import { importSummary, safeFileName } from "$stores/definition-files";
import { dependentsTitle, dependentsWarning } from "$stores/dependents";
import { ArmedDelete } from "$stores/armed-delete.svelte";
import type { GrokPatternPack, LogProcessor, PipelineTemplate } from "$stores/types";

const pipeline = (id: string, extra: Partial<PipelineTemplate> = {}): PipelineTemplate => ({
    id,
    name: id,
    steps: [],
    isBuiltIn: false,
    createdAt: "2026-01-02T00:00:00Z",
    ...extra,
});

describe("definition lists", () => {
    const pipelines = [
        pipeline("builtin-old", { isBuiltIn: true, createdAt: "2020-01-01T00:00:00Z" }),
        pipeline("today", { createdAt: "2026-01-02T00:00:00Z", description: "Nginx access logs" }),
        pipeline("yesterday", { createdAt: "2026-01-01T00:00:00Z" }),
    ];

    test.each([
        [
            "custom before built-in, each oldest first",
            { search: "", showBuiltIn: true },
            ["yesterday", "today", "builtin-old"],
        ],
        ["built-ins hidden", { search: "", showBuiltIn: false }, ["yesterday", "today"]],
        ["a text only in a description, any case", { search: "NGINX", showBuiltIn: true }, ["today"]],
        [
            "a search of blanks filters nothing",
            { search: "   ", showBuiltIn: true },
            ["yesterday", "today", "builtin-old"],
        ],
        ["blanks around the text are kept", { search: " nginx", showBuiltIn: true }, []],
    ])("pipelines: %s", (_, filters, ids) => {
        expect(filterPipelines(pipelines, filters).map((p) => p.id)).toEqual(ids);
    });

    test("processors filter by type and built-in", () => {
        const proc = (id: string, type: LogProcessor["type"], isBuiltIn = false): LogProcessor => ({
            id,
            name: id,
            type,
            isBuiltIn,
            createdAt: "2026-01-01T00:00:00Z",
        });
        const list = [proc("j", "json", true), proc("g", "grok"), proc("r", "regex")];
        expect(filterProcessors(list, { search: "", type: "grok", showBuiltIn: true }).map((p) => p.id)).toEqual(["g"]);
        expect(filterProcessors(list, { search: "", type: "all", showBuiltIn: false }).map((p) => p.id)).toEqual([
            "g",
            "r",
        ]);
    });

    test("a pack is found by one of its pattern names; categories are offered in order", () => {
        const pack = (id: string, category: string, names: string[]): GrokPatternPack => ({
            id,
            name: id,
            category,
            patterns: names.map((name) => ({ name, pattern: "x" })),
            isBuiltIn: false,
            createdAt: "2026-01-01T00:00:00Z",
        });
        const packs = [
            pack("java", "Java", ["JAVASTACK"]),
            pack("web", "Web", ["NGINXACCESS"]),
            pack("imp", "Imported", []),
        ];
        expect(filterPacks(packs, { search: "nginxacc", category: "all", showBuiltIn: true }).map((p) => p.id)).toEqual(
            ["web"],
        );
        expect(filterPacks(packs, { search: "", category: "Java", showBuiltIn: true }).map((p) => p.id)).toEqual([
            "java",
        ]);
        expect(packCategories(packs)).toEqual(["Imported", "Java", "Web"]);
    });
});

describe("export files and the dependents question", () => {
    test.each([
        ["nginx access (prod)", "nginx-access-prod"],
        ["***", ""],
        ["a__b--c", "a__b-c"],
        ["Ünïcode -- ok-", "n-code-ok"],
    ])("the file name of %j is %j", (name, safe) => {
        expect(safeFileName(name)).toBe(safe);
    });

    test.each([
        [{ createdCount: 2, reusedCount: 0, skippedCount: 1 }, "Created 2 items, Skipped 1"],
        [{ createdCount: 1, reusedCount: 0, skippedCount: 0 }, "Created 1 item"],
        [{ createdCount: 0, reusedCount: 3, skippedCount: 0 }, "Reused 3 existing"],
        [{ createdCount: 1, reusedCount: 2, skippedCount: 0 }, "Created 1 item, Reused 2 existing"],
        [{ createdCount: 0, reusedCount: 0, skippedCount: 0 }, "No changes"],
    ])("the import summary of %j reads %j", (result, text) => {
        expect(importSummary(result)).toBe(text);
    });

    test("titles and warnings name the kind and count the dependents", () => {
        expect(dependentsTitle("pattern")).toBe("Delete Pattern Pack?");
        expect(dependentsTitle("processor")).toBe("Delete Processor?");
        const two = [
            { type: "pipeline" as const, item: { name: "a" } },
            { type: "pipeline" as const, item: { name: "b" } },
        ];
        expect(dependentsWarning("Nginx", two)).toBe("Nginx is used by 2 pipelines. Deleting it may cause errors.");
        expect(dependentsWarning("Pack", [{ type: "processor", item: { name: "p" } }])).toBe(
            "Pack is used by 1 processor. Deleting it may cause errors.",
        );
    });
});

describe("two-click deletion", () => {
    beforeEach(() => vi.useFakeTimers());
    afterEach(() => vi.useRealTimers());

    test("a second click within 3 seconds confirms; 4 seconds apart it only arms again", () => {
        const armed = new ArmedDelete();
        expect(armed.click("a")).toBe(false);
        expect(armed.armedId).toBe("a");
        vi.advanceTimersByTime(2900);
        expect(armed.click("a")).toBe(true);
        expect(armed.armedId).toBeNull();

        armed.click("a");
        vi.advanceTimersByTime(4000);
        expect(armed.armedId).toBeNull();
        expect(armed.click("a")).toBe(false);
    });

    test("arming another button moves the armed state; the first one's timer leaves the second armed", () => {
        const armed = new ArmedDelete();
        armed.click("a");
        vi.advanceTimersByTime(2000);
        armed.click("b");
        vi.advanceTimersByTime(1500);
        expect(armed.armedId).toBe("b");
        expect(armed.click("a")).toBe(false);
        expect(armed.armedId).toBe("a");
    });
});
