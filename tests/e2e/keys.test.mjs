// Real key presses (XTEST through xdotool) in the real window: the menu's
// shortcuts act once, through the menu, and the editing keys reach the page
// and the web view, so that the page can give them a meaning of its own.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { scratchDirs, startApp } from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

function press(...keys) {
    for (const key of keys) execFileSync("xdotool", ["key", "--delay", "50", key]);
}

describe("keys in the real window", () => {
    let session;
    before(async () => {
        session = await startApp(scratchDirs());
        const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Tarnwick$"]).toString().trim().split("\n")[0];
        execFileSync("xdotool", ["windowfocus", "--sync", window]);
        await session.executeAsync(`const done = arguments[0];
            window.__keys = []; window.__menu = [];
            document.addEventListener("keydown", (e) => e.key !== "Control" && window.__keys.push((e.ctrlKey ? "C-" : "") + e.key), true);
            tarnwick.listen("menu-clear-logs", () => window.__menu.push("menu-clear-logs")).then(() => done());`);
    });
    after(async () => session?.stop());

    test("a menu shortcut acts once, through the menu, and the page does not see the key", async () => {
        press("ctrl+k");
        await waitFor(() => session.execute("return window.__menu.length === 1"), 5000, "the menu event");
        await new Promise((r) => setTimeout(r, 300));
        assert.deepEqual(await session.execute("return [window.__menu, window.__keys]"), [["menu-clear-logs"], []]);
    });

    test("Ctrl+C reaches the page, and copy and paste still work in a text field", async () => {
        await session.execute(`window.__keys = [];
            const t = document.createElement("textarea"); t.id = "probe"; t.value = "hello";
            document.body.append(t); t.focus(); t.select();`);
        press("ctrl+c", "End", "ctrl+v");
        await waitFor(() => session.execute("return document.getElementById('probe').value === 'hellohello'"), 5000, "the paste");
        assert.deepEqual(await session.execute("return window.__keys"), ["C-c", "End", "C-v"]);
        await session.execute("document.getElementById('probe').remove()");
    });
});
