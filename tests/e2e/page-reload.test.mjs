// A page loaded again while its tab receives lines: the new page starts from
// whole windows, every window it is sent builds on one it holds, and its rows
// keep arriving. The old page may still ask for events after the new load has
// started; what it asks then must not take the new page's windows.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { requestLines, startStreamedTab, stopStreamedTab, streamLines } from "./streamed-tab.mjs";
import { waitFor } from "./webdriver.mjs";

const tabId = "3b9e2c71-5a4d-4e8f-9c0b-1d2e3f4a5b6c";
const ROUNDS = 6;
const RATE = 200;

/** The rows of the log list whose text holds `text`. */
const rowsWith = (session, text) =>
    session.execute(
        `return [...document.querySelectorAll("[data-log-id]")].filter((r) => r.textContent.includes(arguments[0])).length`,
        [text],
    );

/**
 * Loads the page again. With `asking`, the old page first stops its own event
 * client (its next request never goes out), then subscribes to the tabs'
 * windows and asks for events every few milliseconds until it is gone, as an
 * old page whose client was between two requests when the load began would.
 */
function reload(session, asking) {
    return session.execute(
        `const handler = window.webkit.messageHandlers.tarnwickEvents;
         const post = handler.postMessage.bind(handler);
         if (arguments[0]) {
             handler.postMessage = () => new Promise(() => {});
             setInterval(() => {
                 post("").catch(() => {});
                 tarnwick.listen("tab-window-updated", () => {}).catch(() => {});
             }, 2);
         }
         setTimeout(() => location.reload(), arguments[0] ? 20 : 0);
         return true;`,
        [asking],
    );
}

/** Resolves once the page loaded again has finished its start-up. */
async function newPage(session, round) {
    await waitFor(
        () => session.execute("return window.__round === undefined && document.querySelector('[data-main-ready=true]') !== null"),
        15000,
        `the page loaded again (round ${round})`,
    );
    await session.execute("window.__round = arguments[0]", [round]);
}

describe("a page loaded again while its tab receives lines", () => {
    let session;
    let socket;
    let stopFeed;
    const line = requestLines("served");

    before(async () => {
        ({ session, socket } = await startStreamedTab({ tabId, name: "Reloaded", maxLogs: 1000 }));
        await session.execute("window.__round = 0");
    });
    after(async () => {
        await stopStreamedTab({ stopFeed, socket, session });
    });

    for (const asking of [false, true]) {
        test(`each page shows the lines that arrive after it loaded${asking ? ", while the old page asks for events" : ""}`, { timeout: 60000 }, async () => {
            for (let round = 1; round <= ROUNDS; round++) {
                stopFeed = streamLines(socket, RATE, line);
                await new Promise((r) => setTimeout(r, 300));
                await reload(session, asking);
                await newPage(session, round);
                await new Promise((r) => setTimeout(r, 300));
                stopFeed();
                stopFeed = undefined;
                // The tab falls quiet: the last line's row comes with the last window sent.
                const last = `last line of round ${round}${asking ? " (asking)" : ""}`;
                socket.write(JSON.stringify({ level: "info", msg: last }) + "\n");
                await waitFor(async () => (await rowsWith(session, last)) === 1, 10000, `the row of "${last}"`);
                assert.deepEqual(session.consoleErrors(), [], `no console error after round ${round}`);
            }
        });
    }

    // Last: it leaves its console error behind.
    test("a window the page never got (another request took it): though the tab falls quiet, its rows come", async () => {
        const before = session.consoleErrors().length;
        const first = "a line whose window went elsewhere";
        // The page's own requests wait in the page; others take what comes, up to the first line's window.
        await session.execute(
            `const handler = window.webkit.messageHandlers.tarnwickEvents;
             const post = handler.postMessage.bind(handler);
             const held = [];
             window.__release = () => {
                 handler.postMessage = post;
                 for (const send of held.splice(0)) send();
             };
             handler.postMessage = (message) => new Promise((resolve) => held.push(() => resolve(post(message))));
             const steal = () => post("").then((text) => (text.includes(arguments[0]) ? (window.__stolen = text) : steal()));
             steal();
             return true;`,
            [first],
        );
        socket.write(JSON.stringify({ level: "info", msg: first }) + "\n");
        await waitFor(() => session.execute("return window.__stolen !== undefined"), 10000, "the window taken elsewhere");
        await session.execute("window.__release(); return true");
        // Its next window builds on the one taken elsewhere; no other follows.
        const second = "the line after it";
        socket.write(JSON.stringify({ level: "info", msg: second }) + "\n");
        await waitFor(async () => (await rowsWith(session, first)) === 1 && (await rowsWith(session, second)) === 1, 10000, "the rows of both lines");
        assert.deepEqual(
            session.consoleErrors().slice(before).map((line) => line.replace(/^.*CONSOLE ERROR /, "")),
            [`[Events] The window of tab ${tabId} could not be rebuilt`],
        );
    });
});
