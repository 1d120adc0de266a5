// Every text a person sees reaches WCAG AA in every built-in theme the
// application offers: the new tab dialog with its warnings, the empty main
// window, the main window with entries, the tab settings and the settings,
// each section of the two dialogs; and an open dialog dims the page behind it.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { THEME_NAMES } from "../../ui/scripts/theme-contrast.mjs";
import {
    chooseOption,
    clickButton,
    clickElement,
    createTcpTab,
    dialogShown,
    findElement,
    freePort,
    scratchDirs,
    sendTcp,
    snapshotInThemes,
    startApp,
    typeInto,
    waitForText,
} from "./app.mjs";
import { contrastFailures, describeFailures } from "./contrast.mjs";
import { waitFor } from "./webdriver.mjs";

async function assertReadable(session, what) {
    const { failures, counted } = await contrastFailures(session, THEME_NAMES);
    assert.ok(counted > THEME_NAMES.length * 3, `${what}: only ${counted} texts were read`);
    assert.equal(failures.length, 0, `${what}: ${failures.length} texts below AA\n${describeFailures(failures)}`);
}

/** Clicks each section of the dialog whose section list is `nav`, and checks it. */
async function eachSection(session, navXpath, what) {
    const labels = await session.execute(
        `const nav = document.evaluate(arguments[0], document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue;
         return [...nav.querySelectorAll("button")].map((b) => b.textContent.trim()).filter(Boolean);`,
        [navXpath],
    );
    assert.ok(labels.length > 1, `${what}: sections ${JSON.stringify(labels)}`);
    for (const label of labels) {
        await clickElement(session, await findElement(session, `${navXpath}//button[normalize-space()="${label}"]`, "xpath"));
        await new Promise((r) => setTimeout(r, 300));
        await assertReadable(session, `${what}, section ${label}`);
    }
}

describe("contrast in every built-in theme", () => {
    let session;
    let port;
    before(async () => {
        session = await startApp(scratchDirs());
        port = await freePort();
    });
    after(async () => session?.stop());

    // Each reading walks the window's texts in all 35 themes; the machine may be loaded.
    const slow = { timeout: 120000 };

    test("the new tab dialog with its warnings", slow, async () => {
        await waitFor(() => dialogShown(session, "Create New Tab"), 10000, "the new tab dialog");
        await waitForText(session, "At least one source is required. Add a source above.");
        await assertReadable(session, "the new tab dialog without sources");
        await snapshotInThemes(session, "contrast-new-tab-no-source-warning");
        await clickButton(session, "Add TCP listener");
        await typeInto(session, "Port", String(port));
        await chooseOption(session, "Bind address", "public (IPv4+IPv6)");
        await waitForText(session, "Accepts connections from any network device");
        await waitFor(() => session.execute("return !!document.querySelector('[data-source-row] [title=\"Port available\"]')"), 10000, "the port check");
        await assertReadable(session, "the new tab dialog with a public listener");
        await snapshotInThemes(session, "contrast-new-tab-public-warning");
        // The dialog's own Cancel, not the source row's (titled "Cancel").
        await clickElement(session, await findElement(session, '//*[@role="dialog"]//button[normalize-space(.)="Cancel"]', "xpath"));
        await waitFor(async () => !(await dialogShown(session, "Create New Tab")), 10000, "the dialog to close");
    });

    test("the main window without tabs, and the dialog's backdrop dims it", slow, async () => {
        await assertReadable(session, "the empty main window");
        const ground = () =>
            session.execute(
                `const c = document.createElement("canvas"); c.width = c.height = 1;
                 const x = c.getContext("2d"); x.fillStyle = getComputedStyle(document.body).backgroundColor; x.fillRect(0, 0, 1, 1);
                 const backdrop = document.querySelector(".modal.modal-open");
                 if (backdrop) { x.fillStyle = getComputedStyle(backdrop).backgroundColor; x.fillRect(0, 0, 1, 1); }
                 const [r, g, b] = x.getImageData(0, 0, 1, 1).data;
                 return 0.2126 * r + 0.7152 * g + 0.0722 * b;`,
            );
        await clickButton(session, "New tab");
        await waitFor(() => dialogShown(session, "Create New Tab"), 10000, "the new tab dialog");
        for (const theme of THEME_NAMES) {
            await session.execute("document.documentElement.dataset.theme = arguments[0]", [theme]);
            await session.execute(
                "document.querySelector('.modal.modal-open').style.transition = 'none'; document.body.style.transition = 'none';",
            );
            const dimmed = await ground();
            await session.execute("document.querySelector('.modal.modal-open').classList.remove('modal-open')");
            const plain = await ground();
            await session.execute("document.querySelector('.modal').classList.add('modal-open')");
            assert.ok(dimmed <= plain * 0.62 || plain - dimmed >= 20, `${theme}: the backdrop takes ${plain} to ${dimmed}`);
        }
        await session.execute("document.documentElement.dataset.theme = 'corporate'");
    });

    test("the main window with entries, a pin and the sidebar's fields", slow, async () => {
        await createTcpTab(session, "Contrast", port);
        await new Promise((r) => setTimeout(r, 500));
        const levels = ["error", "warn", "info", "debug", "trace", "fatal"];
        await sendTcp(port, [
            ...levels.map((level, i) => JSON.stringify({ level, msg: `${level} message ${i}`, service: "api", user: `u${i % 2}` })),
            "plain text line without a level",
            "2026-01-01 10:00:00 ERROR something broke",
        ]);
        await waitFor(() => session.execute("return document.querySelectorAll('[data-log-id]').length >= 8"), 10000, "the rows");
        await clickButton(session, "Open sidebar (Ctrl+B)");
        await waitForText(session, "Parsed Fields", 15000);
        await assertReadable(session, "the main window with entries");
    });

    test("the tab settings, each section", slow, async () => {
        await clickButton(session, "Tab settings");
        await waitFor(() => session.execute("return document.querySelector('.tab-settings-content') !== null"), 10000, "the tab settings");
        await eachSection(session, "//*[@role='dialog']//nav", "the tab settings");
        await clickButton(session, "Close modal");
        await waitFor(() => session.execute("return document.querySelector('.tab-settings-content') === null"), 10000, "the tab settings to close");
    });

    test("the settings, each section", slow, async () => {
        await clickButton(session, "Open settings (Ctrl+,)");
        await waitFor(() => dialogShown(session, "Settings"), 10000, "the settings");
        await eachSection(session, "//nav[@aria-label='Settings sections']", "the settings");
        await clickButton(session, "Close modal");
    });
});
