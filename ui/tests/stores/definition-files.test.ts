import { describe, expect, test } from "vitest";
import { freshWindowEachTest } from "../fake-backend";

const fake = freshWindowEachTest();

const EXPORT_FILTER = [{ name: "Tarnwick Export", extensions: ["json"] }];

describe("export files", () => {
    test.each([
        ["processor", "cmd_export_processor_to_file", "nginx-access-prod.processor.json"],
        ["pipeline", "cmd_export_pipeline_to_file", "nginx-access-prod.pipeline.json"],
        ["pattern-pack", "cmd_export_pattern_pack_to_file", "nginx-access-prod.pattern-pack.json"],
    ] as const)("a %s is offered under its safe name and written where the user says", async (kind, cmd, file) => {
        fake.on("plugin:dialog|save", "/tmp/out.json");
        fake.on(cmd, null);
        const { exportToFile } = await import("$stores/definition-files");
        expect(await exportToFile(kind, "id-1", "nginx access (prod)")).toBe(true);
        expect(fake.callsOf("plugin:dialog|save")[0].args).toEqual({ defaultPath: file, filters: EXPORT_FILTER });
        expect(fake.callsOf(cmd)[0].args).toEqual({ id: "id-1", filePath: "/tmp/out.json" });
    });

    test("a cancelled dialog sends nothing; a backend error reaches the caller", async () => {
        fake.on("plugin:dialog|save", null);
        const { exportToFile } = await import("$stores/definition-files");
        expect(await exportToFile("pipeline", "p", "P")).toBe(false);
        expect(fake.callsOf()).toEqual([]);
        fake.on("plugin:dialog|save", "/ro/x.json");
        fake.fail("cmd_export_pipeline_to_file", "Failed to write file: Permission denied (os error 13)");
        await expect(exportToFile("pipeline", "p", "P")).rejects.toBe(
            "Failed to write file: Permission denied (os error 13)",
        );
    });
});
