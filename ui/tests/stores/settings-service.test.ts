import { describe, expect, test } from "vitest";
import { settle, freshWindowEachTest } from "../fake-backend";

const fake = freshWindowEachTest();

async function service() {
    const { settingsService } = await import("$stores/settings-service");
    await settingsService.init();
    return settingsService;
}

describe("the settings object", () => {
    test("a patch replaces only its own top-level keys, in memory at once and in the file", async () => {
        fake.file.set("app.settings.v1", { fontSize: 14, savedQueries: [], other: { deep: 1 } });
        const s = await service();
        s.savePatch({ savedQueries: [{ name: "errors", query: 'level:"error"' }] });
        expect(s.load().data).toEqual({
            fontSize: 14,
            savedQueries: [{ name: "errors", query: 'level:"error"' }],
            other: { deep: 1 },
        });
        await settle();
        expect(fake.file.get("app.settings.v1")).toEqual(s.load().data);
    });

    test.each([
        ["absent", {}],
        ["not a list", { savedQueries: "x" }],
        ["a list of wrong shapes", { savedQueries: [1, { name: "n" }, null] }],
    ])("saved queries that are %s read as none", async (_, settings) => {
        fake.file.set("app.settings.v1", settings);
        expect((await service()).getSavedQueries()).toEqual([]);
    });

    test("a settings object of the wrong type reads as empty", async () => {
        fake.file.set("app.settings.v1", [1, 2]);
        expect((await service()).load()).toEqual({ version: 1, data: {} });
    });

    test("typed reads fall back where values are absent or of the wrong type", async () => {
        const { read } = await import("$stores/settings-service");
        const data = { fontSize: "14", fontFamily: 5, saveWindowSize: "no", fieldColors: [["a", "red"], ["b"], 3] };
        expect(read.number(data, "fontSize", 12)).toBe(12);
        expect(read.text(data, "fontFamily", "monospace")).toBe("monospace");
        expect(read.flag(data, "saveWindowSize", true)).toBe(true);
        expect(read.pairs(data, "fieldColors", (v): v is string => typeof v === "string")).toEqual([["a", "red"]]);
    });

    test("a failed write is logged and the in-memory value stays changed", async () => {
        const s = await service();
        fake.fail("plugin:store|save", "read-only");
        s.savePatch({ fontSize: 20 });
        await settle();
        expect(s.load().data.fontSize).toBe(20);
        expect(fake.logLines()).toContain("[SettingsService] Failed to save: read-only");
    });
});

describe("profile files", () => {
    test("an exported profile is indented by two spaces", async () => {
        fake.on("export_profile", null);
        const s = await service();
        const snapshot = {
            fontSize: 12,
            fontFamily: "monospace",
            visibleFields: [],
            fieldOrder: [],
            fieldColors: [],
            knownFields: [],
            favoriteFields: [],
            hiddenFields: [],
            fieldAliases: {},
            sidebarExpanded: true,
            sidebarWidth: 280,
            queryHistory: [],
        };
        await s.exportToFile("/tmp/p.json", snapshot);
        expect(fake.callsOf("export_profile")[0].args).toEqual({
            path: "/tmp/p.json",
            content: JSON.stringify(snapshot, null, 2),
        });
    });

    test("importing a file that is not JSON, or not an object, fails", async () => {
        const s = await service();
        fake.on("import_profile", "not json");
        await expect(s.importFromFile("/tmp/x")).rejects.toThrow();
        fake.on("import_profile", "[1]");
        await expect(s.importFromFile("/tmp/x")).rejects.toThrow();
        fake.on("import_profile", '{"fontSize": 16}');
        expect(await s.importFromFile("/tmp/x")).toEqual({ fontSize: 16 });
    });
});

describe("the interface state", () => {
    test("the sidebar width is kept within 200 and 600 and the state persists in its order", async () => {
        const { uiStore } = await import("$stores/ui-state.svelte");
        uiStore.setSidebarWidth(100);
        expect(uiStore.sidebarWidth).toBe(200);
        uiStore.setSidebarWidth(900);
        expect(uiStore.sidebarWidth).toBe(600);
        await settle();
        expect(Object.keys(fake.file.get("uiState") as object)).toEqual([
            "sidebarExpanded",
            "sidebarWidth",
            "fontSize",
            "fontFamily",
            "autoScroll",
            "saveWindowSize",
        ]);
    });

    test("a stored state with wrong types keeps the defaults for those fields", async () => {
        fake.file.set("uiState", { sidebarExpanded: "yes", sidebarWidth: 9999, fontSize: 15, saveWindowSize: false });
        const { uiStore } = await import("$stores/ui-state.svelte");
        await uiStore.loadFromPersistenceAsync();
        expect(uiStore.persisted()).toEqual({
            sidebarExpanded: false,
            sidebarWidth: 600,
            fontSize: 15,
            fontFamily: "monospace",
            autoScroll: true,
            saveWindowSize: false,
        });
    });
});
