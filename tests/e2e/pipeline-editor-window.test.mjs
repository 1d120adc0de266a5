// The pipeline editor window in the real application: it opens on a tab's
// pipeline, and each edit reaches the tab in the backend and every window.
import assert from "node:assert/strict";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
    clickElement,
    closeChildWindows,
    findButton,
    findElement,
    invoke,
    KEYS,
    openChildWindow,
    pageText,
    scratchDirs,
    sendKeys,
    snapshotInThemes,
    startApp,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const LOGFMT_ID = "00000000-0000-0000-0000-000000000002";
const TAB = "4b1f0c1e-8a52-4c7e-9d1a-2f3e4d5c6b7a";

const click = async (session, css) => clickElement(session, await findElement(session, css));
const typeInto = async (session, css, text) => sendKeys(session, await findElement(session, css), text);

describe("the pipeline editor window", () => {
    let session;
    let main;
    before(async () => {
        session = await startApp(scratchDirs());
        main = (await session.windowHandles())[0];
    });
    after(async () => session?.stop());

    test("an unknown tab shows only its error and Done", async () => {
        await openChildWindow(session, main, "pipeline-editor", "/pipeline-editor?tabId=nope");
        await waitFor(async () => (await pageText(session)).includes("Tab not found: nope"), 10000, "the error");
        // The window goes away during the click, so the click is made from the page,
        // a moment after this call has answered. A window that closes before the
        // driver has read the answer fails the call; whether Done worked is told
        // by the windows left, so that failure alone says nothing.
        const scheduled = await session
            .execute("setTimeout(() => [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Done').click(), 200); return true")
            .catch((error) => error);
        try {
            await waitFor(async () => (await session.windowHandles()).length === 1, 10000, `Done to close the window (scheduling the click answered ${scheduled})`);
        } finally {
            await session.switchTo(main);
        }
    });

    test("editing a tab's pipeline gives it to the tab and tells every window", async () => {
        const dir = mkdtempSync(join(tmpdir(), "tarnwick-pipeline-editor-"));
        const file = join(dir, "lines.log");
        writeFileSync(file, "level=info msg=hello\nlevel=warn msg=careful\n");
        const tab = {
            id: TAB,
            name: "Edited",
            createdAt: "2026-01-01T00:00:00.000Z",
            sources: [],
            maxLogs: 1000,
            stats: { logCount: 0, memoryUsage: 0, lastActivity: "2026-01-01T00:00:00.000Z" },
        };
        const prepared = await session.executeAsync(
            `const [tab, file, done] = arguments;
             (async () => {
                 await tarnwick.invoke("create_tab", { tabId: tab.id, name: tab.name, maxLogs: tab.maxLogs });
                 await tarnwick.invoke("import_file_content", { tabId: tab.id, path: file });
                 const rid = await tarnwick.invoke("plugin:store|load", { path: "settings.json" });
                 await tarnwick.invoke("plugin:store|set", { rid, key: "tarnwick_tabs_state", value: { tabs: [[tab.id, tab]], activeTabId: tab.id } });
                 await tarnwick.invoke("plugin:store|save", { rid });
                 window.__pipelines = [];
                 await tarnwick.listen("pipeline-updated", (e) => window.__pipelines.push(e.payload));
             })().then(() => done("ok"), (e) => done(String(e)));`,
            [tab, file],
        );
        assert.equal(prepared, "ok");

        await openChildWindow(session, main, "pipeline-editor", `/pipeline-editor?tabId=${TAB}`);
        await waitFor(async () => (await pageText(session)).includes("Pipeline Steps"), 10000, "the editor");
        assert.match(await pageText(session), /Parses JSON objects into structured fields/);

        await click(session, `select[aria-label='Processor of step 1'] option[value='${LOGFMT_ID}']`);
        await typeInto(session, "textarea[placeholder^='Paste sample log lines here to test']", `level=info msg=hello${KEYS.enter}level=warn msg=careful`);
        await clickElement(session, await findButton(session, "Test Pipeline"));
        await waitFor(async () => (await pageText(session)).includes("Parse Results (2 entries)"), 10000, "the test results");
        await snapshotInThemes(session, "pipeline-editor-window");

        // With the multi-line rule on, lines without a time stamp join the entry before them.
        await click(session, "input[aria-label='Multiline Accumulator']");
        await waitFor(async () => (await pageText(session)).includes("Flush Timeout"), 5000, "the multi-line rule");
        await clickElement(session, await findButton(session, "Test Pipeline"));
        await waitFor(async () => (await pageText(session)).includes("Parse Results (1 entry)"), 10000, "the grouped entry");
        assert.match(await pageText(session), /multiline/);
        assert.match(await pageText(session), /\(2 lines\)/);
        await snapshotInThemes(session, "pipeline-editor-window-multiline");

        await closeChildWindows(session, main);
        const updates = await waitFor(
            async () => {
                const list = await session.execute("return window.__pipelines");
                return list.length >= 2 ? list : null;
            },
            10000,
            "pipeline-updated for both edits",
        );
        const last = updates.at(-1);
        assert.equal(last.tabId, TAB);
        assert.equal(last.pipeline.steps[0].processorId, LOGFMT_ID);
        assert.deepEqual(last.pipeline.multilineRule, {
            startPattern: "%{TIMESTAMP_ISO8601}", patternType: "grok", includeBlankLines: false, timeoutMs: 100,
        });

        // The backend's tab runs the edited pipeline: a re-parse reads the lines as logfmt.
        assert.equal((await invoke(session, "reparse_tab_logs", { tabId: TAB })).ok, 2);
        const logs = (await invoke(session, "query_logs_window", { tabId: TAB, limit: 10 })).ok.logs;
        assert.equal(logs.length, 2);
        assert.match(JSON.stringify(logs[0]), /"level":"info"/);
        assert.deepEqual(session.consoleErrors(), []);
    });
});
