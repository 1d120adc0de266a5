import { beforeEach, describe, expect, test } from "vitest";
import { freshWindow, type FakeBackend } from "../fake-backend";
import type { ProfilePage, ProfileTabState } from "$stores/profile-manager";

let fake: FakeBackend;
/** Profile files the backend wrote, by path. */
let files: Map<string, string>;
beforeEach(async () => {
    fake = await freshWindow();
    files = new Map();
    fake.on("export_profile", (a) => {
        if (String(a.path).startsWith("/read-only/")) throw "Failed to write profile: Permission denied (os error 13)";
        files.set(String(a.path), String(a.content));
        return null;
    });
    fake.on("import_profile", (a) => {
        const text = files.get(String(a.path));
        if (text === undefined) throw "Failed to read profile: No such file or directory (os error 2)";
        return text;
    });
});

function tabState(extra: Partial<ProfileTabState> = {}): ProfileTabState {
    return {
        visibleFields: new Set(["$severity", "level"]),
        fieldOrder: ["level", "host"],
        fieldColors: new Map([["level", "#ff0000"]]),
        knownFields: new Set(["level", "host", "msg"]),
        favoriteFields: new Set(["host"]),
        hiddenFields: new Set(["msg"]),
        fieldAliases: { level: ["level", "severity"] },
        queryHistory: ['level:"error"'],
        ...extra,
    };
}

function page(state: ProfileTabState | null) {
    const seen = {
        font: { fontSize: 14, fontFamily: "'Fira Code', monospace" },
        sidebar: { expanded: true, width: 320 },
        snapshots: 0,
    };
    const p: ProfilePage = {
        font: () => seen.font,
        setFont: (fontSize, fontFamily) => (seen.font = { fontSize, fontFamily }),
        activeState: () => state,
        sidebar: () => seen.sidebar,
        setSidebar: (expanded, width) =>
            (seen.sidebar = { expanded: expanded ?? seen.sidebar.expanded, width: width ?? seen.sidebar.width }),
        saveUiSnapshot: () => seen.snapshots++,
    };
    return { p, seen };
}

async function manager(p: ProfilePage) {
    const { ProfileManager } = await import("$stores/profile-manager");
    const { settingsService } = await import("$stores/settings-service");
    await settingsService.init();
    return new ProfileManager(p);
}

async function toasts() {
    const { toast } = await import("$stores/toast");
    const list: string[] = [];
    toast.subscribe((all) =>
        all.forEach((t) => !list.includes(`${t.type}: ${t.message}`) && list.push(`${t.type}: ${t.message}`)),
    );
    return list;
}

describe("settings profiles", () => {
    test("an exported profile is two-space JSON of the twelve keys and imports back into another tab", async () => {
        const source = page(tabState());
        const shown = await toasts();
        expect(await (await manager(source.p)).exportProfile("/home/u/profile.json")).toBe(true);
        const text = files.get("/home/u/profile.json")!;
        expect(text.split("\n")[1]).toBe('  "fontSize": 14,');
        expect(Object.keys(JSON.parse(text))).toEqual([
            "fontSize",
            "fontFamily",
            "visibleFields",
            "fieldOrder",
            "fieldColors",
            "knownFields",
            "favoriteFields",
            "hiddenFields",
            "fieldAliases",
            "sidebarExpanded",
            "sidebarWidth",
            "queryHistory",
        ]);

        const empty = tabState({
            visibleFields: new Set(),
            fieldOrder: [],
            fieldColors: new Map(),
            knownFields: new Set(),
            favoriteFields: new Set(),
            hiddenFields: new Set(),
            fieldAliases: {},
            queryHistory: [],
        });
        const target = page(empty);
        target.seen.font = { fontSize: 12, fontFamily: "monospace" };
        target.seen.sidebar = { expanded: false, width: 280 };
        expect(await (await manager(target.p)).importAndApply("/home/u/profile.json")).toBe(true);
        expect(empty).toEqual(tabState());
        expect(target.seen.font).toEqual({ fontSize: 14, fontFamily: "'Fira Code', monospace" });
        expect(target.seen.sidebar).toEqual({ expanded: true, width: 320 });
        expect(target.seen.snapshots).toBe(1);
        expect(shown).toEqual([
            "success: Exported profile to /home/u/profile.json",
            "success: Imported profile from /home/u/profile.json",
        ]);
    });

    test("a profile that holds only a font size changes the font size and nothing else", async () => {
        files.set("/p.json", JSON.stringify({ fontSize: 18 }));
        const state = tabState();
        const target = page(state);
        await (await manager(target.p)).importAndApply("/p.json");
        expect(target.seen.font).toEqual({ fontSize: 18, fontFamily: "'Fira Code', monospace" });
        expect(state).toEqual(tabState());
        expect(target.seen.sidebar).toEqual({ expanded: true, width: 320 });
    });

    test("without an active tab only the font and the sidebar change", async () => {
        files.set("/p.json", JSON.stringify({ fontSize: 10, visibleFields: ["x"], sidebarExpanded: false }));
        const target = page(null);
        expect(await (await manager(target.p)).importAndApply("/p.json")).toBe(true);
        expect([target.seen.font.fontSize, target.seen.sidebar.expanded]).toEqual([10, false]);
    });

    test.each([
        ["text that is no JSON", "{not json", "Import failed: "],
        ["JSON that is no object", "[1, 2]", "Import failed: The profile file does not hold a settings object"],
        [
            "a file of another kind",
            JSON.stringify({ version: 1, exportType: "pipeline", content: {} }),
            "Import failed: the file holds none of a settings profile's keys",
        ],
        [
            "a value of the wrong shape",
            JSON.stringify({ fontSize: 16, visibleFields: "level" }),
            'Import failed: "visibleFields" has a value of the wrong type',
        ],
        [
            "pairs that are no pairs",
            JSON.stringify({ fieldColors: [["a"]] }),
            'Import failed: "fieldColors" has a value of the wrong type',
        ],
    ])('%s shows "Import failed" and changes nothing', async (_, text, logged) => {
        files.set("/bad.json", text);
        const state = tabState();
        const target = page(state);
        const shown = await toasts();
        expect(await (await manager(target.p)).importAndApply("/bad.json")).toBe(false);
        expect(state).toEqual(tabState());
        expect([target.seen.font.fontSize, target.seen.snapshots]).toEqual([14, 0]);
        expect(shown).toEqual(["error: Import failed"]);
        expect(fake.logLines().some((l) => l.startsWith(logged))).toBe(true);
    });

    test("a file that cannot be read or written shows only the short failure", async () => {
        const target = page(tabState());
        const m = await manager(target.p);
        const shown = await toasts();
        expect(await m.exportProfile("/read-only/p.json")).toBe(false);
        expect(await m.importProfile("/missing.json")).toBeNull();
        expect(shown).toEqual(["error: Export failed", "error: Import failed"]);
        expect(fake.logLines()).toEqual(
            expect.arrayContaining([
                "Failed to export profile: Failed to write profile: Permission denied (os error 13)",
                "Import failed: Failed to read profile: No such file or directory (os error 2)",
            ]),
        );
    });
});
