import { describe, expect, test } from "vitest";
import { freshWindowEachTest } from "../fake-backend";
import type { PipelineTemplate } from "$stores/types";

const fake = freshWindowEachTest();

const p = (id: string, extra: Partial<PipelineTemplate> = {}): PipelineTemplate => ({
    id,
    name: id,
    steps: [],
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
    ...extra,
});
const builtIn = p("built", { isBuiltIn: true });

async function store() {
    const { PipelinesStore } = await import("$stores/pipelines.svelte");
    const s = new PipelinesStore();
    fake.on("list_pipelines", [p("a"), builtIn, p("b")]);
    await s.refresh();
    return s;
}

describe("the pipeline store", () => {
    test("deleting a built-in pipeline is refused here and sends nothing", async () => {
        const s = await store();
        expect(await s.delete("built")).toBe(false);
        expect(s.error).toBe("Cannot delete built-in pipeline");
        expect(await s.delete("nope")).toBe(false);
        expect(s.error).toBe("Pipeline not found");
        expect(fake.callsOf("delete_pipeline")).toEqual([]);
    });

    test("a save of a cached id keeps its place; a new one is appended, and the request goes as sent", async () => {
        const s = await store();
        fake.on("save_pipeline_template", (a) => {
            const r = a.request as { id: string | null; name: string };
            return p(r.id ?? "new-id", { name: r.name });
        });
        await s.save({ id: "a", name: "renamed", steps: [] });
        await s.save({ id: null, name: "fresh", steps: [] });
        expect(s.pipelines.map((x) => [x.id, x.name])).toEqual([
            ["a", "renamed"],
            ["built", "built"],
            ["b", "b"],
            ["new-id", "fresh"],
        ]);
        expect(fake.callsOf("save_pipeline_template")[1].args).toEqual({
            request: { id: null, name: "fresh", steps: [] },
        });
    });

    test("a failed refresh keeps the old list and sets the error; the next operation clears it", async () => {
        const s = await store();
        fake.fail("list_pipelines", "store unavailable");
        await s.refresh();
        expect(s.error).toBe("store unavailable");
        expect(s.pipelines).toHaveLength(3);
        expect(s.loading).toBe(false);
        expect(fake.logLines()).toContain("[PipelinesStore] Failed to load pipelines: store unavailable");
        fake.on("duplicate_pipeline", p("a2", { name: "a (Copy)", createdAt: "2026-02-01T00:00:00Z" }));
        const copy = await s.duplicate("a");
        expect(s.error).toBeNull();
        expect(copy?.name).toBe("a (Copy)");
        expect(s.pipelines.at(-1)?.id).toBe("a2");
        expect(s.customPipelines.map((x) => x.id)).toEqual(["a", "b", "a2"]);
    });

    test("failures of save, delete and duplicate answer null or false and are logged", async () => {
        const s = await store();
        fake.fail("save_pipeline_template", "Pipeline name cannot be empty");
        expect(await s.save({ id: null, name: " ", steps: [] })).toBeNull();
        expect(s.error).toBe("Pipeline name cannot be empty");
        fake.fail("delete_pipeline", "busy");
        expect(await s.delete("a")).toBe(false);
        expect(s.pipelines).toHaveLength(3);
        fake.fail("duplicate_pipeline", "Pipeline not found");
        expect(await s.duplicate("zz")).toBeNull();
        expect(fake.logLines()).toEqual(
            expect.arrayContaining([
                "[PipelinesStore] Failed to save pipeline: Pipeline name cannot be empty",
                "[PipelinesStore] Failed to delete pipeline: busy",
                "[PipelinesStore] Failed to duplicate pipeline: Pipeline not found",
            ]),
        );
    });
});

describe("the grok pack store", () => {
    const pack = (id: string, isBuiltIn = false) => ({
        id,
        name: id,
        category: "Custom",
        patterns: [{ name: "X", pattern: "x" }],
        isBuiltIn,
        createdAt: "2026-01-01T00:00:00Z",
    });

    test("refresh, save in place, and deletes refused for built-in and unknown packs", async () => {
        const { GrokPacksStore } = await import("$stores/grok-packs.svelte");
        const s = new GrokPacksStore();
        fake.on("list_grok_pattern_packs", [pack("a"), pack("b", true)]);
        await s.refresh();
        fake.on("save_grok_pattern_pack", (a) => ({ ...pack("a"), ...(a.request as object) }));
        await s.save({
            id: "a",
            name: "renamed",
            category: "Web",
            patterns: [{ name: "Y", pattern: "y" }],
            sampleLogs: [],
        });
        expect(s.packs.map((x) => x.name)).toEqual(["renamed", "b"]);
        expect(await s.delete("b")).toBe(false);
        expect(s.error).toBe("Cannot delete built-in pack");
        expect(await s.delete("zz")).toBe(false);
        expect(s.error).toBe("Pack not found");
        expect(fake.callsOf("delete_grok_pattern_pack")).toEqual([]);
        fake.fail("save_grok_pattern_pack", "Pack name cannot be empty");
        expect(await s.save({ name: "", category: "Custom", patterns: [], sampleLogs: [] })).toBeNull();
        expect(fake.logLines()).toContain("[GrokPacksStore] Failed to save pack: Pack name cannot be empty");
    });
});
