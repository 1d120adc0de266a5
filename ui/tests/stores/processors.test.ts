import { describe, expect, test } from "vitest";
import { freshWindowEachTest } from "../fake-backend";
import type { LogProcessor } from "$stores/types";

const fake = freshWindowEachTest();

const p = (id: string, extra: Partial<LogProcessor> = {}): LogProcessor => ({
    id,
    name: id,
    type: "grok",
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
    ...extra,
});
const builtIn = p("00000000-0000-0000-0000-000000000001", { isBuiltIn: true, type: "json" });
const wrapper = p("00000000-0000-0000-0001-000000000002", { isBuiltIn: true });

async function store() {
    const { ProcessorsStore } = await import("$stores/processors.svelte");
    const s = new ProcessorsStore();
    fake.on("list_processors", [p("a"), builtIn, wrapper, p("b")]);
    await s.refresh();
    return s;
}

describe("the processor store", () => {
    test("derived lists split built-in, custom, wrapper and content processors", async () => {
        const s = await store();
        expect(s.customProcessors.map((x) => x.id)).toEqual(["a", "b"]);
        expect(s.wrapperProcessors).toEqual([wrapper]);
        expect(s.contentProcessors).toEqual([builtIn]);
    });

    test("saving an existing processor replaces it in place; a new one is appended", async () => {
        const s = await store();
        fake.on("save_processor", (a) => ({ ...p("x"), ...(a.request as object) }));
        await s.save({ id: "a", name: "renamed", type: "grok", pattern: "%{WORD:w}" });
        await s.save({ id: "c", name: "new", type: "json" });
        expect(s.processors.map((x) => [x.id, x.name])).toEqual([
            ["a", "renamed"],
            [builtIn.id, builtIn.name],
            [wrapper.id, wrapper.name],
            ["b", "b"],
            ["c", "new"],
        ]);
    });

    test.each([
        ["a built-in processor", builtIn.id, "Cannot delete built-in processor"],
        ["an id not in the cache", "zzz", "Processor not found"],
    ])("deleting %s is refused here and sends nothing", async (_, id, error) => {
        const s = await store();
        expect(await s.delete(id)).toBe(false);
        expect(s.error).toBe(error);
        expect(fake.callsOf("delete_processor")).toEqual([]);
    });

    test("failures keep the error text and answer null or false; a failed refresh keeps the list", async () => {
        const s = await store();
        fake.fail("save_processor", "Processor name cannot be empty");
        expect(await s.save({ name: "", type: "json" })).toBeNull();
        expect(s.error).toBe("Processor name cannot be empty");
        fake.fail("delete_processor", "busy");
        expect(await s.delete("a")).toBe(false);
        expect(s.error).toBe("busy");
        fake.fail("list_processors", "no store");
        await s.refresh();
        expect(s.error).toBe("no store");
        expect(s.processors).toHaveLength(4);
        expect(fake.logLines()).toContain("[ProcessorsStore] Failed to load processors: no store");
    });

    test("a duplicate is appended", async () => {
        const s = await store();
        fake.on("duplicate_processor", p("a2", { name: "a (Copy)" }));
        expect((await s.duplicate("a"))?.name).toBe("a (Copy)");
        expect(s.processors.at(-1)?.id).toBe("a2");
    });
});

describe("the definition functions", () => {
    test("two default pipelines differ in id and share the one JSON step", async () => {
        const { buildDefaultLogPipeline } = await import("$stores/definitions");
        const [x, y] = [buildDefaultLogPipeline(), buildDefaultLogPipeline()];
        expect(x.id).not.toBe(y.id);
        expect(x.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
        expect(x).toEqual({
            id: x.id,
            name: "Default Pipeline",
            steps: [{ processorId: "00000000-0000-0000-0000-000000000001", stopOnSuccess: true }],
            multilineRule: null,
        });
    });

    test("lists show custom definitions first, then built-in ones, each oldest first", async () => {
        const { definitionOrder } = await import("$stores/definitions");
        const items = [
            { id: "b1", isBuiltIn: true, createdAt: "2026-02" },
            { id: "c2", isBuiltIn: false, createdAt: "2026-03" },
            { id: "b0", isBuiltIn: true, createdAt: "2026-01" },
            { id: "c1", isBuiltIn: false, createdAt: "2026-02" },
        ];
        expect(definitionOrder(items).map((i) => i.id)).toEqual(["c1", "c2", "b0", "b1"]);
    });

    test("the uuid fallback has the version 4 form", async () => {
        const { generateUUID } = await import("$stores/uuid");
        const saved = globalThis.crypto.randomUUID;
        Object.defineProperty(globalThis.crypto, "randomUUID", { value: undefined, configurable: true });
        try {
            for (let i = 0; i < 50; i++)
                expect(generateUUID()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
        } finally {
            Object.defineProperty(globalThis.crypto, "randomUUID", { value: saved, configurable: true });
        }
    });
});
