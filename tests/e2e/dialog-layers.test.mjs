// Dialogs raised in the main window while Settings is open, with real keys:
// the Keyboard Shortcuts help (Shift+?) and the close-tab question (Ctrl+W)
// are drawn above Settings and answer Escape first.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
    dialogShown,
    invoke,
    scratchDirs,
    snapshotInThemes,
    startApp,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const TAB = "5a4b3c2d-1e0f-4a9b-8c7d-6e5f4a3b2c1d";

function press(...keys) {
    for (const key of keys) execFileSync("xdotool", ["key", "--delay", "50", key]);
}

/** The dialog that a person sees at the middle of the named dialog's box: the one drawn on top there. */
const topmostAtCentreOf = (session, name) =>
    session.execute(
        `const box = document.querySelector("[role=dialog][aria-label='" + arguments[0] + "'] .modal-box").getBoundingClientRect();
         const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
         return hit?.closest("[role=dialog]")?.getAttribute("aria-label") ?? null;`,
        [name],
    );

describe("dialogs over Settings", () => {
    let session;
    before(async () => {
        const dirs = scratchDirs();
        mkdirSync(dirname(dirs.settingsFile), { recursive: true });
        const tab = {
            id: TAB,
            name: "Busy",
            createdAt: "2026-01-01T00:00:00.000Z",
            sources: [],
            maxLogs: 1000,
            stats: { logCount: 0, memoryUsage: 0, lastActivity: "2026-01-01T00:00:00.000Z" },
        };
        // Two tabs: the last one is never closed.
        const other = { ...tab, id: "6b5c4d3e-2f10-4b0c-9d8e-7f6a5b4c3d2e", name: "Quiet" };
        writeFileSync(dirs.settingsFile, JSON.stringify({ tarnwick_tabs_state: { tabs: [[TAB, tab], [other.id, other]], activeTabId: TAB } }));
        session = await startApp(dirs);
        const file = join(mkdtempSync(join(tmpdir(), "tarnwick-layers-")), "lines.log");
        writeFileSync(file, "one\ntwo\nthree\n");
        await waitFor(async () => !(await invoke(session, "import_file_content", { tabId: TAB, path: file })).error, 10000, "the lines");
        await waitFor(() => session.execute("return document.querySelectorAll('.log-list [data-log-id]').length === 3"), 10000, "three rows");
        const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Tarnwick$"]).toString().trim().split("\n")[0];
        execFileSync("xdotool", ["windowfocus", "--sync", window]);
        press("ctrl+comma");
        await waitFor(() => dialogShown(session, "Settings"), 10000, "the settings dialog");
    });
    after(async () => session?.stop());

    test("Shift+? opens Keyboard Shortcuts above Settings; Escape closes it first", async () => {
        press("question");
        await waitFor(() => dialogShown(session, "Keyboard Shortcuts"), 5000, "the shortcuts help");
        assert.equal(await topmostAtCentreOf(session, "Keyboard Shortcuts"), "Keyboard Shortcuts");
        await new Promise((r) => setTimeout(r, 500)); // the box's opening animation
        await snapshotInThemes(session, "keyboard-help-over-settings");
        press("Escape");
        await waitFor(async () => !(await dialogShown(session, "Keyboard Shortcuts")), 5000, "the help to close");
        assert.equal(await dialogShown(session, "Settings"), true);
    });

    test("Ctrl+W's question stands above Settings; Escape keeps the tab and the settings", async () => {
        press("ctrl+w");
        await waitFor(() => dialogShown(session, "Close Tab"), 5000, "the close question");
        assert.equal(await topmostAtCentreOf(session, "Close Tab"), "Close Tab");
        await snapshotInThemes(session, "close-tab-over-settings");
        press("Escape");
        await waitFor(async () => !(await dialogShown(session, "Close Tab")), 5000, "the question to close");
        assert.equal(await dialogShown(session, "Settings"), true);
        assert.equal((await invoke(session, "query_logs_window", { tabId: TAB, limit: 10 })).ok?.logs.length, 3);
        assert.deepEqual(session.consoleErrors(), []);
    });
});
