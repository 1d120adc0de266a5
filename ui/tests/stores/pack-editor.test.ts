import { beforeEach, describe, expect, test } from "vitest";
import { freshWindow, type FakeBackend } from "../fake-backend";
import type { PackEditor } from "$stores/pack-editor.svelte";
import type { GrokPatternPack, NamedPattern } from "$stores/types";

let fake: FakeBackend;
let reported: Array<NamedPattern | null>;

const pack = (extra: Partial<GrokPatternPack> = {}): GrokPatternPack => ({
    id: "k1",
    name: "Web",
    category: "Web",
    patterns: [
        { name: "A", pattern: "a+" },
        { name: "B", pattern: "b+" },
        { name: "C", pattern: "c+" },
    ],
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
    ...extra,
});

async function editor(p: GrokPatternPack | null): Promise<PackEditor> {
    const { PackEditor } = await import("$stores/pack-editor.svelte");
    const { GrokPacksStore } = await import("$stores/grok-packs.svelte");
    return new PackEditor(p, new GrokPacksStore(), (chosen) => reported.push(chosen));
}

beforeEach(async () => {
    fake = await freshWindow();
    reported = [];
});

describe("the pattern pack editor", () => {
    test("a new pack cannot be saved until it has a name and every row a name and a pattern", async () => {
        const e = await editor(null);
        expect([e.mode, e.category, e.rows]).toEqual(["create", "Custom", [{ name: "", pattern: "" }]]);
        expect(e.canSave).toBe(false);
        e.name = "Mine";
        e.setRow(0, { name: "WORD2" });
        expect(e.canSave).toBe(false);
        e.setRow(0, { pattern: "\\w+" });
        expect(e.canSave).toBe(true);
        e.addRow();
        expect(e.canSave).toBe(false);
        e.removeRow(1);
        expect(e.canSave).toBe(true);
    });

    test.each<[string, Partial<GrokPatternPack>, (e: PackEditor) => void, Record<string, unknown>]>([
        [
            "a new pack carries no id; blank notes and description are left out",
            { id: "", isBuiltIn: false },
            (e) => {
                e.description = "  ";
                e.usageNotes = "";
            },
            { name: "Web", category: "Web", patterns: pack().patterns, sampleLogs: [] },
        ],
        [
            "an existing custom pack carries its id; texts are trimmed; blank samples dropped",
            {},
            (e) => {
                e.name = "  Web 2 ";
                e.description = " d ";
                e.usageNotes = " n ";
                e.sampleLogs = ["x", "  "];
            },
            {
                id: "k1",
                name: "Web 2",
                description: "d",
                usageNotes: "n",
                category: "Web",
                patterns: pack().patterns,
                sampleLogs: ["x"],
            },
        ],
    ])("save request: %s", async (_, extra, change, request) => {
        const e = await editor(pack(extra));
        change(e);
        expect(e.saveRequest()).toEqual(request);
    });

    test("the chosen row is reported; removing a row before it moves the choice; removing it clears it", async () => {
        const e = await editor(pack());
        e.toggleTest(2);
        expect(reported.at(-1)).toEqual({ name: "C", pattern: "c+" });
        e.removeRow(0);
        expect(e.chosen).toBe(1);
        e.setRow(1, { pattern: "cc+" });
        expect(reported.at(-1)).toEqual({ name: "C", pattern: "cc+" });
        e.removeRow(1);
        expect(e.chosen).toBeNull();
        expect(reported.at(-1)).toBeNull();
        e.toggleTest(0);
        e.toggleTest(0);
        expect(reported.at(-1)).toBeNull();
    });

    test("a save refills the editor from the stored pack and clears the unsaved mark; a refused one changes nothing", async () => {
        const e = await editor(null);
        e.name = "Mine";
        e.setRow(0, { name: "X", pattern: "x" });
        fake.on("save_grok_pattern_pack", (a) => ({ ...pack(), ...(a.request as object), id: "new-id" }));
        const saved = await e.save();
        expect(saved?.id).toBe("new-id");
        expect([e.mode, e.unsaved, e.chosen]).toEqual(["edit", false, null]);
        expect(fake.callsOf("save_grok_pattern_pack")[0].args.request).not.toHaveProperty("id");
        e.name = "";
        expect(await e.save()).toBeNull();
        e.name = "Mine again";
        e.changed();
        fake.fail("save_grok_pattern_pack", "Cannot modify built-in pattern pack");
        expect(await e.save()).toBeNull();
        expect([e.name, e.unsaved]).toEqual(["Mine again", true]);
    });

    test("a built-in pack is read only and is never sent", async () => {
        const e = await editor(pack({ isBuiltIn: true }));
        expect([e.mode, e.readOnly]).toEqual(["view", true]);
        expect(await e.save()).toBeNull();
        expect(fake.callsOf()).toEqual([]);
    });

    test("From Test adds the new lines of the test input and says how many", async () => {
        const e = await editor(pack({ sampleLogs: ["known"] }));
        expect(e.addFromTestInput("known\n new one \n\nanother")).toEqual({
            kind: "success",
            text: "Added 2 sample logs",
        });
        expect(e.sampleLogs).toEqual(["known", "new one", "another"]);
        expect(e.addFromTestInput("known")).toEqual({ kind: "info", text: "All lines already in examples" });
    });
});
