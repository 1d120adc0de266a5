// A full tab that receives 2 000 lines a second, read as a person reads it,
// with real input (xdotool): the wheel stops following and the entry at the
// top stays; the shortcut does the same; list and table keep that entry in
// view; the shortcut again follows the newest entry within a second.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { snapshotInThemes } from "./app.mjs";
import { centreOf } from "./real-input.mjs";
import { feedFullTab, listView, requestLines, startStreamedTab, stopStreamedTab } from "./streamed-tab.mjs";
import { waitFor } from "./webdriver.mjs";

// At 2 000 lines a second the newest window of a 20 000-entry tab turns over
// in 10 s, longer than any step below holds its place, on a loaded machine too.
const LIMIT = 20000;
const RATE = 2000;
const tabId = "5d7c3b1a-2e4f-4a6b-8c9d-0e1f2a3b4c5d";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const line = requestLines("handled");

/** The list's view, and whether it is the table. */
const VIEW = listView(`table: document.querySelector(".log-table-wrapper") !== null`);

describe("the live view under 2 000 lines a second", () => {
    let session;
    let socket;
    let input;
    let stopFeed;
    let listAt;
    const view = () => session.execute(VIEW);

    /** The top entry, sampled every 500 ms for `ms`: all the same. */
    async function topStays(ms, what) {
        const first = (await view()).top;
        assert.ok(first, `an entry at the top ${what}`);
        const start = Date.now();
        while (Date.now() - start < ms) {
            await sleep(500);
            const now = await view();
            assert.equal(now.top, first, `the top entry ${what} after ${Date.now() - start} ms`);
            assert.equal(now.following, false, `auto-scroll is off ${what}`);
        }
        return first;
    }

    /** Following: the newest entry at the bottom, within a second. */
    async function follows(what) {
        const start = Date.now();
        await waitFor(async () => {
            const v = await view();
            return v.following && v.atBottom && v.ids.length > 0;
        }, 1000, `following ${what}`);
        return Date.now() - start;
    }

    before(async () => {
        ({ session, socket } = await startStreamedTab({ tabId, name: "Live", maxLogs: LIMIT }));
        await session.execute(
            "window.__size = 0; tarnwick.listen('tab-window-updated', (e) => (window.__size = e.payload.window.logs.length))",
        );
        ({ stopFeed, input, listAt } = await feedFullTab(session, socket, { limit: LIMIT, rate: RATE, line, windowSize: "window.__size" }));
        await follows("at the start");
    });

    after(() => stopStreamedTab({ stopFeed, socket, session }));

    test("a real wheel scroll up stops following, and the top entry stays for 3 s", async () => {
        input.wheel(...listAt, -3);
        await sleep(300);
        assert.equal((await view()).following, false, "auto-scroll is off after the wheel");
        await topStays(3000, "after the wheel");
    });

    test("the screenshots of the paused view under traffic, light and dark", async () => {
        await snapshotInThemes(session, "live-view-paused");
        assert.equal((await view()).following, false);
    });

    test("the shortcut turns auto-scroll off and the top entry stays; list and table keep it in view; the shortcut follows again", async () => {
        // Back to following with the button, then off with the shortcut.
        input.click(...(await centreOf(session, '[title^="Resume auto-scroll"]')));
        await follows("after the button");
        input.move(...listAt);
        input.key("ctrl+shift+s");
        await sleep(300);
        const anchored = await topStays(3000, "after the shortcut");
        input.click(...(await centreOf(session, '[title^="Table view"]')));
        await waitFor(async () => (await view()).table, 5000, "the table");
        await sleep(300);
        const inTable = await view();
        assert.ok(inTable.ids.includes(anchored), `the anchored entry ${anchored} is in the table's view: ${inTable.ids.slice(0, 3)}`);
        assert.equal(inTable.following, false);
        input.click(...(await centreOf(session, '[title^="List view"]')));
        await waitFor(async () => !(await view()).table, 5000, "the list");
        await sleep(300);
        const inList = await view();
        assert.ok(inList.ids.includes(anchored), `the anchored entry ${anchored} is in the list's view again: ${inList.ids.slice(0, 3)}`);
        input.move(...listAt);
        input.key("ctrl+shift+s");
        const took = await follows("after the shortcut");
        assert.ok(took <= 1000, `followed within a second (${took} ms)`);
        // Following, the table shows the newest entries at once, and so does the list again.
        input.click(...(await centreOf(session, '[title^="Table view"]')));
        await waitFor(async () => (await view()).table, 5000, "the table");
        await follows("in the table");
        input.click(...(await centreOf(session, '[title^="List view"]')));
        await waitFor(async () => !(await view()).table, 5000, "the list");
        await follows("in the list");
    });
});
