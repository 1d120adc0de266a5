// A full 10 000-entry tab that receives 2 000 lines a second, read by a
// person who scrolls up with a real wheel (xdotool): the whole tab turns over
// every 5 s, yet the entry they read stays at the top for as long as they
// read, the wheel still moves the view, and the End key takes them back to
// following the newest entries.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { feedFullTab, listView, requestLines, startStreamedTab, stopStreamedTab } from "./streamed-tab.mjs";
import { waitFor } from "./webdriver.mjs";

const LIMIT = 10000;
const RATE = 2000;
const READ_MS = 15000;
const tabId = "8e2a6c41-7b3d-4f5e-9a1c-2d3e4f5a6b7c";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const line = requestLines("served");

/** The list's view, its position and what the last window held. */
const VIEW = listView(`scrollTop: list.scrollTop, topIndex: window.__window.ids.indexOf(rows[0]?.id),
             window: { ...window.__window, ids: undefined }, rowsAdded: window.__rowsAdded`);

/** Counts the row elements put into the list from now on. */
const COUNT_ROWS = `
    window.__rowsObserver?.disconnect();
    window.__rowsAdded = 0;
    const list = document.querySelector("[data-log-list] .virtual-list");
    window.__rowsObserver = new MutationObserver((changes) => {
        for (const change of changes)
            for (const node of change.addedNodes)
                if (node.nodeType === 1 && (node.matches("[data-log-id]") || node.querySelector("[data-log-id]")))
                    window.__rowsAdded++;
    });
    window.__rowsObserver.observe(list, { childList: true, subtree: true });`;

describe("a paused view under 2 000 lines a second", () => {
    let session;
    let socket;
    let input;
    let stopFeed;
    let listAt;
    const view = () => session.execute(VIEW);

    before(async () => {
        ({ session, socket } = await startStreamedTab({ tabId, name: "Paused", maxLogs: LIMIT }));
        await session.execute(`
            window.__window = { size: 0, first: null, last: null, total: 0, ids: [] };
            tarnwick.listen('tab-window-updated', (e) => {
                const logs = e.payload.window.logs;
                window.__window = { size: logs.length, first: logs[0]?.id ?? null, last: logs.at(-1)?.id ?? null,
                                    total: e.payload.unfilteredTotal, ids: logs.map((l) => l.id) };
            })`);
        ({ stopFeed, input, listAt } = await feedFullTab(session, socket, { limit: LIMIT, rate: RATE, line, windowSize: "window.__window.size" }));
        await waitFor(async () => {
            const v = await view();
            return v.following && v.atBottom && v.ids.length > 0;
        }, 5000, "following at the start");
    });

    after(() => stopStreamedTab({ stopFeed, socket, session }));

    test("after a real wheel scroll up the entry read stays at the top for 15 s while the tab turns over three times", async () => {
        // Well above the bottom: the wheel turned down in the next test must not
        // reach the held window's end, where the view would follow again.
        input.wheel(...listAt, -10);
        await waitFor(async () => !(await view()).following, 2000, "auto-scroll off after the wheel");
        await sleep(500);
        await session.execute(COUNT_ROWS);
        const first = await view();
        assert.ok(first.top, "an entry at the top");
        assert.ok(first.scrollTop > 0, `the view stands away from the top (${first.scrollTop})`);
        const start = Date.now();
        let samples = 0;
        while (Date.now() - start < READ_MS) {
            await sleep(500);
            const now = await view();
            const at = `${Date.now() - start} ms after the wheel`;
            assert.equal(now.top, first.top, `the top entry ${at}`);
            assert.equal(now.scrollTop, first.scrollTop, `the list's position ${at}`);
            assert.equal(now.following, false, `auto-scroll is off ${at}`);
            assert.equal(now.window.first, first.window.first, `the window's first entry ${at}`);
            samples++;
        }
        const end = await view();
        // The tab kept counting what arrived: a whole turn of it at least (three at the full rate).
        assert.ok(end.window.total >= first.window.total + LIMIT,
            `the tab counts what arrived: ${first.window.total} then ${end.window.total}`);
        assert.equal(end.window.size, LIMIT, "the window still holds the tab's limit");
        console.log(`# ${samples} samples; rows put into the list while the view held still: ${end.rowsAdded}`);
        assert.ok(end.rowsAdded <= 2, `the rows of an unchanged window are not drawn again (${end.rowsAdded} added)`);
    });

    test("a real wheel scroll down moves the view to later entries, still paused", async () => {
        const before = await view();
        input.wheel(...listAt, 3);
        await waitFor(async () => (await view()).top !== before.top, 3000, "the view to move");
        await sleep(300);
        const now = await view();
        assert.ok(now.scrollTop > before.scrollTop, `further down: ${before.scrollTop} then ${now.scrollTop}`);
        assert.ok(now.topIndex > before.topIndex, `a later entry at the top: ${before.top} then ${now.top}`);
        assert.equal(now.following, false);
        await sleep(1500);
        assert.equal((await view()).top, now.top, "and it stays there");
    });

    test("End goes to the bottom and follows the newest entries again within a second", async () => {
        input.move(...listAt);
        const pressed = Date.now();
        input.key("End");
        await waitFor(async () => (await view()).atBottom, 5000, "the bottom after End");
        const atBottom = Date.now();
        await waitFor(async () => {
            const v = await view();
            return v.following && v.atBottom && v.window.total <= LIMIT + RATE;
        }, 1000, "following the newest entries after End");
        const took = Date.now() - atBottom;
        console.log(`# End: at the bottom after ${atBottom - pressed} ms, following ${took} ms later`);
        // Following, the view moves with what arrives.
        const then = await view();
        await waitFor(async () => (await view()).top !== then.top, 2000, "the view to follow new entries");
        assert.ok((await view()).atBottom);
    });
});
