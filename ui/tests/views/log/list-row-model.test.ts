import { describe, expect, test } from "vitest";
import { DEFAULT_FIELD_ALIASES, presentLog } from "$stores/log-presentation";
import { headerHasValue, headerPreview, listRowModel } from "$views/log/list-row-model";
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
});
