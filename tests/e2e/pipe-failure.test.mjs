// A tab piped into a file that takes nothing (/dev/full, as a full disk
// answers): its piping settings say why, and stop saying so once the tab
// pipes into a file that takes its lines.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import {
    clickButton,
    clickOn,
    dialogWithText,
    freePort,
    scratchDirs,
    sendTcp,
    snapshotInThemes,
    startApp,
    typeInto,
    waitForText,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const failureText = (session) => session.execute("return document.querySelector('[data-testid=pipe-failure]')?.innerText ?? null");

/// Moves the focus out of the field the path was typed in, which saves it.
const leaveField = (session) => session.execute("document.activeElement?.blur()");

describe("a tab whose pipe file takes nothing", () => {
    let session;
    let dirs;
    let port;
    before(async () => {
        dirs = scratchDirs();
        session = await startApp(dirs);
        port = await freePort();
    });
    after(async () => session?.stop());

    test("a tab with a TCP source is made", async () => {
        await waitFor(() => dialogWithText(session, "Create New Tab"), 5000, "the new tab dialog");
        await typeInto(session, "New Tab", "Piped");
        await clickButton(session, "Add TCP listener");
        await typeInto(session, "Port", String(port));
        await waitFor(() => session.execute("return !!document.querySelector('[data-source-row] [title=\"Port available\"]')"), 10000, "the port check");
        await clickButton(session, "Confirm changes");
        await clickButton(session, "Create Tab");
        await waitFor(() => session.execute("return !!document.querySelector('[role=tab][title=Piped]')"), 10000, "the tab Piped");
    });

    test("the piping settings say why the file takes no lines", async () => {
        // The only tab, and so the active one.
        await clickButton(session, "Tab settings");
        await waitFor(() => dialogWithText(session, "General Settings"), 5000, "the tab settings");
        await clickButton(session, "Piping");
        await clickOn(session, "//label[contains(., 'Enable Log Piping')]//input", { using: "xpath" });
        await typeInto(session, "/path/to/output.log", "/dev/full");
        await leaveField(session);
        // Lines arrive until the pipe file's buffer has to go out, and fails.
        const lines = Array.from({ length: 400 }, (_, i) => `line ${i} ${"x".repeat(200)}`);
        await waitFor(
            async () => {
                await sendTcp(port, lines);
                return failureText(session);
            },
            20000,
            "the pipe failure shown",
        );
        const text = await failureText(session);
        assert.match(text, /No space left on device/);
        assert.match(text, /writes? failed since/);
        await snapshotInThemes(session, "tab-settings-pipe-failure");
    });

    test("a file that takes the lines ends the failure", async () => {
        const file = join(dirs.root, "piped.log");
        await typeInto(session, "/path/to/output.log", file);
        await leaveField(session);
        await sendTcp(port, ["after the change"]);
        await waitFor(async () => (await failureText(session)) === null, 10000, "the failure gone");
        await waitFor(
            () => {
                try {
                    return readFileSync(file, "utf8").includes("] after the change");
                } catch {
                    return false;
                }
            },
            10000,
            "the line in the new file",
        );
        await waitForText(session, "Log Output File Path");
        assert.deepEqual(session.consoleErrors(), []);
    });
});
