// What the end-to-end tests share: private directories per application,
// calls into the page, lines sent to a port and screenshots for review.
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { createConnection, createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

import { Session, waitFor, WebDriverError } from "./webdriver.mjs";

export const binary = process.env.TARNWICK_BINARY;

/// Screenshots go into the build tree beside the binary, for a person to look at.
export const screenshotDir = join(dirname(binary ?? "."), "..", "e2e-screenshots");

/// Per-application data, configuration and cache directories.
export function scratchDirs() {
    const root = mkdtempSync(join(tmpdir(), "tarnwick-e2e-"));
    return {
        root,
        env: {
            XDG_DATA_HOME: join(root, "data"),
            XDG_CONFIG_HOME: join(root, "config"),
            XDG_CACHE_HOME: join(root, "cache"),
        },
        geometryFile: join(root, "config", "co.quillmere.tarnwick", ".window-state.json"),
        settingsFile: join(root, "data", "co.quillmere.tarnwick", "settings.json"),
    };
}

/// Calls a command from the current window; resolves to {ok} or {error}.
export function invoke(session, cmd, args = {}) {
    return session.executeAsync(
        `const [cmd, args, done] = arguments;
         tarnwick.invoke(cmd, args).then((ok) => done({ ok }), (error) => done({ error }));`,
        [cmd, args],
    );
}

/// Sends newline-terminated lines to a TCP port on the loopback interface.
export function sendTcp(port, lines) {
    return new Promise((resolve, reject) => {
        const socket = createConnection({ host: "127.0.0.1", port }, () => {
            socket.end(lines.map((l) => l + "\n").join(""), resolve);
        });
        socket.on("error", reject);
    });
}

/// Saves a screenshot of the current window under a name.
export async function snapshot(session, name) {
    mkdirSync(screenshotDir, { recursive: true });
    // Colour changes fade over 0.3 s; the picture shows where they end.
    await new Promise((r) => setTimeout(r, 400));
    // A window that draws without compositing (no GPU) answers the driver's
    // screenshot with its next drawing: a page at rest gets one, invisible.
    await session.execute(`setTimeout(() => {
        const root = document.documentElement.style;
        root.outline = root.outline ? "" : "1px solid transparent";
    }, 50)`);
    await session.screenshot(join(screenshotDir, `${name}.png`));
}

/// Starts the application and waits until the main page has finished its start-up.
export async function startApp(dirs, options = {}) {
    const session = await Session.start({ binary, env: dirs.env, ...options });
    await session.ready();
    await waitFor(
        () => session.execute("return document.querySelector('[data-main-ready=true]') !== null"),
        10000,
        "the main page's start-up",
    );
    return session;
}

/// Starts the application with stored tabs (the first one active, with a TCP
/// source on a free port) and sends `lines` to the first; resolves once the
/// main window shows them as rows.
export async function startAppWithTabs(dirs, names, lines) {
    const port = await freePort();
    const ids = names.map((_, i) => `${String(i + 1).repeat(8)}-1111-4111-8111-111111111111`);
    const tabs = names.map((name, i) => [
        ids[i],
        { id: ids[i], name, createdAt: "2026-01-01T00:00:00.000Z", maxLogs: 1000, sources: i === 0 ? [{ type: "tcp", enabled: true, tcp: { port } }] : [] },
    ]);
    mkdirSync(dirname(dirs.settingsFile), { recursive: true });
    writeFileSync(dirs.settingsFile, JSON.stringify({ tarnwick_tabs_state: { tabs, activeTabId: ids[0] } }));
    const session = await startApp(dirs);
    const tabId = ids[0];
    await waitFor(async () => (await invoke(session, "list_tab_sources", { tabId })).ok?.[0]?.status === "active", 10000, "the tab's source");
    await sendTcp(port, lines);
    await waitFor(() => session.execute("return document.querySelectorAll('[data-log-id]').length === arguments[0]", [lines.length]), 10000, "the rows");
    return { session, tabId, ids };
}

/// A TCP port on the loopback interface that nothing listens on just now.
export function freePort() {
    return new Promise((resolve, reject) => {
        const server = createServer();
        server.listen(0, "127.0.0.1", () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
        server.on("error", reject);
    });
}

/// The tabs as the page stored them in its settings file (`tabs` as [id, record] pairs), or null.
export async function storedTabsState(session) {
    const stored = await session.executeAsync(
        `const done = arguments[0];
         tarnwick.invoke("plugin:store|load", { path: "settings.json" })
             .then((rid) => tarnwick.invoke("plugin:store|get", { rid, key: "tarnwick_tabs_state" }))
             .then(done, () => done(null));`,
    );
    return stored?.[0] ?? null;
}

/// WebDriver's key codes for keys that are not characters.
export const KEYS = { enter: "\uE007", tab: "\uE004", up: "\uE013", down: "\uE015", escape: "\uE00C" };

/// How a script names an element the driver found.
const elementRef = (id) => ({ "element-6066-11e4-a52e-4f735466cecf": id });
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/// The first element a CSS selector (or, with `using: "xpath"`, an XPath)
/// finds in the current window, waited for; with `displayed`, the first one shown.
export function waitForElement(session, value, { using = "css selector", displayed = false, timeoutMs = 10000 } = {}) {
    return waitFor(async () => {
        for (const element of await session.command("POST", "/elements", { using, value })) {
            const id = Object.values(element)[0];
            if (!displayed || (await session.execute("return arguments[0].getClientRects().length > 0", [elementRef(id)]))) return id;
        }
        return null;
    }, timeoutMs, `${displayed ? "a shown" : "an"} element ${value}`);
}

/// The first element a CSS selector (or, with "xpath", an XPath) finds in the current window, waited for.
export function findElement(session, value, using = "css selector") {
    return waitForElement(session, value, { using });
}

/// The button whose text, blanks trimmed, is `text`.
export const findButton = (session, text) => findElement(session, `//button[normalize-space()=${JSON.stringify(text)}]`, "xpath");

// Whether an element can take a click or keys now: "ready:<its box>", or why
// not. A click lands at the element's centre, so whatever is on top there (a
// toast, a dialog's backdrop) would take it instead; a label that belongs to
// the element passes the click on.
const READINESS = `
    const [target, covering] = arguments;
    if (!target.isConnected) return "gone from the page";
    // An option is chosen through its list, which is what has to be shown and enabled; no pointer goes to it.
    const element = target.tagName === "OPTION" ? target.closest("select, datalist") ?? target : target;
    const uncovered = covering && element === target;
    const style = getComputedStyle(element);
    if (element.getClientRects().length === 0 || style.visibility === "hidden") return "not shown";
    if (target.disabled || element.disabled || element.closest("fieldset:disabled") || element.getAttribute("aria-disabled") === "true") return "disabled";
    element.scrollIntoView({ block: "nearest", inline: "nearest" });
    const box = element.getBoundingClientRect();
    const where = [box.left, box.top, box.width, box.height].map(Math.round).join(",");
    if (!uncovered) return "ready:" + where;
    const x = box.left + box.width / 2;
    const y = box.top + box.height / 2;
    if (x < 0 || y < 0 || x >= innerWidth || y >= innerHeight) return "outside the window";
    const hit = document.elementFromPoint(x, y);
    const label = hit?.closest("label");
    if (hit && (hit === element || element.contains(hit) || (label && (label.control === element || label.contains(element))))) {
        return "ready:" + where;
    }
    const name = (e) => !e ? "nothing" : e.tagName.toLowerCase() + (e.id ? "#" + e.id : "") +
        (typeof e.className === "string" && e.className.trim() ? "." + e.className.trim().split(/\\s+/).slice(0, 3).join(".") : "");
    return "covered by " + name(hit) + (hit?.parentElement ? " in " + name(hit.parentElement) : "");
`;

/// The answers after which the same action is tried again.
const RETRIED = new Set(["element click intercepted", "element not interactable"]);

/// A short description of an element for a failure's message.
async function describeElement(session, element) {
    try {
        const html = await session.command(
            "POST",
            "/execute/sync",
            { script: "return arguments[0].outerHTML", args: [elementRef(element)] },
            { timeoutMs: 5000 },
        );
        return html.length > 160 ? `${html.slice(0, 160)}...` : html;
    } catch {
        return `the element ${element}`;
    }
}

/// Runs `action` once the element is shown, enabled and (with `uncovered`)
/// not covered and no longer moving; an answer that it could not take the
/// action is retried until the deadline.
async function whenInteractable(session, element, verb, action, { uncovered, timeoutMs }) {
    const deadline = Date.now() + timeoutMs;
    let state = "not checked";
    let lastBox = null;
    for (;;) {
        try {
            state = await session.execute(READINESS, [elementRef(element), uncovered]);
        } catch (error) {
            if (error.code !== "stale element reference") throw error;
            state = "gone from the page";
        }
        if (state === "gone from the page") {
            const gone = new Error(`${await describeElement(session, element)} is gone from the page before a ${verb}`);
            gone.code = "stale element reference";
            throw gone;
        }
        if (state.startsWith("ready:")) {
            // A box that stays put between two looks: a dialog that still slides in would take the click elsewhere.
            if (!uncovered || state === lastBox) {
                try {
                    return await action();
                } catch (error) {
                    if (!(error instanceof WebDriverError && RETRIED.has(error.code))) throw error;
                    state = error.message;
                }
            }
            lastBox = state;
        } else {
            lastBox = null;
        }
        if (Date.now() >= deadline) {
            throw new Error(`${await describeElement(session, element)} could not take a ${verb} within ${timeoutMs / 1000} s: ${state}`);
        }
        await sleep(50);
    }
}

/// Waits until the element is shown, enabled and nothing covers its centre.
export function waitUntilClickable(session, element, { timeoutMs = 10000 } = {}) {
    return whenInteractable(session, element, "click", async () => {}, { uncovered: true, timeoutMs });
}

/// Types into an element as the keyboard does (line breaks as KEYS.enter), once it is shown and enabled.
export const sendKeys = (session, element, text, { timeoutMs = 10000 } = {}) =>
    whenInteractable(session, element, "key", () => session.command("POST", `/element/${element}/value`, { text }), {
        uncovered: false,
        timeoutMs,
    });

/// Clicks an element once it is shown, enabled and uncovered.
export const clickElement = (session, element, { timeoutMs = 10000 } = {}) =>
    whenInteractable(session, element, "click", () => session.command("POST", `/element/${element}/click`, {}), {
        uncovered: true,
        timeoutMs,
    });

/// Empties a text field once it is shown and enabled.
export const clearElement = (session, element, { timeoutMs = 10000 } = {}) =>
    whenInteractable(session, element, "clear", () => session.command("POST", `/element/${element}/clear`, {}), {
        uncovered: false,
        timeoutMs,
    });

/// Finds with `find` and acts on what it found; an element replaced by the
/// page before the action is found again, until the deadline.
async function actOnFound(find, act, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        const element = await find(Math.max(1000, deadline - Date.now()));
        try {
            return await act(element, Math.max(1000, deadline - Date.now()));
        } catch (error) {
            if (error.code !== "stale element reference" || Date.now() >= deadline) throw error;
        }
    }
}

/// Clicks the first element a CSS selector (or, with `using: "xpath"`, an XPath) finds, once it can take the click.
export function clickOn(session, value, { using = "css selector", timeoutMs = 10000 } = {}) {
    return actOnFound(
        (limit) => waitForElement(session, value, { using, displayed: true, timeoutMs: limit }),
        (element, limit) => clickElement(session, element, { timeoutMs: limit }),
        timeoutMs,
    );
}

/// Types into the first element a selector finds (emptied first with `clear`), once it is shown and enabled.
export function typeOn(session, value, text, { using = "css selector", clear = false, timeoutMs = 10000 } = {}) {
    return actOnFound(
        (limit) => waitForElement(session, value, { using, displayed: true, timeoutMs: limit }),
        async (element, limit) => {
            if (clear) await clearElement(session, element, { timeoutMs: limit });
            await sendKeys(session, element, text, { timeoutMs: limit });
            return element;
        },
        timeoutMs,
    );
}

/// Closes a local HTTP server: its open connections first, since close waits for them.
export function closeServer(server, timeoutMs = 5000) {
    if (!server?.listening) return Promise.resolve();
    server.closeAllConnections?.();
    return new Promise((resolve) => {
        const timer = setTimeout(() => {
            server.unref();
            resolve();
        }, timeoutMs);
        server.close(() => {
            clearTimeout(timer);
            resolve();
        });
    });
}

/// Saves the current window in a light and a dark theme: NAME-light.png and NAME-dark.png.
export async function snapshotInThemes(session, name) {
    for (const [theme, suffix] of [["corporate", "light"], ["dracula", "dark"]]) {
        await session.execute("document.documentElement.dataset.theme = arguments[0]", [theme]);
        await snapshot(session, `${name}-${suffix}`);
    }
    await session.execute("document.documentElement.dataset.theme = arguments[0]", ["corporate"]);
}

/// Opens a child window on `url` from the main window and makes it the current one.
export async function openChildWindow(session, main, label, url, { title = label, width = 1000, height = 900 } = {}) {
    await session.switchTo(main);
    const answer = await invoke(session, "open_child_window", { label, url, title, width, height });
    if (answer.error) throw new Error(`open_child_window: ${answer.error}`);
    const child = await waitFor(async () => (await session.windowHandles()).find((h) => h !== main), 10000, `the ${label} window`);
    await session.switchTo(child);
    await session.ready();
    return child;
}

/// Closes every window but the main one and makes the main one current again.
export async function closeChildWindows(session, main) {
    for (const handle of await session.windowHandles()) {
        if (handle === main) continue;
        await session.switchTo(handle);
        await invoke(session, "plugin:window|close").catch(() => {});
    }
    await waitFor(async () => (await session.windowHandles()).length === 1, 10000, "the child windows to close");
    await session.switchTo(main);
}

const xpathText = (text) =>
    text.includes('"') ? `concat("${text.split('"').join(`", '"', "`)}")` : `"${text}"`;

/// The first element the XPath finds that is shown, waited for.
export function findShown(session, xpath, what = xpath, timeoutMs = 5000) {
    return waitFor(async () => {
        for (const element of await session.command("POST", "/elements", { using: "xpath", value: xpath })) {
            const id = Object.values(element)[0];
            if (await session.command("GET", `/element/${id}/displayed`)) return id;
        }
        return null;
    }, timeoutMs, what);
}

/// Clicks the enabled button whose text, title or accessible name is `name`, once it is shown.
export async function clickButton(session, name) {
    const n = xpathText(name);
    await actOnFound(
        (limit) =>
            findShown(
                session,
                `//button[not(@disabled)][normalize-space(.)=${n} or @title=${n} or @aria-label=${n}]`,
                `the button "${name}"`,
                Math.min(limit, 5000),
            ),
        (element, limit) => clickElement(session, element, { timeoutMs: limit }),
        10000,
    );
}

/// A text field or choice by the text of its label, its placeholder or its accessible name.
export function findField(session, name) {
    const n = xpathText(name);
    const control = "*[self::input or self::textarea or self::select]";
    return findShown(
        session,
        `(//label[normalize-space((.//text()[normalize-space()])[1])=${n}]//${control}` +
            ` | //${control}[@placeholder=${n} or @aria-label=${n}]` +
            ` | //${control}[@id=//label[normalize-space(.)=${n}]/@for])`,
        `the field "${name}"`,
    );
}

/// Replaces the text of a field as a user types it.
export async function typeInto(session, name, text) {
    const id = await findField(session, name);
    await clearElement(session, id);
    if (text !== "") await sendKeys(session, id, text.replaceAll("\n", KEYS.enter));
}

/// Chooses the option of a choice whose text is `optionText`.
export async function chooseOption(session, name, optionText) {
    const id = await findField(session, name);
    await session.execute(
        `const [select, text] = arguments;
         const option = [...select.options].find((o) => o.textContent.trim() === text);
         if (!option) throw new Error("no option " + text);
         select.value = option.value;
         select.dispatchEvent(new Event("change", { bubbles: true }));`,
        [{ "element-6066-11e4-a52e-4f735466cecf": id }, optionText],
    );
}

/// Waits until the window shows the text somewhere.
export function waitForText(session, text, timeoutMs = 5000) {
    return waitFor(
        () => session.execute("return document.body.innerText.includes(arguments[0])", [text]),
        timeoutMs,
        `the text "${text}"`,
    );
}

export const pageText = (session) => session.execute("return document.body.innerText");

/// Whether a dialog with this accessible name is open.
export const dialogShown = (session, label) =>
    session.execute("return [...document.querySelectorAll('[role=dialog]')].some((d) => d.getAttribute('aria-label') === arguments[0])", [label]);

/// Whether a shown dialog holds this text.
export const dialogWithText = (session, text) =>
    session.execute(
        "return [...document.querySelectorAll('dialog[open], [role=dialog]')].some((d) => d.getClientRects().length > 0 && d.textContent.includes(arguments[0]))",
        [text],
    );

/// Makes a tab with one TCP listener on `port` through the new tab dialog, as a user does; opens the
/// dialog unless it is open already (a window without tabs opens it by itself).
export async function createTcpTab(session, name, port) {
    if (!(await dialogShown(session, "Create New Tab"))) await clickButton(session, "New tab");
    await waitFor(() => dialogShown(session, "Create New Tab"), 10000, "the new tab dialog");
    await typeInto(session, "New Tab", name);
    await clickButton(session, "Add TCP listener");
    await typeInto(session, "Port", String(port));
    await waitFor(
        () => session.execute("return !!document.querySelector('[data-source-row] [title=\"Port available\"]')"),
        10000,
        "the port check",
    );
    await clickButton(session, "Confirm changes");
    await clickButton(session, "Create Tab");
    await waitFor(async () => !(await dialogShown(session, "Create New Tab")), 10000, `the tab ${name}`);
}
