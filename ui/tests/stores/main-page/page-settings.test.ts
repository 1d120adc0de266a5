import { describe, expect, test } from "vitest";
import { settle, freshWindowEachTest } from "../../fake-backend";

const fake = freshWindowEachTest();

async function store() {
    const { PageSettingsStore } = await import("$stores/main-page/page-settings.svelte");
    const { settingsService } = await import("$stores/settings-service");
    await settingsService.init();
    return new PageSettingsStore();
}

describe("the general settings", () => {
    test("saving sets the style variables, the interface state and the settings object", async () => {
        fake.file.set("app.settings.v1", { savedQueries: [{ name: "n", query: "q" }] });
        const settings = await store();
        settings.save(16, "'Iosevka', monospace", false, 250);
        expect(settings.values).toEqual({
            fontSize: 16,
            fontFamily: "'Iosevka', monospace",
            syncFrequency: 250,
            saveWindowSize: false,
        });
        await settle();
        const root = document.documentElement.style;
        expect([root.getPropertyValue("--log-font-size"), root.getPropertyValue("--font-family")]).toEqual([
            "16px",
            "'Iosevka', monospace",
        ]);
        expect(fake.file.get("app.settings.v1")).toEqual({
            savedQueries: [{ name: "n", query: "q" }],
            fontSize: 16,
            fontFamily: "'Iosevka', monospace",
            syncFrequency: 250,
            saveWindowSize: false,
        });
        expect((fake.file.get("uiState") as { saveWindowSize: boolean }).saveWindowSize).toBe(false);
    });

    test.each([
        ["an empty list of visible fields gives the defaults", { visibleFields: [] }, ["$severity", "$summary"]],
        ["a stored list is kept", { visibleFields: ["level"] }, ["level"]],
    ])("loading: %s", async (_, stored, visible) => {
        fake.file.set("app.settings.v1", {
            ...stored,
            fieldFilters: [["level", ["error", "warn"]], ["bad"]],
            fieldColors: [
                ["a", "red"],
                [1, 2],
            ],
        });
        const loaded = await (await store()).load(["$severity", "$summary"]);
        expect([...loaded.visibleFields]).toEqual(visible);
        expect([loaded.fontSize, loaded.fontFamily, loaded.syncFrequency, loaded.sidebarExpanded]).toEqual([
            12,
            "monospace",
            100,
            false,
        ]);
        expect(loaded.fieldFilters).toEqual(new Map([["level", new Set(["error", "warn"])]]));
        expect(loaded.fieldColors).toEqual([["a", "red"]]);
    });
});
