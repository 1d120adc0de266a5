// What the end-to-end tests share: private directories per application,
// calls into the page, lines sent to a port and screenshots for review.
import { mkdirSync, mkdtempSync } from "node:fs";
import { createConnection, createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

import { Session, waitFor } from "./webdriver.mjs";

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

/// The first element a CSS selector (or, with "xpath", an XPath) finds in the current window.
export async function findElement(session, value, using = "css selector") {
    return Object.values(await session.command("POST", "/element", { using, value }))[0];
}

/// The button whose text, blanks trimmed, is `text`.
export const findButton = (session, text) => findElement(session, `//button[normalize-space()=${JSON.stringify(text)}]`, "xpath");

/// Types into an element as the keyboard does (line breaks as KEYS.enter).
export const sendKeys = (session, element, text) => session.command("POST", `/element/${element}/value`, { text });

export const clickElement = (session, element) => session.command("POST", `/element/${element}/click`, {});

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
    const id = await findShown(
        session,
        `//button[not(@disabled)][normalize-space(.)=${n} or @title=${n} or @aria-label=${n}]`,
        `the button "${name}"`,
    );
    await clickElement(session, id);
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
    await session.command("POST", `/element/${id}/clear`, {});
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
