// The page's own questions (confirm) are the shell's dialogs: titled with
// the window's title, never with the page's address, and answered with real
// keys. While such a question is open the page waits in confirm(), so only
// the display (xdotool) is used until it is answered.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { clickButton, openChildWindow, screenshotDir, scratchDirs, startApp, typeInto, waitForText } from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const TITLE = "Pipeline Configuration";

/** The X windows shown whose whole name is `name`. */
function windowsNamed(name) {
    try {
        return execFileSync("xdotool", ["search", "--onlyvisible", "--name", `^${name}$`]).toString().trim().split("\n").filter(Boolean);
    } catch {
        return []; // xdotool exits 1 when nothing matches
    }
}

/** Every shown window's name. */
function shownNames() {
    let ids = [];
    try {
        ids = execFileSync("xdotool", ["search", "--onlyvisible", "--name", ""]).toString().trim().split("\n").filter(Boolean);
    } catch {
        return [];
    }
    return ids.map((id) => {
        try {
            return execFileSync("xdotool", ["getwindowname", id]).toString().trim();
        } catch {
            return "";
        }
    });
}

/** The whole display (the question is a window of its own, outside the page); best effort. */
function rootScreenshot(name) {
    const grab = `import sys, gi
gi.require_version("Gdk", "3.0")
from gi.repository import Gdk
root = Gdk.get_default_root_window()
Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height()).savev(sys.argv[1], "png", [], [])`;
    try {
        mkdirSync(screenshotDir, { recursive: true });
        execFileSync("/usr/bin/python3", ["-c", grab, join(screenshotDir, `${name}.png`)], { stdio: "ignore" });
    } catch {
        // no Python with GTK here: the test itself does not depend on the picture
    }
}

/** Asks the discard question as a click on "New" does, without waiting on the page while it asks. */
async function askToDiscard(session) {
    await session.execute(
        `setTimeout(() => [...document.querySelectorAll("button")].find((b) => b.textContent.trim() === "New")?.click(), 100)`,
    );
}

/** The question's own window: the one named like the window that was not there before. */
async function questionWindow(before) {
    return waitFor(() => windowsNamed(TITLE).find((id) => !before.includes(id)), 10000, "the discard question");
}

const hasFieldValue = (session, value) =>
    session.execute("return [...document.querySelectorAll('input')].some((i) => i.value === arguments[0])", [value]);

function answerWith(window, key) {
    execFileSync("xdotool", ["windowfocus", "--sync", window]);
    execFileSync("xdotool", ["key", "--delay", "50", key]);
}

describe("the page's questions", () => {
    let session;
    let main;
    before(async () => {
        session = await startApp(scratchDirs());
        main = (await session.windowHandles())[0];
        await openChildWindow(session, main, "pipeline-config", "/pipeline-config", { title: TITLE, width: 1400, height: 900 });
        await waitForText(session, "Select a pipeline to edit", 10000);
        await clickButton(session, "New");
        await waitForText(session, "Create Pipeline");
        await typeInto(session, "Pipeline Name", "Kept Name");
    });
    after(async () => session?.stop());

    test("the discard question carries the window's title; Escape keeps the edits", async () => {
        const before = windowsNamed(TITLE);
        await askToDiscard(session);
        const question = await questionWindow(before);
        assert.deepEqual(shownNames().filter((name) => name.startsWith("JavaScript")), []);
        rootScreenshot("script-dialog-discard");
        answerWith(question, "Escape");
        await waitFor(() => !windowsNamed(TITLE).includes(question), 5000, "the question to close");
        assert.equal(await hasFieldValue(session, "Kept Name"), true);
    });

    test("Enter discards the edits and starts the new pipeline", async () => {
        const before = windowsNamed(TITLE);
        await askToDiscard(session);
        const question = await questionWindow(before);
        answerWith(question, "Return");
        await waitFor(() => !windowsNamed(TITLE).includes(question), 5000, "the question to close");
        await waitFor(
            () => hasFieldValue(session, "New Pipeline"),
            5000,
            "a new pipeline",
        );
        assert.deepEqual(session.consoleErrors(), []);
    });
});
