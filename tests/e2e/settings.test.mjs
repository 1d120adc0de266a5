// The settings dialog in the real application, opened by the menu's shortcut
// or its event: a general setting survives a restart, the MCP server started
// from the dialog answers its test client and curl, an API key goes to the
// key ring and into no file, a theme chosen colours the page, settings
// profiles are switched, and every section is looked at in a light and a
// dark theme.
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import {
    clearElement,
    clickElement,
    clickOn,
    findButton,
    findElement,
    freePort,
    invoke,
    KEYS,
    pageText,
    scratchDirs,
    sendKeys,
    snapshot,
    snapshotInThemes,
    startApp,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const run = promisify(execFile);
const shows = (session, text, what = text) =>
    waitFor(async () => (await pageText(session)).includes(text), 10000, `"${what}" on the page`);

/** Opens the dialog as the application menu's Settings item does. */
async function openSettings(session) {
    await session.executeAsync("const done = arguments[0]; tarnwick.emit('menu-settings', null).then(done, done);");
    await waitFor(() => session.execute("return document.querySelector('[role=dialog][aria-label=Settings]') !== null"), 10000, "the settings dialog");
}

/** A window without tabs offers a new one at once; these steps decline it and go to the settings. */
async function declineNewTab(session) {
    await waitFor(() => session.execute("return document.querySelector('[role=dialog][aria-label=\"Create New Tab\"]') !== null"), 10000, "the new tab dialog");
    await clickElement(session, await findElement(session, '//*[@role="dialog"][@aria-label="Create New Tab"]//button[normalize-space()="Cancel"]', "xpath"));
}

/** Escape closes the dialog, as a user does: a toast may lie over its close button. */
/** Opens the dialog with the menu's shortcut, a real key press in the focused window. */
async function openSettingsByShortcut(session) {
    const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Tarnwick$"]).toString().trim().split("\n")[0];
    execFileSync("xdotool", ["windowfocus", "--sync", window]);
    execFileSync("xdotool", ["key", "--delay", "50", "ctrl+comma"]);
    await waitFor(() => session.execute("return document.querySelector('[role=dialog][aria-label=Settings]') !== null"), 10000, "the settings dialog");
}

async function closeSettings(session) {
    await pressKey(session, KEYS.escape);
    await waitFor(() => session.execute("return document.querySelector('[role=dialog][aria-label=Settings]') === null"), 10000, "the dialog to close");
}

const pressKey = (session, key) =>
    session.command("POST", "/actions", {
        actions: [{ type: "key", id: "k", actions: [{ type: "keyDown", value: key }, { type: "keyUp", value: key }] }],
    });

async function chooseSection(session, label) {
    await clickElement(session, await findElement(session, `//nav[@aria-label="Settings sections"]//button[normalize-space()="${label}"]`, "xpath"));
}

/** The input whose label begins with `text`. */
const inputLabelled = (session, text) =>
    findElement(session, `//input[@id=//label[starts-with(normalize-space(.), "${text}")]/@for]`, "xpath");
/** The switch inside the label that reads `text`. */
const toggleLabelled = (session, text) => findElement(session, `//label[.//span[normalize-space()="${text}"]]//input`, "xpath");

async function retype(session, element, text) {
    await clearElement(session, element);
    await sendKeys(session, element, text + KEYS.tab);
}

const logFontSize = (session) => session.execute("return getComputedStyle(document.documentElement).getPropertyValue('--log-font-size').trim()");
const pageTheme = (session) =>
    session.execute("return [document.documentElement.dataset.theme, getComputedStyle(document.documentElement).colorScheme]");
const themeTile = (session, name) => findElement(session, `//button[@role="radio"][normalize-space()="${name}"]`, "xpath");

/** The status bar's MCP button, found by the title that tells the server's state. */
const mcpIndicator = (session, title) => findElement(session, `//footer//button[@title="${title}"]`, "xpath");
const mcpPopupText = (session) => session.execute("return document.querySelector('[role=dialog][aria-label=\"MCP Server\"]')?.innerText ?? ''");

const checked = (session, element) => session.command("GET", `/element/${element}/property/checked`);
const valueOf = (session, element) => session.command("GET", `/element/${element}/property/value`);

/** Every regular file under a folder, with its text. */
function filesUnder(root) {
    const out = [];
    const walk = (dir) => {
        for (const entry of readdirSync(dir, { withFileTypes: true })) {
            const path = join(dir, entry.name);
            if (entry.isDirectory()) walk(path);
            else if (entry.isFile() && statSync(path).size < 64 << 20) out.push([path, readFileSync(path)]);
        }
    };
    try {
        walk(root);
    } catch (error) {
        if (error.code !== "ENOENT") throw error;
    }
    return out;
}

describe("general settings", () => {
    test("a changed sync frequency and window-size choice survive a restart", async () => {
        const dirs = scratchDirs();
        let session = await startApp(dirs);
        try {
            await openSettingsByShortcut(session);
            await shows(session, "General Settings");
            await retype(session, await inputLabelled(session, "Sync Frequency"), "300");
            await clickElement(session, await toggleLabelled(session, "Save window size and position"));
            await shows(session, "Saved");
            const stored = await waitFor(() => {
                const file = JSON.parse(readFileSync(dirs.settingsFile, "utf8"));
                return file["app.settings.v1"]?.syncFrequency === 300 && file["app.settings.v1"].saveWindowSize === false && file;
            }, 10000, "the settings file");
            assert.equal(stored.uiState.saveWindowSize, false);
        } finally {
            await session.stop();
        }

        session = await startApp(dirs);
        try {
            await openSettings(session);
            await shows(session, "General Settings");
            assert.equal(await valueOf(session, await inputLabelled(session, "Sync Frequency")), "300");
            assert.equal(await checked(session, await toggleLabelled(session, "Save window size and position")), false);
            assert.deepEqual(session.consoleErrors(), []);
        } finally {
            await session.stop();
        }
    });
});

describe("the settings dialog", () => {
    let session;
    let dirs;
    let answer;
    before(async () => {
        dirs = scratchDirs();
        // The native file dialogs answer with the path written here.
        answer = join(dirs.root, "dialog-answer");
        writeFileSync(answer, "");
        session = await startApp(dirs, { env: { ...dirs.env, TARNWICK_AUTOMATION_DIALOG_ANSWER: answer } });
        await declineNewTab(session);
    });
    after(async () => session?.stop());

    test("the MCP server started from the dialog answers the test client and curl", async () => {
        const port = await freePort();
        await openSettings(session);
        await chooseSection(session, "MCP");
        await shows(session, "Model Context Protocol (MCP)");
        await clickElement(session, await toggleLabelled(session, "Enable MCP Server"));
        await retype(session, await inputLabelled(session, "Port"), String(port));
        await clickElement(session, await findButton(session, "Start Server"));
        await shows(session, `MCP Server Running on port ${port}`);
        await shows(session, `http://127.0.0.1:${port}/sse`);
        await snapshotInThemes(session, "settings-mcp-running");

        // The status bar tells the same, and its popup leads back to these settings.
        await closeSettings(session);
        await clickElement(session, await mcpIndicator(session, `MCP Server running on port ${port}`));
        await waitFor(async () => /Status\s*●\s*Running/.test(await mcpPopupText(session)), 10000, "the popup's running state");
        assert.match(await mcpPopupText(session), new RegExp(`Port\\s*127\\.0\\.0\\.1:${port}\\s*Clients\\s*0 connected`));
        await snapshotInThemes(session, "status-bar-mcp-running");
        await clickElement(session, await findElement(session, "button[aria-label='Open MCP settings']"));
        await shows(session, "Model Context Protocol (MCP)");

        await clickElement(session, await findElement(session, '//button[@role="tab"][normalize-space()="MCP Client"]', "xpath"));
        await clickElement(session, await findButton(session, "Connect"));
        await shows(session, "Server Information");
        await shows(session, "Available Tools");
        await clickElement(session, await findElement(session, '//button[@aria-label="Test get_tabs"]', "xpath"));
        await shows(session, "Test Tool: get_tabs");
        await clickElement(session, await findButton(session, "Execute Tool"));
        await shows(session, "Result");
        const result = await session.execute("return document.querySelector('.tool-result')?.textContent");
        const called = JSON.parse(result);
        assert.notEqual(called.isError, true, result);
        assert.ok(Array.isArray(JSON.parse(called.content[0].text).tabs ?? JSON.parse(called.content[0].text)), result);
        await snapshotInThemes(session, "settings-mcp-test-tool");
        await clickElement(session, await findButton(session, "Clear Result"));
        await clickOn(session, '[role=dialog][aria-label="Test Tool: get_tabs"] button[aria-label="Close modal"]');
        await snapshotInThemes(session, "settings-mcp-client");

        const { stdout: rest } = await run("curl", ["-sS", "--max-time", "10", `http://127.0.0.1:${port}/api/tabs`]);
        assert.ok(Array.isArray(JSON.parse(rest).tabs), rest);
        const call = JSON.stringify({ jsonrpc: "2.0", id: 7, method: "tools/call", params: { name: "get_tabs", arguments: {} } });
        const { stdout: rpc } = await run("curl", ["-sS", "--max-time", "10", "-H", "Content-Type: application/json", "-d", call, `http://127.0.0.1:${port}/`]);
        const answer = JSON.parse(rpc);
        assert.equal(answer.id, 7);
        assert.notEqual(answer.result.isError, true, rpc);
        assert.equal(answer.result.content[0].type, "text");

        await clickElement(session, await findElement(session, '//button[@role="tab"][normalize-space()="MCP Server"]', "xpath"));
        await clickElement(session, await findButton(session, "Stop Server"));
        await shows(session, "MCP Server Stopped");
        await assert.rejects(run("curl", ["-sS", "--max-time", "5", `http://127.0.0.1:${port}/api/tabs`]));
        await closeSettings(session);
        await clickElement(session, await mcpIndicator(session, "MCP Server not running"));
        await waitFor(async () => /Status\s*●\s*Stopped/.test(await mcpPopupText(session)), 10000, "the popup's stopped state");
        await snapshotInThemes(session, "status-bar-mcp-stopped");
        await clickElement(session, await findElement(session, "[role=dialog][aria-label='MCP Server'] button[aria-label=Close]"));
    });

    test("an API key goes to the key ring and into no file of the data, configuration or cache folders", async () => {
        const sentinel = `sk-ant-e2e-${Date.now()}-SENTINEL`;
        await openSettings(session);
        await chooseSection(session, "LLM");
        await shows(session, "Cloud LLM Provider");
        const input = await inputLabelled(session, "API Key");
        await sendKeys(session, input, sentinel + KEYS.tab);
        await shows(session, "Valid format");
        await shows(session, "Saved");
        await snapshotInThemes(session, "settings-llm-key");

        const { stdout } = await run("secret-tool", ["lookup", "service", "co.quillmere.tarnwick", "user", "llm-api-key-anthropic"]);
        assert.equal(stdout, sentinel);
        await closeSettings(session);
        // Browser storage is written lazily; give it its chance before the files are read.
        await new Promise((r) => setTimeout(r, 1500));
        for (const root of [dirs.env.XDG_DATA_HOME, dirs.env.XDG_CONFIG_HOME, dirs.env.XDG_CACHE_HOME]) {
            for (const [path, bytes] of filesUnder(root)) assert.ok(!bytes.includes(sentinel), `the key is in ${path}`);
        }
        const logs = session.output.filter((line) => line.includes("SENTINEL"));
        assert.deepEqual(logs, []);
    });

    test("every section in a light and a dark theme", async () => {
        await openSettings(session);
        for (const [label, heading, shot] of [
            ["General", "General Settings", "settings-general"],
            ["Theme", "Appearance", "settings-theme"],
            ["Parsing", "Log Parsing", "settings-parsing"],
            ["LLM", "Cloud LLM Provider", "settings-llm"],
            ["MCP", "Model Context Protocol (MCP)", "settings-mcp"],
            ["Shortcuts", "Keyboard Shortcuts", "settings-shortcuts"],
            ["Export/Import", "Export / Import Settings", "settings-export-import"],
            ["Updates", "Current Version", "settings-updates"],
        ]) {
            await chooseSection(session, label);
            await shows(session, heading);
            await snapshotInThemes(session, shot);
        }
        // With no update source built in there is nothing to check, and nothing claims to be up to date.
        await chooseSection(session, "Updates");
        await shows(session, "Updates are not configured for this build");
        const updates = await pageText(session);
        for (const claim of ["Check for Updates", "Up to Date", "Update Available", "checked automatically"])
            assert.ok(!updates.includes(claim), `the updates panel says "${claim}"`);

        await chooseSection(session, "LLM");
        await clickElement(session, await findElement(session, '//label[.//span[normalize-space()="Custom"]]//input', "xpath"));
        await shows(session, "Custom Provider Settings");
        await snapshotInThemes(session, "settings-llm-custom");

        await chooseSection(session, "Shortcuts");
        await clickElement(session, await findElement(session, '//li[.//div[normalize-space()="Toggle Sidebar"]]//button[@title="Change shortcut"]', "xpath"));
        await shows(session, "Press keys...");
        await snapshotInThemes(session, "settings-shortcut-editing");
        await pressKey(session, KEYS.escape);
        await waitFor(async () => !(await pageText(session)).includes("Press keys..."), 5000, "editing to end");
        assert.ok(await session.execute("return document.querySelector('[role=dialog][aria-label=Settings]') !== null"), "Escape ended only the editing");

        await chooseSection(session, "Theme");
        await clickElement(session, await findButton(session, "Add Custom Theme"));
        await sendKeys(session, await findElement(session, "textarea[aria-label='Theme CSS']"), "not a theme");
        await clickElement(session, await findButton(session, "Add Theme"));
        await shows(session, "Missing theme declaration");
        await snapshotInThemes(session, "settings-theme-invalid-custom");
        await closeSettings(session);
        assert.deepEqual(session.consoleErrors(), []);
    });

    test("a settings profile exported through the dialog imports back; a file that is not one is refused", async () => {
        const profile = join(dirs.root, "profile.json");
        writeFileSync(answer, profile);
        await openSettings(session);
        await chooseSection(session, "Export/Import");
        await clickElement(session, await findButton(session, "Export Settings"));
        await shows(session, `Exported profile to ${profile}`);
        const text = readFileSync(profile, "utf8");
        assert.equal(text.split("\n")[1].startsWith('  "fontSize": '), true);
        assert.equal(Object.keys(JSON.parse(text)).length, 12);

        await clickElement(session, await findButton(session, "Import Settings"));
        await shows(session, `Imported profile from ${profile}`);

        // A second profile with a larger log font; switching between the two changes the page's font.
        const larger = join(dirs.root, "larger-font.json");
        writeFileSync(larger, JSON.stringify({ ...JSON.parse(text), fontSize: 17 }, null, 2));
        for (const [file, size] of [[larger, 17], [profile, 12]]) {
            writeFileSync(answer, file);
            await clickElement(session, await findButton(session, "Import Settings"));
            await shows(session, `Imported profile from ${file}`);
            await waitFor(async () => (await logFontSize(session)) === `${size}px`, 10000, `the log font at ${size}px`);
            await chooseSection(session, "General");
            await shows(session, `${size}px`);
            await chooseSection(session, "Export/Import");
        }
        assert.equal(JSON.parse(readFileSync(dirs.settingsFile, "utf8"))["app.settings.v1"].fontSize, 12);

        const notProfile = join(dirs.root, "not-a-profile.json");
        writeFileSync(notProfile, "this is not JSON");
        writeFileSync(answer, notProfile);
        await clickElement(session, await findButton(session, "Import Settings"));
        await shows(session, "Import failed");
        await snapshotInThemes(session, "settings-export-import-failed");
        writeFileSync(answer, "");
        await closeSettings(session);
    });

    test("a theme chosen in the dialog colours the page, in dark and in light", async () => {
        await openSettings(session);
        await chooseSection(session, "Theme");
        await shows(session, "Appearance");
        await clickElement(session, await findButton(session, "Dark"));
        await waitFor(async () => (await pageTheme(session))[0] === "dark", 10000, "the dark theme");
        await clickElement(session, await themeTile(session, "Dracula"));
        await waitFor(async () => (await pageTheme(session))[0] === "dracula", 10000, "the Dracula theme");
        assert.deepEqual(await pageTheme(session), ["dracula", "dark"]);
        await closeSettings(session);
        await snapshot(session, "page-theme-dark");

        await openSettings(session);
        await shows(session, "Appearance");
        await clickElement(session, await findButton(session, "Light"));
        await waitFor(async () => (await pageTheme(session))[0] === "corporate", 10000, "the light theme");
        await clickElement(session, await themeTile(session, "Nord"));
        await waitFor(async () => (await pageTheme(session))[0] === "nord", 10000, "the Nord theme");
        assert.deepEqual(await pageTheme(session), ["nord", "light"]);
        await closeSettings(session);
        await snapshot(session, "page-theme-light");

        const stored = JSON.parse(readFileSync(dirs.settingsFile, "utf8")).themeSettings;
        assert.deepEqual([stored.preference, stored.lightTheme, stored.darkTheme], ["light", "nord", "dracula"]);
        assert.deepEqual(session.consoleErrors(), []);
    });
});
