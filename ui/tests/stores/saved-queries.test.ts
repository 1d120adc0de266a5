import { describe, expect, test } from "vitest";
import { settle, freshWindowEachTest } from "../fake-backend";

const fake = freshWindowEachTest();

describe("saved queries", () => {
    test("are read from the settings object; a save under a taken name keeps its place", async () => {
        fake.file.set("app.settings.v1", {
            savedQueries: [
                { name: "a", query: "x" },
                { name: "b", query: "y" },
            ],
            fontSize: 13,
        });
        const { SavedQueries } = await import("$stores/saved-queries.svelte");
        const q = new SavedQueries();
        await q.load();
        expect(q.list.map((s) => s.name)).toEqual(["a", "b"]);
        q.save("a ", 'level="error"');
        q.save("c", "z");
        expect(q.list).toEqual([
            { name: "a", query: 'level="error"' },
            { name: "b", query: "y" },
            { name: "c", query: "z" },
        ]);
        await settle();
        expect(fake.file.get("app.settings.v1")).toEqual({ savedQueries: q.list, fontSize: 13 });
        q.delete(1);
        expect(q.list.map((s) => s.name)).toEqual(["a", "c"]);
    });

    test("a blank name saves nothing; the suggested name is the query's first 30 characters", async () => {
        const { SavedQueries } = await import("$stores/saved-queries.svelte");
        const q = new SavedQueries();
        await q.load();
        expect(q.save("   ", "x")).toBe(false);
        expect(q.list).toEqual([]);
        expect(SavedQueries.suggestedName("a".repeat(40))).toBe("a".repeat(30));
    });
});
