import { describe, expect, test } from "vitest";
import { freshWindowEachTest } from "../fake-backend";
import { definitionsToAdd, pickedName, referencedNames, type DefinitionSource } from "$stores/pack-definitions";

const fake = freshWindowEachTest();

/** Packs defining WORKER_ID on WORKER_NUM, a cycle, a name the default library also has, and a name of the catalogue. */
const LIBRARY = new Map([
    ["WORKER_ID", "w-%{WORKER_NUM:n}"],
    ["WORKER_NUM", "%{INT}"],
    ["PING", "ping %{PONG}"],
    ["PONG", "pong|%{PING}"],
    ["JAVACLASS", "(?:[a-z]+\\.)+[A-Z]\\w+"],
    ["DATA", ".*?"],
]);
const DEFAULTS = new Set(["INT", "JAVACLASS"]);

function source(): DefinitionSource & { asked: string[] } {
    const asked: string[] = [];
    return {
        asked,
        library: async () => LIBRARY,
        inDefaultLibrary: async (name) => {
            asked.push(name);
            return DEFAULTS.has(name);
        },
    };
}

describe("the definitions a picked pack name brings", () => {
    test.each([
        ["a pack name with the pack name it draws on", ["WORKER_ID"], [], ["WORKER_ID", "WORKER_NUM"]],
        ["a name the default library knows brings nothing", ["JAVACLASS"], [], []],
        ["a catalogue name brings nothing, even when a pack defines it too", ["DATA"], [], []],
        ["a name no pack defines brings nothing", ["NO_SUCH_NAME"], [], []],
        ["names the processor defines already are kept as they are", ["WORKER_ID"], ["WORKER_NUM"], ["WORKER_ID"]],
        ["definitions that refer to each other come once each", ["PING"], [], ["PING", "PONG"]],
    ])("%s", async (_, names, existing, expected) => {
        const added = await definitionsToAdd(
            names,
            source(),
            existing.map((name) => ({ name, pattern: "mine" })),
        );
        expect(added.map((p) => p.name)).toEqual(expected);
        for (const p of added) expect(p.pattern).toBe(LIBRARY.get(p.name));
    });

    test("the default library is asked only about names a pack defines", async () => {
        const s = source();
        await definitionsToAdd(["WORKER_ID", "NO_SUCH_NAME", "DATA"], s, []);
        expect(s.asked).toEqual(["WORKER_ID", "WORKER_NUM"]);
    });

    test("references and picks are read from the pattern's own syntax", () => {
        expect(referencedNames("%{WORKER_ID:w} %{INT} %{NUMBER:n:int} %{WORKER_ID:again} %{ not one}")).toEqual([
            "WORKER_ID",
            "INT",
            "NUMBER",
        ]);
        expect([pickedName("%{WORKER_ID:"), pickedName("%{WORKER_ID}"), pickedName("text")]).toEqual([
            "WORKER_ID",
            null,
            null,
        ]);
    });

    test("the backend's source asks the library once and tells defaults by the compiler's answer", async () => {
        const { backendDefinitionSource } = await import("$stores/pack-definitions");
        fake.on("list_all_library_patterns", [
            { name: "WORKER_ID", pattern: "w-%{INT}" },
            { name: "WORKER_ID", pattern: "shadowed" },
        ]);
        fake.on("test_processor_pattern", (a) =>
            a.pattern === "%{WORKER_ID}"
                ? {
                      matched: false,
                      error: 'grok pattern compilation failed: The given pattern definition name "WORKER_ID" could not be found in the definition map',
                  }
                : { matched: false, error: "Pattern did not match" },
        );
        const s = backendDefinitionSource();
        expect((await s.library()).get("WORKER_ID")).toBe("w-%{INT}");
        await s.library();
        expect(fake.callsOf("list_all_library_patterns")).toHaveLength(1);
        expect([
            await s.inDefaultLibrary("WORKER_ID"),
            await s.inDefaultLibrary("JAVACLASS"),
            await s.inDefaultLibrary("WORKER_ID"),
        ]).toEqual([false, true, false]);
        expect(fake.callsOf("test_processor_pattern")).toHaveLength(2);
    });
});
