import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";
import type { TabSourceConfig } from "$stores/tab-record";

let fake: FakeBackend;
let changes: TabSourceConfig[][];
beforeEach(async () => {
    fake = await freshWindow();
    fake.on("check_port_available", true);
    fake.on("get_all_tab_sources", []);
    changes = [];
});
afterEach(() => vi.useRealTimers());

async function editor(sources: TabSourceConfig[] = [], tabId = "", hooks = {}) {
    const { SourceEditorState } = await import("$stores/source-editor.svelte");
    const e = new SourceEditorState(tabId, { onChange: (list) => changes.push(list), ...hooks });
    e.setSources(sources);
    return e;
}
const tcp = (port: number, enabled = true, bind_address = "127.0.0.1"): TabSourceConfig => ({
    type: "tcp",
    enabled,
    tcp: { port, bind_address },
});
const portOf = (s: TabSourceConfig) => (s.type === "file" ? null : s[s.type]?.port);

describe("validating a source", () => {
    test.each([
        [
            "a port below 1024",
            80,
            true,
            [],
            { isValid: false, errors: ["Port must be between 1024 and 65535 (got 80)"] },
        ],
        [
            "a port above 65535",
            70000,
            true,
            [],
            { isValid: false, errors: ["Port must be between 1024 and 65535 (got 70000)"] },
        ],
        ["a free port", 9500, true, [], { isValid: true, errors: [], warnings: [] }],
        [
            "a port held by another program",
            9500,
            false,
            [],
            { isValid: false, errors: ["Port 9500 is already in use by another application"] },
        ],
        [
            "a port held by other tabs' sources",
            9500,
            false,
            [
                { id: "a", name: "API", sources: [{ type: "tcp", port: 9500 }] },
                {
                    id: "b",
                    name: "Web",
                    sources: [
                        { type: "tcp", port: 9500 },
                        { type: "tcp", port: 9500 },
                    ],
                },
                { id: "c", name: "Other", sources: [{ type: "udp", port: 9500 }] },
            ],
            { isValid: true, errors: [], warnings: ["Port 9500 is shared with tab(s): API, Web"] },
        ],
    ])("%s", async (_, port, available, tabs, expected) => {
        fake.on("check_port_available", available);
        fake.on("get_all_tab_sources", tabs);
        const { validateSource } = await import("$stores/source-validation");
        expect(await validateSource(tcp(port))).toMatchObject(expected);
    });

    test("the check sends the bind address under bindAddress; a failing check lets the port pass", async () => {
        const { validateSource } = await import("$stores/source-validation");
        await validateSource(tcp(9500, true, "[::]"));
        expect(fake.callsOf("check_port_available")[0].args).toEqual({
            port: 9500,
            protocol: "tcp",
            bindAddress: "[::]",
        });
        fake.fail("check_port_available", "boom");
        vi.spyOn(console, "error").mockImplementation(() => {});
        expect((await validateSource(tcp(9501))).isValid).toBe(true);
    });

    test("a failing tab list turns a busy port into another program's", async () => {
        fake.on("check_port_available", false);
        fake.fail("get_all_tab_sources", "locked");
        const { validateSource } = await import("$stores/source-validation");
        expect((await validateSource(tcp(9500))).errors).toEqual([
            "Port 9500 is already in use by another application",
        ]);
    });

    test("a file needs a path; a disabled source is always valid", async () => {
        const { validateSource } = await import("$stores/source-validation");
        expect((await validateSource({ type: "file", enabled: true, file: { path: "  " } })).errors).toEqual([
            "File path is required",
        ]);
        expect((await validateSource(tcp(80, false))).isValid).toBe(true);
    });
});

describe("adding sources", () => {
    test("TCP sources get 9000, 9001, 9002 in turn; the first UDP gets 9001 and the first HTTP 9002", async () => {
        const e = await editor();
        e.add("tcp");
        e.add("tcp");
        e.add("tcp");
        e.add("udp");
        e.add("http");
        expect(e.rows.map((r) => [r.source.type, portOf(r.source)])).toEqual([
            ["tcp", 9000],
            ["tcp", 9001],
            ["tcp", 9002],
            ["udp", 9001],
            ["http", 9002],
        ]);
        expect(e.rows.every((r) => r.pending && r.editing)).toBe(true);
    });

    test("a confirmed pending source joins the list; a cancelled one goes", async () => {
        const e = await editor();
        e.add("tcp");
        e.add("file");
        await e.confirm("new_0");
        expect(changes).toEqual([[tcp(9000)]]);
        e.cancel("new_1");
        expect(e.rows.map((r) => r.key)).toEqual(["idx_0"]);
    });

    test("a file with a blank path cannot be confirmed", async () => {
        const e = await editor();
        e.add("file");
        await e.confirm("new_0");
        expect(e.results.get("new_0")?.errors).toEqual(["File path is required"]);
        expect(changes).toEqual([]);
    });
});

describe("live validation", () => {
    test("typing checks the port 500 ms after the last key; a newer input supersedes an older answer", async () => {
        vi.useFakeTimers();
        const answers: Array<(v: boolean) => void> = [];
        fake.on("check_port_available", () => new Promise<boolean>((resolve) => answers.push(resolve)));
        const e = await editor([tcp(9000)], "tab");
        e.edit(0);
        e.setPort("idx_0", "950");
        vi.advanceTimersByTime(300);
        e.setPort("idx_0", "9501");
        vi.advanceTimersByTime(499);
        await settle();
        expect(fake.callsOf("check_port_available")).toHaveLength(0);
        vi.advanceTimersByTime(1);
        await settle();
        expect(fake.callsOf("check_port_available").map((c) => c.args.port)).toEqual([9501]);
        e.setPort("idx_0", "9502");
        vi.advanceTimersByTime(500);
        await settle();
        // The later check answers first; the earlier, slower answer must not overwrite it.
        answers[1](true);
        await settle();
        answers[0](false);
        fake.on("get_all_tab_sources", []);
        await settle();
        expect(e.results.get("idx_0")?.isValid).toBe(true);
        expect(e.validating.has("idx_0")).toBe(false);
    });

    test("two UDP sources of one tab on one port: the second is refused", async () => {
        const e = await editor([{ type: "udp", enabled: true, udp: { port: 9001 } }]);
        e.add("udp");
        e.setPort("new_0", "9001");
        await e.validateLive("new_0");
        expect(e.results.get("new_0")?.errors).toEqual(["Port 9001 is already used by another UDP source in this tab"]);
    });

    test("a port that is not a number reads as 0", async () => {
        const e = await editor([tcp(9000)], "tab");
        e.edit(0);
        e.setPort("idx_0", "12ab");
        expect(portOf(e.rows[0].source)).toBe(0);
    });
});

describe("removing and editing", () => {
    test("the first click arms for 3 s; a second click removes and moves later edit states down", async () => {
        vi.useFakeTimers();
        const e = await editor([tcp(9000), tcp(9001), tcp(9002)], "tab");
        e.edit(2);
        e.remove(0);
        expect(e.armedRemoval).toBe(0);
        vi.advanceTimersByTime(3000);
        expect(e.armedRemoval).toBeNull();
        e.remove(0);
        e.remove(0);
        expect(changes.at(-1)?.map(portOf)).toEqual([9001, 9002]);
        expect([...e.editing]).toEqual(["idx_1"]);
        expect(portOf(e.rows[1].source)).toBe(9002);
    });

    test("cancelling an edit restores the stored values", async () => {
        const e = await editor([tcp(9000)], "tab");
        e.edit(0);
        e.setPort("idx_0", "9100");
        e.cancel("idx_0");
        expect(portOf(e.rows[0].source)).toBe(9000);
        expect(changes).toEqual([]);
    });

    test("toggling a source out of edit mode replaces the list", async () => {
        const e = await editor([tcp(9000)]);
        e.toggleEnabled(e.rows[0]);
        expect(changes).toEqual([[tcp(9000, false)]]);
    });
});

describe("importing a file's content", () => {
    test.each([
        ["triggers detection for a tab that wants it", true, 500, 1],
        ["not for a tab with a pipeline", false, 500, 0],
        ["not when nothing was imported", true, 0, 0],
    ])("%s", async (_, wants, lines, triggered) => {
        fake.on("import_file_content", lines);
        const trigger = vi.fn(async () => null);
        const e = await editor([{ type: "file", enabled: true, file: { path: "/var/log/a.log" } }], "tab", {
            shouldAutoDetect: () => wants,
            triggerAutoDetect: trigger,
        });
        await e.importFile(0);
        expect(fake.callsOf("import_file_content")[0].args).toEqual({ tabId: "tab", path: "/var/log/a.log" });
        expect(trigger).toHaveBeenCalledTimes(triggered);
        expect(e.importingIndex).toBeNull();
    });
});

describe("what a changed list asks of the backend", () => {
    test.each([
        [
            "disabling an enabled source removes it and adds the others",
            [tcp(9000), tcp(9001)],
            [tcp(9000, false), tcp(9001)],
            [9000],
            [9001],
        ],
        ["a changed port removes the old and adds the new", [tcp(9000)], [tcp(9005)], [9000], [9005]],
        ["a new bind address is another source", [tcp(9000)], [tcp(9000, true, "[::]")], [9000], [9000]],
        [
            "nothing changed still adds every enabled source",
            [tcp(9000), tcp(9001, false)],
            [tcp(9000), tcp(9001, false)],
            [],
            [9000],
        ],
        ["a removed disabled source is removed too", [tcp(9000, false)], [], [9000], []],
    ])("%s", async (_, before, after, removed, added) => {
        const { sourceChanges } = await import("$stores/source-validation");
        const { remove, add } = sourceChanges(before, after);
        expect(remove.map(portOf)).toEqual(removed);
        expect(add.map(portOf)).toEqual(added);
    });
});
