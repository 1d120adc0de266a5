import { describe, expect, test } from "vitest";
import { freshWindowEachTest } from "../fake-backend";

const fake = freshWindowEachTest({ clearStorage: true });

async function service() {
    const { StoreService } = await import("$stores/store-service");
    return new StoreService();
}

describe("first start", () => {
    test("an empty file and empty browser storage migrate nothing and write nothing", async () => {
        const s = await service();
        await s.init();
        expect(fake.fileWrites).toBe(0);
        expect(fake.file.size).toBe(0);
    });

    test("old keys move from browser storage into the file and the legacy keys go", async () => {
        localStorage.setItem("uiState", JSON.stringify({ sidebarWidth: 300 }));
        localStorage.setItem("fieldsState", "anything");
        localStorage.setItem("unrelated", "stays");
        const s = await service();
        await s.init();
        expect(fake.file.get("uiState")).toEqual({ sidebarWidth: 300 });
        expect(localStorage.getItem("uiState")).toBeNull();
        expect(localStorage.getItem("fieldsState")).toBeNull();
        expect(localStorage.getItem("unrelated")).toBe("stays");
        expect(fake.logLines()).toContain("[StoreService] Migration complete. Migrated 1 keys.");
    });

    test("a value that is not JSON is skipped, and alone it leaves browser storage untouched", async () => {
        localStorage.setItem("theme", "dark");
        localStorage.setItem("searchState", "{}");
        const s = await service();
        await s.init();
        expect(fake.file.size).toBe(0);
        expect(localStorage.getItem("theme")).toBe("dark");
        expect(localStorage.getItem("searchState")).toBe("{}");
        expect(fake.logLines().some((l) => l.startsWith("[StoreService] Failed to migrate key theme: "))).toBe(true);
    });

    test("a file that holds any key never migrates", async () => {
        fake.file.set("other", 1);
        localStorage.setItem("uiState", "{}");
        const s = await service();
        await s.init();
        expect(fake.file.has("uiState")).toBe(false);
        expect(localStorage.getItem("uiState")).toBe("{}");
    });
});

describe("reading and writing", () => {
    test("concurrent first callers share one load", async () => {
        const s = await service();
        await Promise.all([s.get("a"), s.get("b"), s.init()]);
        expect(fake.callsOf("plugin:store|load")).toHaveLength(1);
    });

    test("a JSON null reads as null and is not cached from the store", async () => {
        const s = await service();
        await s.init();
        fake.file.set("late", null);
        expect(await s.get("late")).toBeNull();
        fake.file.set("late", 5);
        expect(await s.get("late")).toBe(5);
    });

    test("set writes the whole file; delete drops the key at once without writing", async () => {
        const s = await service();
        await s.set("k", { a: 1 });
        expect(fake.file.get("k")).toEqual({ a: 1 });
        expect(fake.fileWrites).toBe(1);
        await s.delete("k");
        expect(await s.get("k")).toBeNull();
        expect(fake.fileWrites).toBe(1);
    });

    test("another window's write is seen only after reload", async () => {
        const s = await service();
        await s.set("k", 1);
        fake.file.set("k", 2);
        expect(await s.get("k")).toBe(1);
        await s.reload();
        expect(await s.get("k")).toBe(2);
    });

    test("a store that cannot be opened serves from the cache and warns on writes", async () => {
        fake.fail("plugin:store|load", "no data directory");
        const s = await service();
        await s.set("k", 1);
        expect(await s.get("k")).toBe(1);
        expect(fake.file.size).toBe(0);
        const lines = fake.logLines();
        expect(lines).toContain("[StoreService] Failed to initialize: no data directory");
        expect(lines).toContain("[StoreService] Store not initialized, using cache only");
    });

    test("a failed write reaches the caller and the cache keeps the value", async () => {
        const s = await service();
        await s.init();
        fake.fail("plugin:store|save", "disk full");
        await expect(s.set("k", 7)).rejects.toBe("disk full");
        expect(await s.get("k")).toBe(7);
        expect(fake.logLines()).toContain("[StoreService] Failed to save key k: disk full");
    });
});
