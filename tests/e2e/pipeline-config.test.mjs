// The pipeline configuration window in the real application: a user
// writes a grok processor, tests it, builds a pipeline with a multi-line
// rule, gives it to a tab, deletes with two clicks and walks the tutorial.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import {
    chooseOption,
    clickButton,
    clickElement,
    findShown,
    freePort,
    invoke,
    openChildWindow,
    pageText,
    scratchDirs,
    sendTcp,
    snapshotInThemes,
    startApp,
    typeInto,
    waitForText,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const DJANGO_PATTERN = "%{TIMESTAMP_ISO8601:timestamp} %{LOGLEVEL:level} %{NOTSPACE:logger} %{GREEDYDATA:message}";
const LINES = [
    "2024-11-30 10:15:27,012 ERROR myapp.views Exception in view function",
    "Traceback (most recent call last):",
    '  File "/app/myapp/views.py", line 45, in create_order',
    "2024-11-30 10:15:28,123 INFO django.server request done",
];

/// Opens the window as the main window's openPipelineConfig does, and switches to it.
async function openPipelineConfig(session, main, tabId) {
    const query = tabId ? `?tabId=${encodeURIComponent(tabId)}` : "";
    await openChildWindow(session, main, "pipeline-config", `/pipeline-config${query}`, {
        title: "Pipeline Configuration",
        width: 1400,
        height: 900,
    });
    await waitForText(session, "Select a pipeline to edit", 10000);
}

/// Writes the stored tabs that the main window restores at its next start.
function storeTabs(session, value) {
    return session.executeAsync(
        `const [value, done] = arguments;
         (async () => {
             const rid = await tarnwick.invoke("plugin:store|load", { path: "settings.json" });
             await tarnwick.invoke("plugin:store|set", { rid, key: "tarnwick_tabs_state", value });
             await tarnwick.invoke("plugin:store|save", { rid });
         })().then(() => done("ok"), (e) => done(String(e)));`,
        [value],
    );
}

/// A control inside the row of a list that shows `name`.
function rowButton(session, name, title) {
    return findShown(
        session,
        `//div[contains(@class,"relative")][.//div[normalize-space(.)="${name}"]]//button[@title="${title}"]`,
        `the "${title}" button of ${name}`,
    );
}

/// The row of a list that shows `name`.
function row(session, name) {
    return findShown(session, `//button[.//div[normalize-space(.)="${name}"]]`, `the row of ${name}`);
}

async function tick(session, label) {
    await clickElement(session, await findShown(session, `//label[normalize-space(.)="${label}"]//input[@type="checkbox"]`, label));
}

/// The processor chosen in each step card, in order.
function stepProcessors(session) {
    return session.execute(
        `return [...document.querySelectorAll("[data-step] select[aria-label^='Processor of step']")]
             .map((s) => s.options[s.selectedIndex]?.textContent.trim())`,
    );
}

/// What a user does with the mouse: drags one step card onto another.
function dragStep(session, from, to) {
    return session.execute(
        `const [from, to] = arguments;
         const card = (i) => document.querySelector('[data-step="' + i + '"]');
         const data = new DataTransfer();
         const fire = (el, type) => el.dispatchEvent(new DragEvent(type, { bubbles: true, cancelable: true, dataTransfer: data }));
         fire(card(from), "dragstart");
         fire(card(to), "dragover");
         fire(card(to), "drop");
         fire(card(from), "dragend");`,
        [from, to],
    );
}

/// The parsed level of a stored entry, wherever its variant keeps the fields.
const levelOf = (e) => e.level ?? e.Structured?.fields?.level ?? e.value?.level;

describe("the pipeline configuration window", () => {
    let dirs;
    let session;
    let main;
    let port;
    let pipeline;
    const tabId = "2f8d6a40-6a43-4b0c-9d62-0f0b1f6d7a01";
    before(async () => {
        dirs = scratchDirs();
        port = await freePort();
        session = await startApp(dirs);
        main = (await session.windowHandles())[0];
        await openPipelineConfig(session, main);
    });
    after(async () => session?.stop());

    test("it opens on the empty state with the three lists", async () => {
        for (const text of ["Pipelines", "Processors", "Patterns", "or create a new one", "Enter test input to see results"])
            await waitForText(session, text);
        await snapshotInThemes(session, "pipeline-config-empty");
        assert.deepEqual(session.consoleErrors(), []);
    });

    test("a grok processor is written, tested on pasted lines and created", async () => {
        await clickButton(session, "Processors");
        await clickButton(session, "New");
        await typeInto(session, "Name", "Django Logs");
        await typeInto(session, "Grok Pattern", DJANGO_PATTERN);
        await typeInto(session, "Paste sample log lines here...", LINES.join("\n"));
        // Each line is tested alone: the two with a time stamp match.
        await waitForText(session, "2/4 matched", 10000);
        await clickButton(session, "Create Processor");
        await waitForText(session, "Select a pipeline to edit");
        await waitForText(session, "1 custom");
        assert.ok((await pageText(session)).includes("Django Logs"));
    });

    test("a pipeline with that processor and a multi-line rule groups and parses the test lines", async () => {
        await clickButton(session, "Pipelines");
        await clickButton(session, "New");
        await waitForText(session, "Create Pipeline");
        await typeInto(session, "Pipeline Name", "Django App Logs");
        await tick(session, "Multiline Aggregation");
        await typeInto(session, "Start Pattern", "^%{TIMESTAMP_ISO8601}");
        await chooseOption(session, "Processor of step 1", "Django Logs");
        await clickButton(session, "Add Step");
        assert.deepEqual(await stepProcessors(session), ["Django Logs", "JSON"]);
        await typeInto(session, "Paste sample log lines here...", LINES.join("\n"));
        // The traceback joins the line before it: two entries, both parsed by the grok step.
        await waitForText(session, "2/2 matched", 10000);
        await waitForText(session, "Matched (Django Logs)");
        await clickButton(session, "Entry 1 Matched (Django Logs) 1 steps");
        await waitForText(session, "Pipeline Steps");
        await snapshotInThemes(session, "pipeline-config-test-results");
    });

    test("steps are reordered by dragging, and the pipeline is saved", async () => {
        await dragStep(session, 1, 0);
        assert.deepEqual(await stepProcessors(session), ["JSON", "Django Logs"]);
        await dragStep(session, 0, 1);
        assert.deepEqual(await stepProcessors(session), ["Django Logs", "JSON"]);
        await clickButton(session, "Create Pipeline");
        await waitForText(session, "Pipeline saved");
        await waitForText(session, "Edit Pipeline: Django App Logs");
        const listed = await invoke(session, "list_pipelines");
        pipeline = listed.ok.find((p) => p.name === "Django App Logs");
        assert.deepEqual(
            pipeline.steps.map((s) => s.processorId === "00000000-0000-0000-0000-000000000001"),
            [false, true],
        );
        assert.equal(pipeline.multilineRule.startPattern, "^%{TIMESTAMP_ISO8601}");
        assert.deepEqual(session.consoleErrors(), []);
    });

    test("a tab that runs the pipeline is re-parsed when the pipeline is saved again", async () => {
        // The tab takes the pipeline as the tab settings give it: in its stored record.
        const record = { id: pipeline.id, name: pipeline.name, steps: [pipeline.steps[1]], multilineRule: pipeline.multilineRule };
        await session.switchTo(main);
        const stored = await storeTabs(session, {
            tabs: [[tabId, {
                id: tabId, name: "Django", createdAt: "2026-01-01T00:00:00.000Z",
                sources: [{ type: "tcp", enabled: true, tcp: { port } }], maxLogs: 1000,
                stats: { logCount: 0, memoryUsage: 0, lastActivity: "2026-01-01T00:00:00.000Z" },
                pipelineId: pipeline.id, pipeline: record,
            }]],
            activeTabId: tabId,
        });
        assert.equal(stored, "ok");
        await session.stop();
        session = await startApp(dirs);
        main = (await session.windowHandles())[0];
        await waitFor(
            async () => (await invoke(session, "list_tab_sources", { tabId })).ok?.[0]?.status === "active",
            10000,
            "the tab's source",
        );
        await sendTcp(port, LINES);
        const entries = async () => (await invoke(session, "query_logs_window", { tabId, limit: 10 })).ok?.logs ?? [];
        // With only the JSON step the two entries stay unparsed.
        await waitFor(async () => (await entries()).length === 2, 10000, "the two entries");
        assert.deepEqual((await entries()).map(levelOf), [undefined, undefined]);

        await openPipelineConfig(session, main, tabId);
        await clickElement(session, await row(session, "Django App Logs"));
        await waitForText(session, "Edit Pipeline: Django App Logs");
        await clickButton(session, "Fetch Unparsed");
        // The backend's unparsed-line collection may not be there yet; then the failure is what the user sees.
        const unparsed = await invoke(session, "get_unparsed_logs", { tabId, limit: 20 });
        await waitForText(session, unparsed.error ? `Failed to fetch logs: ${unparsed.error}` : "Fetched 2 unparsed log samples");
        await chooseOption(session, "Processor of step 1", "Django Logs");
        await clickButton(session, "Update Pipeline");
        await waitForText(session, "Pipeline saved");
        const levels = await waitFor(async () => {
            const logs = await entries();
            const found = logs.map(levelOf);
            return found.every(Boolean) ? found : null;
        }, 10000, "the re-parsed entries");
        assert.deepEqual(levels, ["ERROR", "INFO"]);
    });

    test("a pipeline a tab uses asks first and stays on Cancel; a copy is deleted with two clicks", async () => {
        await clickElement(session, await rowButton(session, "Django App Logs", "Delete"));
        await waitForText(session, "Delete Pipeline?");
        await waitForText(session, "Django App Logs is used by 1 tab. Deleting it may cause errors.");
        await snapshotInThemes(session, "pipeline-config-dependents");
        await clickButton(session, "Cancel");
        await waitFor(async () => !(await pageText(session)).includes("Delete Pipeline?"), 5000, "the question to close");
        assert.ok((await invoke(session, "list_pipelines")).ok.some((p) => p.id === pipeline.id));
        await clickElement(session, await rowButton(session, "Django App Logs", "Duplicate"));
        await waitForText(session, "Edit Pipeline: Django App Logs (Copy)");
        await clickElement(session, await rowButton(session, "Django App Logs (Copy)", "Delete"));
        const armed = await rowButton(session, "Django App Logs (Copy)", "Click again to confirm");
        await clickElement(session, armed);
        await waitFor(async () => !(await pageText(session)).includes("Django App Logs (Copy)"), 5000, "the copy to go");
        await waitForText(session, "Select a pipeline to edit");
        assert.ok((await invoke(session, "list_pipelines")).ok.some((p) => p.id === pipeline.id));
    });

    test("the tutorial's seven steps are walked to the end", async () => {
        await clickButton(session, "Start Tutorial");
        await waitForText(session, "Pipeline Editor Tutorial");
        const titles = [
            "Understanding Raw Logs",
            "Creating a Grok Pattern",
            "Understanding Processors",
            "Building a Pipeline",
            "Multi-Step Fallback Pipeline",
            "Multiline Log Parsing",
            "Testing & Validation",
        ];
        for (const [i, title] of titles.entries()) {
            await waitForText(session, `Step ${i + 1} of 7`);
            await waitForText(session, title);
            if (i === 1) {
                await waitForText(session, "Pattern matched! 4 fields extracted.", 8000);
                await snapshotInThemes(session, "pipeline-config-tutorial");
            }
            if (i === 4) await waitForText(session, "Old format log message");
            if (i < 6) await clickButton(session, "Next");
        }
        await findShown(session, `//button[not(@disabled)][normalize-space(.)="Previous"]`, "an enabled Previous");
        await clickButton(session, "Complete Tutorial");
        await waitForText(session, "Tutorial completed! You're ready to parse logs.");
        await waitForText(session, "Select a pipeline to edit");
        const state = await session.executeAsync(
            `const done = arguments[0];
             tarnwick.invoke("plugin:store|load", { path: "settings.json" })
                 .then((rid) => tarnwick.invoke("plugin:store|get", { rid, key: "tutorialState" }))
                 .then(([value]) => done(value), (e) => done(String(e)));`,
        );
        assert.equal(state.isActive, false);
        assert.equal(state.hasCompletedOnboarding, true);
        assert.equal(state.progress.completedSteps.length, 7);
        assert.deepEqual(session.consoleErrors(), []);
    });
});
