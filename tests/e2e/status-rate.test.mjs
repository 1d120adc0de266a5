// The status bar's log rate of a full tab: its count stays at the limit while
// lines keep coming, and the rate still says how many arrive each second.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { snapshotInThemes } from "./app.mjs";
import { startStreamedTab, stopStreamedTab, streamLines } from "./streamed-tab.mjs";
import { waitFor } from "./webdriver.mjs";

const LIMIT = 10000;
const RATE = 2000;
const tabId = "3c2b1a09-8f7e-4d6c-9b5a-4e3d2c1b0a9f";

describe("the log rate of a full tab", () => {
    let session;
    let socket;
    let stopFeed;
    before(async () => {
        ({ session, socket } = await startStreamedTab({ tabId, name: "Full", maxLogs: LIMIT }));
        let n = 0;
        stopFeed = streamLines(socket, RATE, () => JSON.stringify({ level: "info", msg: `line ${++n}` }));
    });
    after(() => stopStreamedTab({ stopFeed, socket, session }));

    test("while the count stays at its limit the rate is the lines arriving, not 0", async () => {
        const statusText = () => session.execute("return document.body.innerText");
        await waitFor(async () => (await statusText()).includes(`Logs: ${LIMIT} / ${LIMIT}`), 15000, "the full tab");
        await session.execute(`[...document.querySelectorAll("button")].find((b) => b.title.startsWith("Log statistics"))?.click()`);
        // The rate is the mean of five seconds: once the tab has been full longer than that, the
        // entry count stays put, and each read still has to say that lines arrive.
        await new Promise((r) => setTimeout(r, 7000));
        const rates = [];
        for (let i = 0; i < 4; i++) {
            const text = await statusText();
            assert.ok(text.includes(`${LIMIT} / ${LIMIT}`), "the tab stays full");
            rates.push(Number(/Rate\s*(\d+) logs\/s/.exec(text)?.[1] ?? -1));
            await new Promise((r) => setTimeout(r, 1000));
        }
        assert.ok(
            rates.every((rate) => rate >= RATE / 4 && rate <= RATE * 2),
            `rates ${rates.join(", ")} while ${RATE} lines a second arrive`,
        );
        await snapshotInThemes(session, "full-tab-rate");
    });
});
