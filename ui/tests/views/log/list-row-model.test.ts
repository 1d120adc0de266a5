import { describe, expect, test } from "vitest";
import { DEFAULT_FIELD_ALIASES, presentLog } from "$stores/log-presentation";
import { headerHasValue, headerPreview, listRowModel, ListRowModels, shownHeader } from "$views/log/list-row-model";
import type { JsonValue, StoredLogEntry } from "$stores/types";

const json = (value: Record<string, JsonValue>): StoredLogEntry => ({ id: "e", Json: { raw: "", value } });

function model(entry: StoredLogEntry, visible: string[], order: string[], aliases = DEFAULT_FIELD_ALIASES) {
    const p = presentLog(entry, aliases, order);
    return { m: listRowModel(entry, p, new Set(visible), order), p };
}

describe("a list row's header", () => {
    test("without a field order: severity, time, source, summary, then every field key", () => {
        const { m } = model(json({ level: "info", host: "h", user: "u" }), ["host"], []);
        expect(m.headerOrder).toEqual(["$severity", "$timestamp", "$_source", "$summary", "level", "host", "user"]);
        expect(m.remainingFields).toEqual([]);
    });

    test("with a field order, visible fields outside it follow as named chips", () => {
        const { m } = model(json({ level: "info", host: "h", user: "u" }), ["host", "user"], ["$severity", "user"]);
        expect(m.headerOrder).toEqual(["$severity", "user"]);
        expect(m.remainingFields).toEqual(["host"]);
    });

    test("an alias in the field order resolves to the first alias key present; a path shows with its preview", () => {
        const aliases = { ...DEFAULT_FIELD_ALIASES, who: ["uid", "user_name"] };
        const entry = json({ user_name: "ann", req: { path: "/x" } });
        const { m, p } = model(entry, [], ["who", "req.path", "nothing.here", "missing"], aliases);
        expect(m.fieldKeyMap).toEqual(new Map([["who", "user_name"]]));
        expect(m.headerOrder).toEqual(["who", "req.path", "nothing.here"]);
        expect(headerPreview("who", m, p)).toBe("ann");
        expect(headerHasValue("req.path", m, p)).toBe(true);
        expect(headerPreview("req.path", m, p)).toBe("/x");
        expect(headerHasValue("nothing.here", m, p)).toBe(false);
    });

    test("a nested object shows a preview of at most 50 characters", () => {
        const { m, p } = model(json({ request: { body: "x".repeat(100) } }), ["request"], []);
        expect(headerPreview("request", m, p)).toHaveLength(50);
        expect(m.hasStructuredData).toBe(true);
    });

    test("a plain entry has no fields; a multi-line entry counts its lines", () => {
        const { m } = model({ id: "p", Multiline: { lines: ["a", "b", "c"] } }, [], []);
        expect(m.fieldKeys).toEqual([]);
        expect(m.hasStructuredData).toBe(false);
        expect(m.multilineCount).toBe(3);
    });

    test.each<[string, StoredLogEntry, string[], string[], string, string[]]>([
        ["severity and summary always; no time without one", json({ msg: "m" }), [], [], "", ["$severity", "$summary"]],
        [
            "the time, and of the fields only the chosen one",
            json({ timestamp: "2024-01-15T09:05:03Z", msg: "m", host: "h", user: "u" }),
            ["host"],
            [],
            "",
            ["$severity", "$timestamp", "$summary", "host"],
        ],
        [
            "the source when chosen and known",
            json({ msg: "m" }),
            ["$_source"],
            [],
            "tcp:5000",
            ["$severity", "$_source", "$summary"],
        ],
        ["no source when not chosen", json({ msg: "m" }), [], [], "tcp:5000", ["$severity", "$summary"]],
        [
            "a chosen field without a value shows nothing",
            json({ msg: "m" }),
            ["host"],
            ["$summary", "host", "$severity"],
            "",
            ["$summary", "$severity"],
        ],
        [
            "a plain entry shows no fields",
            { id: "p", Plain: "text" },
            ["host"],
            ["$severity", "host", "$summary"],
            "",
            ["$severity", "$summary"],
        ],
    ])("shown in the header: %s", (_label, entry, visible, order, source, expected) => {
        const { m, p } = model(entry, visible, order);
        expect(shownHeader(m, p, source, new Set(visible))).toEqual(expected);
    });

    test.each<[string, StoredLogEntry, StoredLogEntry, boolean]>([
        [
            "the same keys in the same order share one",
            json({ level: "info", msg: "a" }),
            json({ level: "warn", msg: "b" }),
            true,
        ],
        ["other keys do not", json({ level: "info", msg: "a" }), json({ level: "info", text: "a" }), false],
        [
            "the same keys in another order do not",
            json({ level: "info", msg: "a" }),
            json({ msg: "a", level: "info" }),
            false,
        ],
        [
            "another number of lines does not",
            { id: "a", Multiline: { lines: ["1", "2"] } },
            { id: "b", Multiline: { lines: ["1"] } },
            false,
        ],
        ["a plain entry and a JSON entry without keys do not", { id: "a", Plain: "x" }, json({}), false],
    ])("row models: %s", (_label, a, b, shared) => {
        const models = new ListRowModels();
        const visible = new Set(["msg", "text"]);
        const order = ["$severity", "$summary"];
        const [pa, pb] = [presentLog(a, DEFAULT_FIELD_ALIASES, order), presentLog(b, DEFAULT_FIELD_ALIASES, order)];
        const [ma, mb] = [models.get(a, pa, visible, order), models.get(b, pb, visible, order)];
        expect(ma === mb).toBe(shared);
        // Sharing never changes what a row shows.
        expect(mb).toEqual(listRowModel(b, pb, visible, order));
    });

    test("rows of one model that show the same names share the list of names; other names get their own", () => {
        const models = new ListRowModels();
        const visible = new Set(["host"]);
        const order: string[] = [];
        const [a, b, c] = [json({ msg: "a", host: "x" }), json({ msg: "b", host: "y" }), json({ msg: "c", host: "" })];
        const shown = (e: StoredLogEntry) => {
            const p = presentLog(e, DEFAULT_FIELD_ALIASES, order);
            return shownHeader(models.get(e, p, visible, order), p, "", visible);
        };
        const [sa, sb, sc] = [shown(a), shown(b), shown(c)];
        expect(sb).toBe(sa);
        expect(sa).toContain("host");
        expect(sc).toEqual(sa);
        expect(shown(a)).toBe(sa);
    });

    test("row models start afresh when the chosen fields, the order or the aliases change", () => {
        const models = new ListRowModels();
        const entry = json({ host: "h", user: "u" });
        const order = ["$summary"];
        const p = presentLog(entry, DEFAULT_FIELD_ALIASES, order);
        const first = models.get(entry, p, new Set(["host"]), order);
        expect(first.remainingFields).toEqual(["host"]);
        const visible = new Set(["user"]);
        const byUser = models.get(entry, p, visible, order);
        expect(byUser.remainingFields).toEqual(["user"]);
        expect(models.get(entry, p, visible, order)).toBe(byUser);
        expect(models.get(entry, p, visible, ["$summary", "host"]).headerOrder).toEqual(["$summary", "host"]);
        const aliased = presentLog(entry, { ...DEFAULT_FIELD_ALIASES, who: ["user"] }, order);
        expect(models.get(entry, aliased, visible, order).fieldKeyMap).toEqual(new Map([["who", "user"]]));
    });
});
