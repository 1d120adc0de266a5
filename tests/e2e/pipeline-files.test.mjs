// Exporting a pipeline to a file and importing it back in the pipeline
// configuration window, through its buttons and the file dialogs (which the
// automation answers from a file of ours).
import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
    clickButton,
    clickElement,
    closeChildWindows,
    findShown,
    invoke,
    openChildWindow,
    pageText,
    scratchDirs,
    snapshotInThemes,
    startApp,
    typeInto,
    waitForText,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const PATTERN = "%{WORD:job} took %{INT:ms}ms";

/// A control inside the row of a list that shows `name`.
function rowButton(session, name, title) {
    return findShown(
        session,
        `//div[contains(@class,"relative")][.//div[normalize-space(.)="${name}"]]//button[@title="${title}"]`,
        `the "${title}" button of ${name}`,
    );
}

async function openConfig(session, main) {
    await openChildWindow(session, main, "pipeline-config", "/pipeline-config", { title: "Pipeline Configuration", width: 1400, height: 900 });
    await waitForText(session, "Select a pipeline to edit", 10000);
}

describe("a pipeline exported to a file and imported back", () => {
    let session;
    let main;
    let folder;
    let answer;
    let pipeline;
    let processor;
    before(async () => {
        const dirs = scratchDirs();
        folder = mkdtempSync(join(tmpdir(), "tarnwick-export-"));
        answer = join(folder, "dialog-answer");
        writeFileSync(answer, "");
        session = await startApp(dirs, { env: { ...dirs.env, TARNWICK_AUTOMATION_DIALOG_ANSWER: answer } });
        main = (await session.windowHandles())[0];
        processor = (await invoke(session, "save_processor", { request: { name: "Job timings", type: "grok", pattern: PATTERN } })).ok;
        pipeline = (
            await invoke(session, "save_pipeline_template", {
                request: {
                    id: null,
                    name: "Timed jobs",
                    description: "Jobs and how long they took",
                    steps: [{ processorId: processor.id, stopOnSuccess: true }],
                    multilineRule: null,
                    sampleLogs: ["backup took 17ms"],
                },
            })
        ).ok;
        assert.ok(pipeline?.id, "the pipeline is stored");
        await openConfig(session, main);
    });
    after(async () => session?.stop());

    test("Export writes the pipeline with its processor to the chosen file", async () => {
        const file = join(folder, "Timed-jobs.pipeline.json");
        writeFileSync(answer, file);
        await clickElement(session, await rowButton(session, "Timed jobs", "Export"));
        await waitFor(() => existsSync(file), 10000, "the export file");
        const exported = JSON.parse(readFileSync(file, "utf8"));
        assert.equal(exported.exportType, "pipeline");
        assert.equal(exported.content.name, "Timed jobs");
        assert.deepEqual(exported.dependencies.processors.map((p) => [p.name, p.pattern]), [["Job timings", PATTERN]]);
        assert.deepEqual(exported.examples.sampleLogs, ["backup took 17ms"]);
    });

    test("after both are deleted, Import brings them back and the pipeline parses with its processor", async () => {
        await session.switchTo(main);
        assert.ok(!(await invoke(session, "delete_pipeline", { id: pipeline.id })).error);
        assert.ok(!(await invoke(session, "delete_processor", { id: processor.id })).error);
        // The lists follow the window's own stores: opened again, it shows what the backend holds now.
        await closeChildWindows(session, main);
        await openConfig(session, main);
        assert.ok(!(await pageText(session)).includes("Timed jobs"));

        await clickButton(session, "Import processor, pipeline, or pattern pack");
        await waitForText(session, "Created 2 items", 10000);
        await snapshotInThemes(session, "pipeline-config-imported");
        await waitForText(session, "Timed jobs");

        const imported = (await invoke(session, "list_pipelines")).ok.find((p) => p.name === "Timed jobs");
        const processors = (await invoke(session, "list_processors")).ok;
        const step = processors.find((p) => p.id === imported.steps[0].processorId);
        assert.equal(step?.pattern, PATTERN);
        assert.equal(imported.description, "Jobs and how long they took");

        await clickElement(session, await findShown(session, `//button[.//div[normalize-space(.)="Timed jobs"]]`, "the imported row"));
        await waitForText(session, "Edit Pipeline: Timed jobs");
        await typeInto(session, "Paste sample log lines here...", "backup took 17ms");
        await waitForText(session, "1/1 matched", 10000);
        assert.deepEqual(session.consoleErrors(), []);
    });

    test("a cancelled import dialog sends nothing and shows nothing", async () => {
        writeFileSync(answer, "");
        const before = await pageText(session);
        await clickButton(session, "Import processor, pipeline, or pattern pack");
        await new Promise((r) => setTimeout(r, 500));
        assert.ok(!(await pageText(session)).includes("Import failed"));
        assert.equal((await pageText(session)).includes("No changes"), before.includes("No changes"));
    });
});
