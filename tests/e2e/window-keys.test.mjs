// Each window's keys act on that window: real key presses (XTEST through
// xdotool) in the pipeline configuration window never reach a tab of the main
// window, Ctrl+W there closes that window, and the main window's own keys
// still act on the main window. WebDriver's synthesised keys bypass the
// toolkit's accelerators, so only real key events show the difference.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { invoke, openChildWindow, scratchDirs, snapshotInThemes, startAppWithTabs, waitForText } from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const LINES = ["one", "two", "three", "four", "five"].map((w) => `{"msg":"${w}","level":"info"}`);

const xdotool = (...args) => execFileSync("xdotool", args).toString().trim();
/// The X window of a title, waited for: the toolkit maps it a moment after the page opens.
const xWindow = (title) =>
    waitFor(() => {
        try {
            return xdotool("search", "--onlyvisible", "--name", `^${title}$`).split("\n")[0] || null;
        } catch {
            return null;
        }
    }, 10000, `the X window "${title}"`);
function press(window, ...keys) {
    xdotool("windowfocus", "--sync", window);
    for (const key of keys) xdotool("key", "--delay", "50", key);
}
const settle = () => new Promise((r) => setTimeout(r, 500));

describe("each window's keys act on that window", () => {
    let session;
    let main;
    let tabId;

    /// The main tab's entries as the backend keeps them.
    const entries = async () => (await invoke(session, "query_logs_window", { tabId, limit: 50 })).ok?.logs.length ?? -1;
    const inMain = async (script, args = []) => {
        const current = await session.command("GET", "/window");
        await session.switchTo(main);
        try {
            return await session.execute(script, args);
        } finally {
            if (current !== main) await session.switchTo(current);
        }
    };
    const mainText = () => inMain("return document.body.innerText");

    before(async () => {
        ({ session, tabId } = await startAppWithTabs(scratchDirs(), ["Web", "Other"], LINES));
        main = (await session.windowHandles())[0];
        await waitFor(async () => (await entries()) === LINES.length, 10000, "the five entries");
    });
    after(async () => session?.stop());

    async function openConfig() {
        await openChildWindow(session, main, "pipeline-config", "/pipeline-config", { title: "Pipeline Configuration", width: 1200, height: 800 });
        await waitForText(session, "Select a pipeline to edit", 10000);
        return xWindow("Pipeline Configuration");
    }

    test("the pipeline configuration window has no menu bar; the main window has it", async () => {
        const child = await openConfig();
        // The web view fills a window without a menu bar.
        const gap = async (window) => {
            const height = Number(/Geometry: \d+x(\d+)/.exec(xdotool("getwindowgeometry", window))[1]);
            return height - (await session.execute("return window.innerHeight"));
        };
        assert.equal(await gap(child), 0);
        await snapshotInThemes(session, "pipeline-config-without-menu");
        await session.switchTo(main);
        assert.ok((await gap(await xWindow("Tarnwick"))) > 10, "the main window shows its menu bar");
    });

    test("Ctrl+K, Ctrl+F and Escape typed in a field of the child window leave the main window's tab alone", async () => {
        const child = await openConfig();
        await session.execute("const f = document.querySelector('input[aria-label^=Search]'); f.focus(); f.value = 'abc';");
        press(child, "ctrl+k", "ctrl+f", "Escape");
        await settle();
        assert.equal(await entries(), LINES.length);
        assert.equal(await inMain("return document.querySelectorAll('[data-log-id]').length"), LINES.length);
        assert.ok(!(await mainText()).includes("Tab logs cleared"));
        // The child window is still there and its field kept its text.
        assert.equal(await session.execute("return document.activeElement?.value ?? null"), "abc");
        assert.equal((await session.windowHandles()).length, 2);
    });

    test("Ctrl+W in the child window closes that window and asks nothing in the main window", async () => {
        const child = await openConfig();
        press(child, "ctrl+w");
        await waitFor(async () => (await session.windowHandles()).length === 1, 10000, "the child window to close");
        await session.switchTo(main);
        await settle();
        assert.ok(!(await mainText()).includes("Close this tab?"));
        assert.equal(await session.execute("return document.querySelectorAll('[role=tab]').length"), 2);
        assert.equal(await entries(), LINES.length);
    });

    test("in the main window the same keys act on the main window", async () => {
        await session.switchTo(main);
        const window = await xWindow("Tarnwick");
        press(window, "ctrl+w");
        await waitFor(async () => (await mainText()).includes("Close this tab? It contains 5 log entries that will be lost."), 5000, "the close question");
        press(window, "Escape");
        await waitFor(async () => !(await mainText()).includes("Close this tab?"), 5000, "the question to close");
        press(window, "ctrl+k");
        await waitFor(async () => (await entries()) === 0, 5000, "the cleared tab");
        await waitForText(session, "Tab logs cleared (kept pinned)");
    });
});
