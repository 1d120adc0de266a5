// A new user's first steps in the real window, from an empty start: a tab with
// a TCP source made in the new tab dialog, lines from logger counted in the
// status bar, a query narrowed with a suggestion, a pin found in the sidebar,
// a marker, tabs renamed, reordered, closed and restored, a UDP source switched
// on in the tab settings, a taken port refused with its message, and the same
// road by the keyboard alone.
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { createServer } from "node:net";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import {
    KEYS,
    clearElement,
    clickElement,
    clickOn,
    dialogWithText,
    findElement,
    freePort,
    invoke,
    pageText,
    scratchDirs,
    sendKeys,
    sendTcp,
    snapshot,
    snapshotInThemes,
    startApp,
    storedTabsState,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const run = promisify(execFile);

/// Clicks the visible button (or menu item, or tab) whose text, title or accessible name is `name`.
async function click(session, name, within = "body") {
    const hit = await waitFor(
        () =>
            session.execute(
                `const [name, within] = arguments;
                 const root = document.querySelector(within) ?? document.body;
                 const candidates = [...root.querySelectorAll("button, [role=menuitem], [role=tab], a, li")];
                 return candidates.find((e) => e.getClientRects().length > 0 && !e.disabled &&
                     [e.textContent.trim(), e.title, e.getAttribute("aria-label")].includes(name)) ?? null;`,
                [name, within],
            ),
        10000,
        `the button "${name}"`,
    );
    await clickElement(session, Object.values(hit)[0]);
}

const tabNames = (session) => session.execute("return [...document.querySelectorAll('[role=tab]')].map((t) => t.title)");
const rowCount = (session) => session.execute("return document.querySelectorAll('.log-list [data-log-id]').length");
const statusCount = async (session) => {
    const text = await session.execute("return document.querySelector('footer, .status-bar')?.innerText ?? document.body.innerText");
    const m = /Logs:\s*([\d,]+)\s*\/\s*([\d,]+)/.exec(text);
    return m ? Number(m[2].replaceAll(",", "")) : -1;
};

/// Types into the field the selector finds, as the keyboard does.
async function type(session, selector, text, { clear = true } = {}) {
    const element = await findElement(session, selector);
    if (clear) await clearElement(session, element);
    await sendKeys(session, element, text);
    return element;
}

/// The sources the backend runs for the tab the page names `name`.
async function sourcesOf(session, name) {
    const state = await storedTabsState(session);
    const entry = (state?.tabs ?? []).find(([, tab]) => tab.name === name);
    if (!entry) return null;
    return (await invoke(session, "list_tab_sources", { tabId: entry[0] })).ok ?? null;
}

/// Real key presses through the X server, as a user's keyboard gives them.
function press(...keys) {
    for (const key of keys) execFileSync("xdotool", ["key", "--delay", "60", key]);
}
function typeKeys(text) {
    execFileSync("xdotool", ["type", "--delay", "30", text]);
}

describe("a new user's first tab", () => {
    let session;
    let port;
    before(async () => {
        session = await startApp(scratchDirs());
        port = await freePort();
    });
    after(async () => session?.stop());

    test("an empty start shows no tab and opens the new tab dialog", async () => {
        assert.deepEqual(await tabNames(session), []);
        await waitFor(() => dialogWithText(session, "Create New Tab"), 5000, "the new tab dialog");
        await snapshotInThemes(session, "main-empty");
        assert.deepEqual(session.consoleErrors(), []);
    });

    test("the new tab dialog adds a TCP source on a free port and creates the tab", async () => {
        await waitFor(() => dialogWithText(session, "Create New Tab"), 5000, "the new tab dialog");
        await type(session, "input[placeholder='New Tab']", "Web");
        // A JSON pipeline: the tab parses its JSON lines and leaves the others as they came.
        const pipeline = await session.execute(
            `const select = document.querySelector("select[aria-label='Parse Pipeline']");
             const option = [...select.options].find((o) => /json|default/i.test(o.textContent));
             if (!option) return [...select.options].map((o) => o.textContent);
             select.value = option.value;
             select.dispatchEvent(new Event("change", { bubbles: true }));
             return option.textContent;`,
        );
        assert.equal(typeof pipeline, "string", JSON.stringify(pipeline));
        await click(session, "Add TCP listener");
        await type(session, "[data-source-row] input[placeholder='Port']", String(port));
        await waitFor(() => session.execute("return !!document.querySelector('[data-source-row] [title=\"Port available\"]')"), 10000, "the port check");
        await snapshotInThemes(session, "new-tab-dialog");
        await click(session, "Confirm changes");
        await click(session, "Create Tab");
        await waitFor(async () => (await tabNames(session)).includes("Web"), 10000, "the tab Web");
        const sources = await waitFor(async () => {
            const list = await sourcesOf(session, "Web");
            return list?.[0]?.status === "active" ? list : null;
        }, 10000, "the TCP source listening");
        assert.equal(sources.length, 1);
    });

    test("lines sent with logger raise the status bar's count and rate", async () => {
        for (let i = 0; i < 5; i++) await run("logger", ["--tcp", "-n", "127.0.0.1", "-P", String(port), `logger line ${i}`]);
        await sendTcp(port, [
            ...Array.from({ length: 10 }, (_, i) => JSON.stringify({ level: "info", msg: `request ${i} served` })),
            JSON.stringify({ level: "error", msg: "payment failed", user: "alice" }),
            JSON.stringify({ level: "error", msg: "disk full", user: "bob" }),
        ]);
        await waitFor(async () => (await statusCount(session)) === 17, 10000, "17 logs in the status bar");
        await click(session, "Logs: 17 / 17");
        const rate = await waitFor(async () => {
            const m = /Rate\s*(\d+) logs\/s/.exec(await pageText(session));
            return m && Number(m[1]) > 0 ? Number(m[1]) : null;
        }, 5000, "a rate above zero in the statistics");
        assert.ok(rate <= 17);
        await snapshotInThemes(session, "main-with-logs");
        await click(session, "Logs: 17 / 17");
    });

    test("a query typed with a suggestion narrows the rows", async () => {
        // The tab's worker reports its fields once per aggregation interval (5 s).
        await click(session, "Open sidebar (Ctrl+B)");
        await waitFor(async () => (await session.execute("return document.querySelector('[aria-label=Sidebar]')?.innerText ?? ''")).includes("Parsed Fields"), 15000, "the parsed fields");
        const field = await type(session, "textarea[aria-label='Query']", "lev");
        const popupOpen = () => session.execute("return !!document.querySelector(\"textarea[aria-label='Query'][data-autocomplete-open]\")");
        await waitFor(
            () => session.execute("return [...document.querySelectorAll('.suggestion-popup [role=option]')].some((o) => o.textContent.includes('level'))"),
            5000,
            "the suggestion of the field level",
        );
        await snapshot(session, "query-suggestions-light");
        await sendKeys(session, field, KEYS.tab);
        await waitFor(async () => (await session.execute("return document.querySelector(\"textarea[aria-label='Query']\").value")).startsWith("level"), 5000, "the suggestion taken");
        await sendKeys(session, field, '="error"');
        // A list still open takes Enter for its own suggestion; Escape closes only the list.
        await new Promise((r) => setTimeout(r, 300));
        if (await popupOpen()) await sendKeys(session, field, KEYS.escape);
        assert.match(await session.execute("return document.querySelector(\"textarea[aria-label='Query']\").value"), /^level\s*="error"$/);
        await sendKeys(session, field, KEYS.enter);
        await waitFor(async () => (await rowCount(session)) === 2, 10000, "two error rows");
        const text = await pageText(session);
        assert.ok(text.includes("payment failed") && text.includes("disk full") && !text.includes("request 3 served"));
        await snapshotInThemes(session, "query-narrowed");
    });

    test("an entry pinned shows in the sidebar; a marker stands above an entry", async () => {
        await click(session, "Pin log", ".log-list");
        await waitFor(async () => (await session.execute("return document.querySelector('[aria-label=Sidebar]')?.innerText ?? ''")).includes("Pinned #1"), 5000, "the pin in the sidebar");
        await session.execute(
            "document.querySelector('.log-list [data-log-id]').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, clientX: 300, clientY: 200 }))",
        );
        await snapshot(session, "context-menu-light");
        await click(session, "Add Marker Above");
        await waitFor(() => session.execute("return document.querySelectorAll('.log-list [data-marker-id]').length === 1"), 5000, "the marker row");
        await snapshotInThemes(session, "main-sidebar-pin-marker");
    });

    test("tabs are renamed, reordered, closed and restored", async () => {
        await click(session, "New tab");
        await waitFor(() => dialogWithText(session, "Create New Tab"), 5000, "the new tab dialog");
        await type(session, "input[placeholder='New Tab']", "Second");
        await click(session, "Add TCP listener");
        await type(session, "[data-source-row] input[placeholder='Port']", String(await freePort()));
        await waitFor(() => session.execute("return !!document.querySelector('[data-source-row] [title=\"Port available\"]')"), 10000, "the port check");
        await click(session, "Confirm changes");
        await click(session, "Create Tab");
        await waitFor(async () => (await tabNames(session)).join() === "Web,Second", 10000, "two tabs");

        await session.execute("document.querySelector('[role=tab][title=Second] span').dispatchEvent(new MouseEvent('dblclick', { bubbles: true }))");
        await waitFor(() => dialogWithText(session, "Rename"), 5000, "the rename dialog");
        await type(session, "#rename-tab input, form input[type=text]", "Workers");
        await snapshot(session, "rename-tab-light");
        await click(session, "Rename");
        await waitFor(async () => (await tabNames(session)).join() === "Web,Workers", 5000, "the renamed tab");

        await dragTab(session, "Workers", "Web");
        await waitFor(async () => (await tabNames(session)).join() === "Workers,Web", 5000, "the tabs reordered");

        await clickOn(session, "[role=tab][title=Workers]");
        await click(session, "Close tab", "[role=tab][title=Workers]");
        await waitFor(() => dialogWithText(session, "Close Tab"), 5000, "the close confirmation");
        await snapshot(session, "close-tab-light");
        await clickConfirm(session, "Close Tab");
        await waitFor(async () => (await tabNames(session)).join() === "Web", 5000, "one tab left");
        await click(session, "Recently deleted tabs (1)");
        await waitFor(() => dialogWithText(session, "Recently Deleted Tabs"), 5000, "the recently deleted tabs");
        await snapshotInThemes(session, "recently-deleted-tabs");
        await click(session, "restore");
        await waitFor(async () => (await tabNames(session)).includes("Workers"), 5000, "the tab restored");
        // The restored tab keeps its sources in its record; they start at the next start or save.
        const restored = await storedTabsState(session);
        assert.equal(restored.tabs.find(([, t]) => t.name === "Workers")?.[1].sources.length, 1);
        if (await dialogWithText(session, "Recently Deleted Tabs")) await click(session, "Close");
    });

    test("the tab settings switch a UDP source on", async () => {
        await clickOn(session, "[role=tab][title=Web]");
        await click(session, "Tab settings");
        await waitFor(() => dialogWithText(session, "General Settings"), 5000, "the tab settings");
        await snapshotInThemes(session, "tab-settings-general");
        await click(session, "Sources");
        const udpPort = await freePort();
        await click(session, "Add UDP listener");
        await type(session, "[data-source-row] input[placeholder='Port']:not([disabled])", String(udpPort));
        await waitFor(() => session.execute("return !!document.querySelector('[data-source-row] [title=\"Port available\"]')"), 10000, "the port check");
        await click(session, "Confirm changes");
        const sources = await waitFor(async () => {
            const list = await sourcesOf(session, "Web");
            return list?.length === 2 && list.every((s) => s.status === "active") ? list : null;
        }, 10000, "the UDP source listening");
        assert.ok(sources.some((s) => JSON.stringify(s).includes(String(udpPort))));
        await snapshotInThemes(session, "tab-settings-sources");
        await session.command("POST", "/actions", {
            actions: [{ type: "key", id: "k", actions: [{ type: "keyDown", value: KEYS.escape }, { type: "keyUp", value: KEYS.escape }] }],
        }).catch(() => {});
        await session.execute("document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))");
        await waitFor(async () => !(await dialogWithText(session, "General Settings")), 5000, "the tab settings closed");
    });

    test("a port that is taken is refused in the dialog with its message, and no tab is made", async () => {
        const server = createServer();
        await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
        const taken = server.address().port;
        try {
            await click(session, "New tab");
            await waitFor(() => dialogWithText(session, "Create New Tab"), 5000, "the new tab dialog");
            await click(session, "Add TCP listener");
            await type(session, "[data-source-row] input[placeholder='Port']", String(taken));
            const message = await waitFor(
                () => session.execute("return document.querySelector('[data-source-row] .text-error-ink')?.title ?? null"),
                10000,
                "the port's error",
            );
            assert.match(message, /in use|taken|already/i);
            await snapshotInThemes(session, "new-tab-port-taken");
            assert.equal(await session.execute("return [...document.querySelectorAll('button')].find((b) => b.title === 'Confirm changes')?.disabled"), true);
            await click(session, "Cancel");
            assert.deepEqual((await tabNames(session)).sort(), ["Web", "Workers"]);
        } finally {
            server.close();
        }
    });

    test("the same road by the keyboard alone", async () => {
        const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Tarnwick$"]).toString().trim().split("\n")[0];
        execFileSync("xdotool", ["windowfocus", "--sync", window]);
        await session.execute("document.activeElement?.blur()");
        const before = (await tabNames(session)).length;
        press("ctrl+t");
        await waitFor(() => dialogWithText(session, "Create New Tab"), 5000, "the new tab dialog by Ctrl+T");
        press("Escape");

        await waitFor(async () => !(await dialogWithText(session, "Create New Tab")), 5000, "the dialog closed by Escape");
        press("ctrl+1");
        await waitFor(async () => (await session.execute("return document.querySelector('[role=tab][aria-selected=true]')?.title")) === (await tabNames(session))[0], 5000, "the first tab by Ctrl+1");
        press("ctrl+shift+bracketright");
        await waitFor(async () => (await session.execute("return document.querySelector('[role=tab][aria-selected=true]')?.title")) === (await tabNames(session))[1], 5000, "the next tab");
        press("ctrl+1", "slash");
        await waitFor(() => session.execute("return document.activeElement?.getAttribute('aria-label') === 'Query'"), 5000, "the query focused by /");
        press("ctrl+a", "BackSpace");
        typeKeys('level="error"');
        press("Return");
        await waitFor(async () => (await rowCount(session)) >= 1 && !(await pageText(session)).includes("request 1 served"), 5000, "the query run by Enter");
        // The first Escape closes a suggestion list if one shows; the next leaves the field.
        press("Escape");
        if (await session.execute("return document.activeElement?.getAttribute('aria-label') === 'Query'")) press("Escape");
        await waitFor(() => session.execute("return document.activeElement?.getAttribute('aria-label') !== 'Query'"), 5000, "the field left by Escape");
        press("j", "j", "Return");
        await waitFor(() => session.execute("return !!document.querySelector(\".log-list [data-log-id][data-expanded='true']\")"), 5000, "a row opened by j and Enter");
        press("question");
        await waitFor(() => dialogWithText(session, "Keyboard"), 5000, "the shortcuts help by ?");
        await snapshotInThemes(session, "keyboard-help");
        press("Escape");
        press("ctrl+b");
        press("ctrl+shift+l");
        await waitFor(() => session.execute("return document.querySelector('.table-header') !== null"), 5000, "the table by Ctrl+Shift+L");
        press("ctrl+shift+l");
        assert.equal((await tabNames(session)).length, before);
        assert.deepEqual(session.consoleErrors(), []);
    });
});

async function clickConfirm(session, text) {
    const button = await waitFor(
        () =>
            session.execute(
                "return [...document.querySelectorAll('dialog[open] button, [role=dialog] button')].filter((b) => b.getClientRects().length > 0 && b.textContent.trim() === arguments[0]).pop() ?? null",
                [text],
            ),
        5000,
        `the confirmation button ${text}`,
    );
    await clickElement(session, Object.values(button)[0]);
}

/// Drags one tab onto another with the real mouse, as svelte-dnd-action reads it.
async function dragTab(session, from, to) {
    const window = execFileSync("xdotool", ["search", "--onlyvisible", "--name", "^Tarnwick$"]).toString().trim().split("\n")[0];
    // Where the page's origin lies on the screen: one probe move, read back by the page.
    await session.execute("window.__probe = null; addEventListener('mousemove', (e) => (window.__probe ??= [e.screenX - e.clientX, e.screenY - e.clientY, e.clientX, e.clientY]), { once: true })");
    execFileSync("xdotool", ["mousemove", "--window", window, "200", "300"]);
    const probe = await waitFor(() => session.execute("return window.__probe"), 5000, "the mouse probe");
    const [, , cx, cy] = probe;
    // The page's point (x, y) is the window's point (x + dx, y + dy).
    const dx = 200 - cx;
    const dy = 300 - cy;
    const centre = (name) =>
        session.execute(
            "const r = [...document.querySelectorAll('[role=tab]')].find((t) => t.title === arguments[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2]",
            [name],
        );
    const [fx, fy] = await centre(from);
    const [tx] = await centre(to);
    const at = (x, y) => ["--window", window, String(Math.round(x + dx)), String(Math.round(y + dy))];
    execFileSync("xdotool", ["mousemove", ...at(fx, fy)]);
    execFileSync("xdotool", ["mousedown", "1"]);
    for (let i = 1; i <= 12; i++) {
        execFileSync("xdotool", ["mousemove", ...at(fx + ((tx - fx - 15) * i) / 12, fy)]);
        await new Promise((r) => setTimeout(r, 40));
    }
    await new Promise((r) => setTimeout(r, 200));
    execFileSync("xdotool", ["mouseup", "1"]);
}
