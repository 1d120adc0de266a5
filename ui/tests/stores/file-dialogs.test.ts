import { describe, expect, test } from "vitest";
import { freshWindowEachTest } from "../fake-backend";

const fake = freshWindowEachTest();

const EXPORT_FILTER = [{ name: "Tarnwick Export", extensions: ["json"] }];

describe("settings profile dialogs", () => {
    test("settings profiles are asked for under their own titles and filter", async () => {
        fake.on("plugin:dialog|save", "/home/u/settings.json");
        fake.on("plugin:dialog|open", ["/home/u/a.json", "/home/u/b.json"]);
        const { chooseSettingsExportPath, chooseSettingsImportPath } = await import("$stores/file-dialogs");
        expect(await chooseSettingsExportPath()).toBe("/home/u/settings.json");
        expect(await chooseSettingsImportPath()).toBe("/home/u/a.json");
        const json = [{ name: "JSON", extensions: ["json"] }];
        expect(fake.callsOf("plugin:dialog|save")[0].args).toEqual({
            title: "Export Settings",
            defaultPath: "settings.json",
            filters: json,
        });
        expect(fake.callsOf("plugin:dialog|open")[0].args).toEqual({
            title: "Import Settings",
            filters: json,
            multiple: false,
        });
    });
});

describe("importing definitions", () => {
    const analysis = {
        fileType: "pipeline",
        items: [
            { itemType: "pattern_pack", name: "Web", action: { type: "use_existing", existing_id: "u1" } },
            { itemType: "processor", name: "nginx", action: { type: "create_with_rename", new_name: "nginx (2)" } },
            { itemType: "processor", name: "json", action: { type: "create" } },
            { itemType: "pipeline", name: "Nginx", action: { type: "skip", reason: "not wanted" } },
        ],
        warnings: [],
    };

    test("each outcome has its badge and line; the counts sum up the file", async () => {
        const { itemOutcome, analysisSummary } = await import("$stores/import-analysis");
        expect(analysis.items.map((i) => itemOutcome(i.action as never))).toEqual([
            { kind: "reused", label: "Reused", detail: "An identical definition exists and is used" },
            { kind: "renamed", label: "Renamed", detail: 'Name taken: created as "nginx (2)"' },
            { kind: "new", label: "New", detail: "Created under its own name" },
            { kind: "skipped", label: "Skipped", detail: "not wanted" },
        ]);
        expect(analysisSummary(analysis as never)).toBe("1 new, 1 reused, 1 renamed, 1 skipped");
        expect(analysisSummary({ fileType: "processor", items: [], warnings: [] })).toBe("Nothing to import");
    });

    test("the file is analysed first and imported only when asked, from the same text", async () => {
        fake.on("plugin:dialog|open", "/tmp/nginx.pipeline.json");
        fake.on("cmd_read_import_file", '{"version":1}');
        fake.on("cmd_analyze_import", analysis);
        fake.on("cmd_execute_import", { createdCount: 2, reusedCount: 1, skippedCount: 1 });
        const { analyzeImportFile, executeImport } = await import("$stores/import-analysis");
        const pending = await analyzeImportFile();
        expect(fake.callsOf().map((c) => c.cmd)).toEqual(["cmd_read_import_file", "cmd_analyze_import"]);
        expect(fake.callsOf("plugin:dialog|open")[0].args).toEqual({ filters: EXPORT_FILTER, multiple: false });
        expect(pending?.analysis).toEqual(analysis);
        const result = await executeImport(pending!);
        expect(fake.callsOf("cmd_execute_import")[0].args).toEqual({ content: '{"version":1}' });
        expect(result.createdCount).toBe(2);
    });

    test("a cancelled dialog sends no command; a file that cannot be imported fails before anything is saved", async () => {
        fake.on("plugin:dialog|open", null);
        const { analyzeImportFile } = await import("$stores/import-analysis");
        expect(await analyzeImportFile()).toBeNull();
        expect(fake.callsOf()).toEqual([]);
        fake.on("plugin:dialog|open", "/tmp/x.json");
        fake.on("cmd_read_import_file", "not json");
        fake.fail("cmd_analyze_import", "Invalid export file: expected value at line 1 column 1");
        await expect(analyzeImportFile()).rejects.toBe("Invalid export file: expected value at line 1 column 1");
        expect(fake.callsOf("cmd_execute_import")).toEqual([]);
    });
});
