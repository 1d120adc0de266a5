// Details of layout that a person notices, measured in the real window: the
// pipeline configuration window's editors share their padding, a deleted
// pipeline takes its results with it, a tutorial step opens at its top, a
// toast leaves the header's buttons free, and theme names fit their tiles.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { clickButton, clickElement, findShown, invoke, openChildWindow, scratchDirs, startApp, typeInto, waitForText } from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

/** The left edge of the first text field of the centre column, from the column's own left edge. */
const fieldInset = (session) =>
    session.execute(`const main = document.querySelector("main");
        const field = main.querySelector("input:not([type]), input[type=text]");
        return Math.round(field.getBoundingClientRect().left - main.getBoundingClientRect().left);`);

function rowButton(session, name, title) {
    return findShown(
        session,
        `//div[contains(@class,"relative")][.//div[normalize-space(.)="${name}"]]//button[@title="${title}"]`,
        `the "${title}" button of ${name}`,
    );
}

describe("the pipeline configuration window's details", () => {
    let session;
    let main;
    before(async () => {
        session = await startApp(scratchDirs());
        main = (await session.windowHandles())[0];
        await invoke(session, "save_pipeline_template", {
            request: { id: null, name: "Short lived", steps: [{ processorId: "00000000-0000-0000-0000-000000000001", stopOnSuccess: true }], multilineRule: null },
        });
        await openChildWindow(session, main, "pipeline-config", "/pipeline-config", { title: "Pipeline Configuration", width: 1400, height: 900 });
        await waitForText(session, "Select a pipeline to edit", 10000);
    });
    after(async () => session?.stop());

    test("the processor editor has the side padding of the pipeline editor beside it", async () => {
        await clickButton(session, "New");
        await waitForText(session, "Create Pipeline");
        const pipelineInset = await fieldInset(session);
        await clickButton(session, "Processors");
        await clickButton(session, "New");
        await waitForText(session, "Create Processor");
        assert.equal(await fieldInset(session), pipelineInset);
        assert.ok(pipelineInset >= 12, `the fields stand ${pipelineInset} px from the column's edge`);
    });

    test("deleting the pipeline being edited clears its test results", async () => {
        await clickButton(session, "Pipelines");
        await clickElement(session, await findShown(session, `//button[.//div[normalize-space(.)="Short lived"]]`, "the row"));
        await waitForText(session, "Edit Pipeline: Short lived");
        await typeInto(session, "Paste sample log lines here...", '{"a":1}');
        await waitForText(session, "1/1 matched", 10000);
        await clickElement(session, await rowButton(session, "Short lived", "Delete"));
        await clickElement(session, await rowButton(session, "Short lived", "Click again to confirm"));
        await waitForText(session, "Select a pipeline to edit");
        await waitFor(async () => !(await session.execute("return document.body.innerText.includes('1/1 matched')")), 5000, "the results to go");
    });

    test("a toast leaves the header's Import and close buttons free", async () => {
        // A toast the window raises itself: the tutorial's copy of a pattern says so.
        await clickButton(session, "Start Tutorial");
        await clickButton(session, "Next");
        await clickButton(session, "Copy pattern");
        await waitForText(session, "Pattern copied to clipboard");
        const free = await session.execute(`return ["Import processor, pipeline, or pattern pack", "Close window"].map((name) => {
            const button = document.querySelector("[title='" + name + "'], [aria-label='" + name + "']");
            const box = button.getBoundingClientRect();
            return document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2)?.closest("button") === button;
        })`);
        assert.deepEqual(free, [true, true]);
    });

    test("each tutorial step opens scrolled to its top", async () => {
        const scrollTop = () => session.execute("return document.querySelector('main').scrollTop");
        let scrolled = 0;
        for (let step = 2; step <= 6; step++) {
            await session.execute("const m = document.querySelector('main'); m.scrollTop = m.scrollHeight;");
            if ((await scrollTop()) > 0) scrolled++;
            await clickButton(session, "Next");
            await waitForText(session, `Step ${step + 1} of 7`);
            await waitFor(async () => (await scrollTop()) === 0, 2000, `step ${step + 1} at its top`);
        }
        assert.ok(scrolled >= 2, `${scrolled} steps were longer than the column`);
        assert.deepEqual(session.consoleErrors(), []);
    });
});

describe("theme tiles", () => {
    let session;
    before(async () => {
        session = await startApp(scratchDirs());
    });
    after(async () => session?.stop());

    test("no theme name is cut at the default window size", async () => {
        await session.executeAsync("const done = arguments[0]; tarnwick.emit('menu-settings', null).then(done, done);");
        await clickButton(session, "Theme");
        await waitForText(session, "Light Theme");
        const cut = await session.execute(`return [...document.querySelectorAll(".theme-tile span[title]")]
            .filter((s) => s.scrollWidth > s.clientWidth).map((s) => s.textContent)`);
        assert.deepEqual(cut, []);
        const count = await session.execute("return document.querySelectorAll('.theme-tile').length");
        assert.ok(count >= 35, `${count} tiles`);
    });
});
