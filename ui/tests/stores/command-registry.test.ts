import { describe, expect, test } from "vitest";
import { CommandRegistry } from "$stores/command-registry";

describe("the command registry", () => {
    function registry() {
        const ran: unknown[] = [];
        const r = new CommandRegistry("main").add<number | undefined>(
            { id: "a", window: "main", run: (n) => ran.push(["a", n]), menu: { event: "menu-new-tab" } },
            { id: "b", window: "main", when: (n) => n === 1, run: (n) => ran.push(["b", n]) },
            { id: "c", window: "pipeline-config", run: () => ran.push(["c"]) },
            { id: "s3", window: "main", run: () => ran.push(["s3"]), menu: { event: "menu-switch-tab", payload: 3 } },
        );
        return { r, ran };
    }

    test.each<[string, unknown, boolean]>([
        ["a", 7, true],
        ["b", 1, true],
        ["b", 2, false],
        ["c", undefined, false],
        ["missing", undefined, false],
    ])("run(%s, %s) runs: %s", (id, arg, runs) => {
        const { r, ran } = registry();
        expect(r.run(id, arg)).toBe(runs);
        expect(ran).toHaveLength(runs ? 1 : 0);
    });

    test("a menu event runs the row that declares it, with its payload; another payload runs nothing", () => {
        const { r, ran } = registry();
        expect(r.runMenu("menu-new-tab", null)).toBe(true);
        expect(r.runMenu("menu-switch-tab", 3)).toBe(true);
        expect(r.runMenu("menu-switch-tab", 4)).toBe(false);
        expect(r.runMenu("menu-settings", null)).toBe(false);
        expect(ran).toEqual([["a", undefined], ["s3"]]);
    });

    test("an id is defined once", () => {
        expect(() => registry().r.add({ id: "a", window: "main", run: () => {} })).toThrow(
            'Command "a" is defined twice',
        );
    });
});
