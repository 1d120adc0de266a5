// Format detection that asks a model, in the real window, with an
// OpenAI-style model on loopback: the main window's "Parser & Raw Log Info"
// sends one request and the tab takes the proposal; the pipeline editor
// window builds its steps from the proposal and claims success only when the
// lines it asked about parse.
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
    clickButton,
    clickElement,
    closeChildWindows,
    findElement,
    freePort,
    invoke,
    KEYS,
    openChildWindow,
    pageText,
    scratchDirs,
    sendKeys,
    sendTcp,
    snapshotInThemes,
    startApp,
    waitForText,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

// Lines that no built-in processor understands (no blanks: some built-ins take any line of five words),
// so that detection reaches the model.
const LINES = ["worker3/job42/took17ms", "worker7/job43/took250ms", "worker3/job44/took9ms"];
const PARSES_ALL = "worker%{INT:worker}/job%{INT:job}/took%{INT:ms}ms";
const PARSES_FIRST = "worker3/job42/took%{INT:ms}ms";

const LIVE = "7c1d2e3f-4a5b-4c6d-8e9f-0a1b2c3d4e5f";
const EDITED = "8d2e3f4a-5b6c-4d7e-9f0a-1b2c3d4e5f60";

/** An OpenAI-style model on loopback that proposes `model.pattern` as a grok pattern to every prompt. */
function fakeModel() {
    const model = { prompts: [], pattern: PARSES_ALL, name: "Worker jobs" };
    model.server = createServer((request, response) => {
        let body = "";
        request.on("data", (chunk) => (body += chunk));
        request.on("end", () => {
            model.prompts.push({ url: request.url, body: JSON.parse(body) });
            const schema = { name: model.name, description: "Job timings of the workers", fields: [], parser_type: { type: "grok", pattern: model.pattern } };
            response.setHeader("content-type", "application/json");
            response.end(JSON.stringify({ choices: [{ message: { role: "assistant", content: JSON.stringify(schema) } }] }));
        });
    });
    return model;
}

function tab(id, name, sources) {
    return {
        id,
        name,
        createdAt: "2026-01-01T00:00:00.000Z",
        sources,
        maxLogs: 1000,
        stats: { logCount: 0, memoryUsage: 0, lastActivity: "2026-01-01T00:00:00.000Z" },
    };
}

const levelOf = (entry, key) => entry.Structured?.fields?.[key] ?? entry[key];

describe("detection with a model on loopback", () => {
    let session;
    let main;
    let port;
    const model = fakeModel();
    before(async () => {
        await new Promise((resolve) => model.server.listen(0, "127.0.0.1", resolve));
        const dirs = scratchDirs();
        port = await freePort();
        mkdirSync(dirname(dirs.settingsFile), { recursive: true });
        const tabs = [tab(LIVE, "Jobs", [{ type: "tcp", enabled: true, tcp: { port } }]), tab(EDITED, "Edited", [])];
        writeFileSync(dirs.settingsFile, JSON.stringify({ tarnwick_tabs_state: { tabs: tabs.map((t) => [t.id, t]), activeTabId: LIVE } }));
        session = await startApp(dirs);
        // The LLM settings live in the web view's storage, read when a page starts: set, then the page again.
        await session.execute(
            `localStorage.setItem("llm-settings", JSON.stringify({ provider: "custom" }));
             localStorage.setItem("llm-custom-config", JSON.stringify({ baseUrl: arguments[0], model: "stand-in", apiFormat: "openai" }));
             window.__oldPage = true;
             setTimeout(() => location.reload(), 0);`,
            [`http://127.0.0.1:${model.server.address().port}/v1`],
        );
        // The old page stays ready until the new one replaces it.
        await waitFor(
            () => session.execute("return window.__oldPage === undefined && document.querySelector('[data-main-ready=true]') !== null"),
            15000,
            "the page again",
        );
        main = (await session.windowHandles())[0];
        await waitFor(async () => (await invoke(session, "list_tab_sources", { tabId: LIVE })).ok?.[0]?.status === "active", 10000, "the TCP source");
        const file = join(mkdtempSync(join(tmpdir(), "tarnwick-detect-")), "jobs.log");
        writeFileSync(file, LINES.join("\n") + "\n");
        assert.ok(!(await invoke(session, "import_file_content", { tabId: EDITED, path: file })).error);
    });
    after(async () => {
        await session?.stop();
        model.server.close();
    });

    // A detection waits on the backend, the stores and the model: each test names a longer limit.
    test("Parser & Raw Log Info sends one request to the model and the tab takes its proposal", { timeout: 90000 }, async () => {
        await sendTcp(port, LINES);
        const row = await waitFor(
            () =>
                session.execute(
                    `const row = [...document.querySelectorAll("[data-log-id] .log-row-header")].find((r) => r.textContent.includes("job43"));
                     if (!row) return null;
                     row.click();
                     return row.closest("[data-log-id]").dataset.logId;`,
                ),
            10000,
            "the row",
        );
        assert.ok(row);
        await clickButton(session, "Parser & Raw Log Info");
        await waitForText(session, "No pipeline configured for this tab");
        await waitForText(session, "Tries existing processors, then AI detection");
        await snapshotInThemes(session, "parser-info-detection-offer");
        model.prompts.length = 0;
        await clickButton(session, "Auto-detect Format");
        await waitForText(session, "Format detected (AI generated): Worker jobs", 20000);
        await waitFor(async () => !(await pageText(session)).includes("Parse Info Unavailable"), 5000, "the dialog to close");
        assert.equal(model.prompts.length, 1);
        assert.equal(model.prompts[0].url, "/v1/chat/completions");
        assert.match(JSON.stringify(model.prompts[0].body), /job43/);

        const entries = await waitFor(async () => {
            const logs = (await invoke(session, "query_logs_window", { tabId: LIVE, limit: 10 })).ok?.logs ?? [];
            return logs.length === 3 && logs.every((e) => levelOf(e, "job")) ? logs : null;
        }, 10000, "the entries parsed by the proposal");
        assert.deepEqual(entries.map((e) => levelOf(e, "job")), ["42", "43", "44"]);
    });

    test("the pipeline editor window builds a saved processor's step and says when every line parses", { timeout: 90000 }, async () => {
        model.pattern = PARSES_ALL;
        model.name = "Worker jobs (editor)";
        await openChildWindow(session, main, "pipeline-editor", `/pipeline-editor?tabId=${EDITED}`);
        await waitForText(session, "Pipeline Steps", 10000);
        await sendKeys(session, await findElement(session, "textarea[placeholder='Paste sample log lines here to test the pipeline...']"), LINES.join(KEYS.enter));
        model.prompts.length = 0;
        await clickButton(session, "Auto-detect Format");
        await waitForText(session, "Format detected and pipeline configured!", 20000);
        await waitForText(session, "Parse Results (3 entries)");
        assert.equal(model.prompts.length, 1);
        assert.ok(!(await pageText(session)).includes("No match"));
        await snapshotInThemes(session, "pipeline-editor-detected");

        await session.switchTo(main);
        const saved = (await invoke(session, "list_processors")).ok.find((p) => p.name === "Worker jobs (editor)");
        assert.equal(saved?.pattern, PARSES_ALL);
        assert.deepEqual(saved.sampleLogs, LINES);
        // The backend's tab runs the detected pipeline: a re-parse reads the lines with the saved processor.
        assert.equal((await invoke(session, "reparse_tab_logs", { tabId: EDITED })).ok, 3);
        const logs = (await invoke(session, "query_logs_window", { tabId: EDITED, limit: 10 })).ok.logs;
        assert.deepEqual(logs.map((e) => levelOf(e, "ms")), ["17", "250", "9"]);
        await closeChildWindows(session, main);
    });

    test("a proposal that parses only some of the lines says how many, not success", { timeout: 90000 }, async () => {
        model.pattern = PARSES_FIRST;
        model.name = "Only the first";
        await openChildWindow(session, main, "pipeline-editor", `/pipeline-editor?tabId=${EDITED}`);
        await waitForText(session, "Pipeline Steps", 10000);
        const input = await findElement(session, "textarea[placeholder='Paste sample log lines here to test the pipeline...']");
        await session.command("POST", `/element/${input}/clear`, {});
        await sendKeys(session, input, LINES.join(KEYS.enter));
        await clickButton(session, "Auto-detect Format");
        await waitForText(session, "Format detected, but only 1 of 3 sample entries parsed.", 20000);
        assert.ok(!(await pageText(session)).includes("Format detected and pipeline configured!"));
        await waitForText(session, "No match");
        await snapshotInThemes(session, "pipeline-editor-detected-partly");
        assert.deepEqual(session.consoleErrors(), []);
        await closeChildWindows(session, main);
    });
});
