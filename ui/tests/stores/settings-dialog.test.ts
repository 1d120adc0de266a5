import { describe, expect, test } from "vitest";
import { freshWindowEachTest } from "../fake-backend";

const fake = freshWindowEachTest();

async function dialog() {
    const { SettingsDialogState } = await import("$stores/settings-dialog.svelte");
    return new SettingsDialogState();
}

describe("the settings dialog's sections", () => {
    test.each([
        [false, ["general", "theme", "parsing", "llm", "mcp", "shortcuts", "export-import", "updates"]],
        [true, ["general", "theme", "parsing", "llm", "mcp", "shortcuts", "export-import"]],
    ])("an app-store build (%s) lists %j, asked only once", async (appStore, ids) => {
        fake.on("is_appstore_build", appStore);
        const d = await dialog();
        await d.askAppStoreBuild();
        await d.askAppStoreBuild();
        expect(d.sections.map((s) => s.id)).toEqual(ids);
        expect(fake.callsOf("is_appstore_build")).toHaveLength(1);
    });

    test("a failed question leaves the Updates section in", async () => {
        fake.fail("is_appstore_build", "no");
        const d = await dialog();
        await d.askAppStoreBuild();
        expect(d.sections.at(-1)?.id).toBe("updates");
    });

    test("an opening with a section chooses it; one without keeps the last choice", async () => {
        const d = await dialog();
        d.open("mcp");
        d.open(null);
        expect(d.shown).toBe("mcp");
        d.choose("theme");
        d.open(undefined);
        d.open("no-such-section");
        expect(d.shown).toBe("theme");
    });
});
