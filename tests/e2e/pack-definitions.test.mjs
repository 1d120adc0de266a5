// A pattern pack's names in the processor editor: a name picked from the
// suggestions or the grok browser brings the pack's definitions into the
// processor's own, so the pattern compiles, tests, saves and exports with
// the pack.
import assert from "node:assert/strict";
import { after, afterEach, before, describe, test } from "node:test";

import {
    clickButton,
    clickElement,
    closeChildWindows,
    findElement,
    findShown,
    invoke,
    KEYS,
    openChildWindow,
    pageText,
    scratchDirs,
    sendKeys,
    snapshotInThemes,
    startApp,
    typeInto,
    waitForText,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const WORKERS = [
    { name: "WORKER_ID", pattern: "w-%{WORKER_NUM}" },
    { name: "WORKER_NUM", pattern: "[0-9]+" },
];

describe("pack names in the processor editor", () => {
    let session;
    let main;
    before(async () => {
        session = await startApp(scratchDirs());
        main = (await session.windowHandles())[0];
        const saved = await invoke(session, "save_grok_pattern_pack", {
            request: { name: "Workers", category: "Custom", patterns: WORKERS, sampleLogs: [] },
        });
        assert.ok(saved.ok?.id, `the pack is saved: ${saved.error}`);
    });
    afterEach(async () => {
        if (session && main) await closeChildWindows(session, main).catch(() => {});
    });
    after(async () => session?.stop());

    test("a pack name chosen from the suggestions compiles, is saved among the processor's patterns, and its export lists the pack", async () => {
        await openChildWindow(session, main, "processor-editor", "/processor-editor");
        await waitFor(async () => (await pageText(session)).includes("Create Processor"), 10000, "the create title");
        await sendKeys(session, await findElement(session, "input[placeholder='My Custom Parser']"), "Worker lines");
        const pattern = await findElement(session, "#processor-pattern");
        await sendKeys(session, pattern, "%{WORKER");
        await waitFor(
            () => session.execute("return document.querySelector('[role=option][aria-selected=true]')?.textContent.includes('WORKER_ID') ?? false"),
            5000,
            "WORKER_ID offered first",
        );
        await sendKeys(session, pattern, KEYS.enter + "w} took %{INT:ms}ms");
        await waitForText(session, "Pack definitions kept with this processor:");
        assert.match(await pageText(session), /Pack definitions kept with this processor:\s*WORKER_ID, WORKER_NUM/);

        await sendKeys(session, await findElement(session, "textarea[aria-label='Test input']"), "w-42 took 17ms");
        await clickElement(session, await findShown(session, "//button[normalize-space(.)='Test']", "Test"));
        await waitFor(async () => /Entry 1\s*Matched/.test(await pageText(session)), 10000, "the matched line");
        assert.ok(!(await pageText(session)).includes("could not be found"));
        await snapshotInThemes(session, "processor-editor-pack-definitions");

        await session.execute("setTimeout(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Create Processor').click(), 0)");
        await waitFor(async () => (await session.windowHandles()).length === 1, 10000, "the window to close after the save");
        await session.switchTo(main);
        const stored = (await invoke(session, "list_processors")).ok.find((p) => p.name === "Worker lines");
        assert.equal(stored.pattern, "%{WORKER_ID:w} took %{INT:ms}ms");
        assert.deepEqual(stored.additional_patterns, WORKERS);
        const exported = (await invoke(session, "cmd_export_processor", { id: stored.id })).ok;
        assert.deepEqual(exported.dependencies.patternPacks.map((p) => p.name), ["Workers"]);
        assert.deepEqual(session.consoleErrors(), []);
    });

    test("in the pipeline window, a name picked in the grok browser is tested by the test bench with its definitions", async () => {
        await openChildWindow(session, main, "pipeline-config", "/pipeline-config", { title: "Pipeline Configuration", width: 1400, height: 900 });
        await waitForText(session, "Select a pipeline to edit", 10000);
        await clickButton(session, "Processors");
        await clickButton(session, "New");
        await typeInto(session, "Name", "Picked in the browser");
        await clickButton(session, "Browse grok patterns");
        await waitForText(session, "Grok Patterns");
        await sendKeys(session, await findElement(session, "input[placeholder='Search patterns...']"), "WORKER_ID");
        await clickButton(session, "Insert");
        await waitFor(async () => !(await pageText(session)).includes("Search patterns"), 5000, "the browser to close");
        await sendKeys(session, await findElement(session, "#processor-pattern"), "w}");
        await waitForText(session, "Pack definitions kept with this processor:");
        await typeInto(session, "Paste sample log lines here...", "w-7");
        await waitForText(session, "1/1 matched", 10000);
        await snapshotInThemes(session, "pipeline-config-pack-definitions");
    });
});
