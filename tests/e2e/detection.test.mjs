// Format detection and source state as a user meets them in the real window:
// a burst of mixed lines over TCP brings at most one detection toast, the
// status bar follows a tab's detection (collecting, analyzing, failed), and
// a source whose port is taken says so in the status bar and the tab settings.
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { after, before, describe, test } from "node:test";

import {
    clickButton,
    closeServer,
    createTcpTab,
    freePort,
    scratchDirs,
    sendTcp,
    snapshotInThemes,
    startApp,
    waitForText,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

/** Starts counting the toasts the page shows from now on, by their text. */
const countToasts = (session) =>
    session.execute(
        `window.__toastsSeen = [];
         const seen = new WeakSet();
         const note = () => {
             for (const box of document.querySelectorAll(".toast-box")) {
                 if (seen.has(box)) continue;
                 seen.add(box);
                 window.__toastsSeen.push(box.textContent.trim());
             }
         };
         new MutationObserver(note).observe(document.body, { childList: true, subtree: true });
         note();`,
    );
const toastsSeen = (session) => session.execute("return window.__toastsSeen");
const detectionToasts = (texts) => texts.filter((t) => /^Format detect/.test(t));

/** A burst of lines of several kinds, as a service and its sidecars write them. */
function mixedLines(count) {
    return Array.from({ length: count }, (_, i) => {
        switch (i % 5) {
            case 0:
            case 1:
            case 2:
                return JSON.stringify({ level: ["info", "warn", "error"][i % 3], msg: `request ${i} served`, ms: i % 97 });
            case 3:
                return `2026-01-01 10:00:${String(i % 60).padStart(2, "0")} INFO worker ${i} picked a job`;
            default:
                return `level=debug msg="cache ${i} refreshed" hit=${i % 2 === 0}`;
        }
    });
}

describe("format detection in the real window", () => {
    let session;
    before(async () => {
        session = await startApp(scratchDirs());
    });
    after(async () => session?.stop());

    test("a burst of 500 mixed lines over TCP brings at most one detection toast", { timeout: 90000 }, async () => {
        const port = await freePort();
        await createTcpTab(session, "Mixed", port);
        await countToasts(session);
        await sendTcp(port, mixedLines(500));
        await waitFor(async () => (await detectionToasts(await toastsSeen(session))).length > 0, 20000, "the detection's toast");
        // Every later report of a new sample would have brought another one.
        await new Promise((r) => setTimeout(r, 6000));
        const shown = detectionToasts(await toastsSeen(session));
        assert.equal(shown.length, 1, `detection toasts: ${JSON.stringify(shown)}`);
    });

    test("the indicator while collecting, analyzing and after a failure", { timeout: 60000 }, async () => {
        // The backend's events, as the tab's worker and the detection send them, for the active tab.
        const report = (status) =>
            session.executeAsync(
                `const [status, done] = arguments;
                 tarnwick.invoke("get_all_tab_sources").then((tabs) => {
                     const active = document.querySelector('[role=tab][aria-selected=true]')?.title;
                     const tab = tabs.find((t) => t.name === active);
                     return tarnwick.emit("auto-detect-status-changed", { tabId: tab.id, status });
                 }).then(done, done);`,
                [status],
            );
        const shown = (text) =>
            waitFor(
                () => session.execute("return document.querySelector('.status-bar [data-auto-detect]')?.textContent.trim() === arguments[0]", [text]),
                10000,
                `"${text}" in the status bar`,
            );
        await report({ type: "collecting", sampleCount: 7, startedAt: "" });
        await shown("Collecting (7)");
        await snapshotInThemes(session, "detection-collecting-indicator");
        await report({ type: "analyzing" });
        await shown("Analyzing...");
        await snapshotInThemes(session, "detection-analyzing-indicator");
        const error = "No existing pipeline/processor matched. Configure LLM in Settings for AI detection.";
        await report({ type: "failed", error, canRetry: true });
        await shown("Detection failed");
        await clickButton(session, "Click for details");
        await waitForText(session, "Auto-Detection Failed");
        await waitForText(session, error);
        await snapshotInThemes(session, "detection-failed-indicator");
        await report({ type: "idle" });
        await waitFor(() => session.execute("return document.querySelector('.status-bar [data-auto-detect]') === null"), 10000, "the indicator to go");
    });
});

describe("a source whose port is taken", () => {
    let session;
    let server;
    const dirs = scratchDirs();
    before(async () => {
        const port = await freePort();
        // A first run makes the tab; the port is then taken before the second.
        session = await startApp(dirs);
        await createTcpTab(session, "Taken", port);
        await session.stop();
        server = createServer();
        await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
        session = await startApp(dirs);
    });
    after(async () => {
        await session?.stop();
        if (server) await closeServer(server);
    });

    test("the status bar's sources say why it does not run", async () => {
        await waitFor(() => session.execute("return document.querySelector('[role=tab]')?.title === 'Taken'"), 10000, "the restored tab");
        await clickButton(session, "Tab log sources");
        const why = await waitFor(
            () => session.execute("return document.querySelector('.status-bar [data-source-error]')?.textContent.trim() ?? null"),
            10000,
            "the source's error in the status bar",
        );
        assert.match(why, /in use|already|bind/i);
        assert.equal(await session.execute("return document.querySelector('.status-bar [title=error]') !== null"), true);
        await snapshotInThemes(session, "source-error-status-bar");
        await clickButton(session, "Tab log sources");
    });

    test("the tab settings show the same error under the source", async () => {
        await clickButton(session, "Tab settings");
        await clickButton(session, "Sources");
        const why = await waitFor(
            () => session.execute("return document.querySelector('[data-source-row] [data-source-error]')?.textContent.trim() ?? null"),
            10000,
            "the source's error in the tab settings",
        );
        assert.match(why, /in use|already|bind/i);
        await snapshotInThemes(session, "source-error-tab-settings");
        await clickButton(session, "Close modal");
    });
});
