// Keys pressed in a dialog of the main window, with real key presses (XTEST
// through xdotool): the dialog takes the keyboard when it opens, Tab goes round
// its own controls and never reaches the page behind it (where Enter would
// press "Clear all"), the rows behind it neither move, open nor pin, and the
// focus comes back when it closes. The shortcut editor captures the menu's
// keys (which the toolkit takes before the page) instead of running them,
// the window's own Ctrl+Q and F11 among them, which act again once the
// capture is over.
// And the query field: after a query ran, keys pressed once the field was
// left never land in it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { dialogShown, invoke, scratchDirs, snapshotInThemes, startAppWithTabs } from "./app.mjs";
import { watchFullScreenRequests } from "./real-input.mjs";
import { processState, waitFor } from "./webdriver.mjs";

const LINES = Array.from({ length: 12 }, (_, i) => `{"msg":"request ${i + 1} served","level":"${i % 3 ? "info" : "error"}"}`);

function press(...keys) {
    for (const key of keys) execFileSync("xdotool", ["key", "--delay", "50", key]);
}
const settle = () => new Promise((r) => setTimeout(r, 400));

describe("keys in a dialog of the main window", () => {
    let session;
    let tabId;
    const entries = async () => (await invoke(session, "query_logs_window", { tabId, limit: 50 })).ok?.logs.length ?? -1;
    const pins = async () => (await invoke(session, "get_tab_pinned_ids", { tabId })).ok?.length ?? -1;
    /** What has the keyboard: inside which dialog (or none), and the control's name. */
    const focus = () =>
        session.execute(`const a = document.activeElement;
            return [a?.closest("[role=dialog]")?.getAttribute("aria-label") ?? null,
                    a?.getAttribute("aria-label") ?? a?.getAttribute("title") ?? a?.textContent?.trim().slice(0, 30) ?? ""];`);
    const focusedRows = () => session.execute("return document.querySelectorAll('.log-list .log-entry.bg-primary\\\\/10').length");
    const expandedRows = () => session.execute("return document.querySelectorAll(\".log-list [data-log-id][data-expanded='true']\").length");

    before(async () => {
        ({ session, tabId } = await startAppWithTabs(scratchDirs(), ["Web", "Other"], LINES));
        const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Tarnwick$"]).toString().trim().split("\n")[0];
        execFileSync("xdotool", ["windowfocus", "--sync", window]);
        await session.execute("document.activeElement?.blur()");
    });
    after(async () => session?.stop());

    test("Settings takes the keyboard: Tab stays in it, Enter and Space press its buttons, nothing behind it moves", async () => {
        press("j");
        await waitFor(async () => (await focusedRows()) === 1, 5000, "a row focused by j");
        press("ctrl+comma");
        await waitFor(() => dialogShown(session, "Settings"), 5000, "the settings dialog");
        await waitFor(async () => (await focus())[0] === "Settings", 5000, "the keyboard in the dialog");
        // Round the dialog's controls twice and back: never a control of the page behind it.
        const seen = [];
        for (let i = 0; i < 30; i++) {
            press(i < 20 ? "Tab" : "shift+Tab");
            seen.push(await focus());
        }
        assert.deepEqual(seen.filter(([dialog]) => dialog !== "Settings"), [], "Tab left the dialog");
        // To the "Theme" section's button and press it with Enter; then Space on "General".
        for (let i = 0; i < 20 && (await focus())[1] !== "Theme"; i++) press("Tab");
        assert.deepEqual(await focus(), ["Settings", "Theme"]);
        press("Return");
        await waitFor(() => session.execute("return document.querySelector('[role=dialog]').innerText.includes('Appearance')"), 5000, "the theme section");
        press("shift+Tab", "space");
        await waitFor(() => session.execute("return document.querySelector('[role=dialog]').innerText.includes('General Settings')"), 5000, "the general section");
        press("j", "j", "p", "Return", "space", "G");
        await settle();
        await snapshotInThemes(session, "settings-keyboard");
        assert.equal(await entries(), LINES.length);
        assert.equal(await pins(), 0);
        assert.equal(await expandedRows(), 0);
        assert.equal(await focusedRows(), 1);
        press("Escape");
        await waitFor(async () => !(await dialogShown(session, "Settings")), 5000, "Settings closed by Escape");
        // Back in the page the same keys act on the rows again.
        press("space");
        await waitFor(async () => (await pins()) === 1, 5000, "the focused row pinned by Space");
        assert.deepEqual(session.consoleErrors(), []);
    });

    const dialogText = () => session.execute("return document.querySelector('[role=dialog]').innerText");
    /** Settings at its "Shortcuts" section, then a click on the combination `keys` of a row: "Press keys...". */
    const capture = async (keys) => {
        press("ctrl+comma");
        await waitFor(() => dialogShown(session, "Settings"), 5000, "the settings dialog");
        await session.execute(`[...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === "Shortcuts").click()`);
        await session.execute(
            `const row = [...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent.trim() === arguments[0]);
             row.scrollIntoView({ block: "center" }); row.click();`,
            [keys],
        );
        await waitFor(async () => (await dialogText()).includes("Press keys..."), 5000, "the capture");
    };
    const captured = () => session.execute("return document.querySelector('[role=dialog] kbd.border-primary')?.textContent.trim() ?? null");
    const isFullScreen = async () => (await invoke(session, "plugin:window|is_fullscreen")).ok;

    test("the shortcut editor captures Ctrl+K and Ctrl+W as keys: the tab is neither cleared nor asked to close", async () => {
        await capture("Ctrl+C");
        press("ctrl+k");
        await waitFor(async () => (await dialogText()).includes("Already used by: Clear Logs"), 5000, "Ctrl+K captured");
        press("ctrl+w");
        await waitFor(async () => (await dialogText()).includes("Already used by: Close Tab"), 5000, "Ctrl+W captured");
        await snapshotInThemes(session, "shortcut-capture-menu-keys");
        // Escape ends the capture only; the next Escape closes Settings.
        press("Escape");
        await waitFor(async () => !(await dialogText()).includes("Press keys..."), 5000, "the capture ended");
        assert.equal(await dialogShown(session, "Settings"), true);
        assert.equal(await entries(), LINES.length);
        assert.equal(await dialogShown(session, "Close Tab"), false);
        assert.ok(!(await session.execute("return document.body.innerText")).includes("Tab logs cleared"));
        press("Escape");
        await waitFor(async () => !(await dialogShown(session, "Settings")), 5000, "Settings closed");
    });

    test("the shortcut editor captures F11 and Ctrl+Q as keys: the application neither asks for full screen nor quits", async () => {
        const requests = await watchFullScreenRequests();
        try {
            await capture("Ctrl+C");
            press("F11");
            await waitFor(async () => (await captured()) === "F11", 5000, "F11 captured");
            assert.equal(requests.count(), 0, "a full-screen request while capturing");
            press("ctrl+q");
            await waitFor(async () => (await captured()) === "Ctrl+Q", 5000, "Ctrl+Q captured");
            press("F11");
            await waitFor(async () => (await captured()) === "F11", 5000, "F11 captured again");
            await settle();
            assert.equal(processState(session.appPid), "running");
            assert.equal(await dialogShown(session, "Settings"), true);
            assert.equal(await isFullScreen(), false);
            assert.equal(requests.count(), 0, "a full-screen request while capturing");
            await snapshotInThemes(session, "shortcut-capture-window-keys");
            // Stored as the row's keys: Enter would be captured too, so the check button.
            await session.execute("document.querySelector('[role=dialog] button[aria-label=\"Save shortcut\"]').click()");
            await waitFor(async () => (await captured()) === null && (await dialogText()).includes("F11"), 5000, "F11 stored");
            press("Escape");
            await waitFor(async () => !(await dialogShown(session, "Settings")), 5000, "Settings closed");
        } finally {
            requests.stop();
        }
    });

    test("after a query ran, keys pressed outside the field never type into it", async () => {
        for (let i = 0; i < 3 && (await dialogShown(session, "Settings")); i++) press("Escape");
        press("slash");
        await waitFor(async () => (await focus())[1] === "Query", 5000, "the query field focused by /");
        execFileSync("xdotool", ["type", "--delay", "40", "error"]);
        press("Return");
        await waitFor(() => session.execute("return document.querySelectorAll('.log-list [data-log-id]').length === 4"), 5000, "the query's rows");
        // The field keeps the keyboard while the query runs; the first Escape may close a suggestion list.
        assert.deepEqual(await focus(), [null, "Query"]);
        press("Escape");
        if ((await focus())[1] === "Query") press("Escape");
        await waitFor(async () => (await focus())[1] !== "Query", 5000, "the field left by Escape");
        press("q", "space", "x");
        await settle();
        assert.equal(await session.execute("return document.querySelector('textarea[aria-label=Query]').value"), "error");
        assert.notEqual((await focus())[1], "Query");
    });

    // Last: it ends the application.
    test("outside a capture F11 asks for full screen and Ctrl+Q quits, though a shortcut is bound to F11", async () => {
        press("Escape");
        const requests = await watchFullScreenRequests();
        try {
            press("F11");
            await waitFor(() => requests.count() === 1, 5000, "the full-screen request of F11");
            // And from a text field, where the key reaches the page first too.
            press("slash");
            await waitFor(async () => (await focus())[1] === "Query", 5000, "the query field focused by /");
            press("F11");
            await waitFor(() => requests.count() === 2, 5000, "the request of F11 in the query field");
        } finally {
            requests.stop();
        }
        press("ctrl+q");
        await waitFor(() => processState(session.appPid) === "gone", 10000, "the application quit by Ctrl+Q");
    });
});
