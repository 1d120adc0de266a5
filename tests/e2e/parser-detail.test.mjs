// The parser detail dialog of the main window is one dialog, reached from an
// entry's detail and from the entry's context menu alike, and shows the
// entry's raw line and parsed fields.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { clickButton, clickOn, scratchDirs, snapshotInThemes, startAppWithTabs } from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const LINE = '{"msg":"payment accepted","level":"info","order":4711}';

describe("the parser detail dialog", () => {
    let session;
    before(async () => {
        ({ session } = await startAppWithTabs(scratchDirs(), ["Payments"], [LINE]));
    });
    after(async () => session?.stop());

    const dialog = () =>
        session.execute("return document.querySelector('[role=dialog][aria-label=\"Parser & Raw Log Info\"]')?.innerText ?? null");
    const closed = () => waitFor(async () => (await dialog()) === null, 5000, "the dialog to close");

    test("opens from an entry's detail with the raw line and the parsed fields", async () => {
        await clickOn(session, "[data-log-id] .log-row-header");
        await clickButton(session, "Parser & Raw Log Info");
        const text = await waitFor(dialog, 5000, "the parser detail dialog");
        assert.ok(text.includes("payment accepted"), text);
        assert.ok(text.includes("4711"), text);
        await snapshotInThemes(session, "parser-detail-from-entry");
        await clickOn(session, "[role=dialog] [aria-label='Close modal']");
        await closed();
    });

    test("opens from the entry's context menu as the same dialog", async () => {
        await session.execute(
            "document.querySelector('[data-log-id]').dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 200, clientY: 150 }))",
        );
        await clickButton(session, "Parser Detail");
        const text = await waitFor(dialog, 5000, "the parser detail dialog");
        assert.ok(text.includes("payment accepted"), text);
        assert.equal(await session.execute("return document.querySelectorAll('[role=dialog][aria-label=\"Parser & Raw Log Info\"]').length"), 1);
        await clickOn(session, "[role=dialog] [aria-label='Close modal']");
        await closed();
    });
});
