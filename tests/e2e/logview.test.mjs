// The live log view in the real window: a tab with a TCP source receives
// lines and shows them as rows, a JSON row opens into its tree, the list and
// the table switch without losing the selection, a marker stands between
// entries, and the tab's view settings come back after a restart.
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { after, before, describe, test } from "node:test";
import { promisify } from "node:util";

import { clickElement, freePort, invoke, scratchDirs, sendTcp, snapshot, startApp, storedTabsState } from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const run = promisify(execFile);

/// A settings file holding one tab with a TCP source, as the tabs store writes it.
function storeTab(dirs, tab) {
    mkdirSync(dirname(dirs.settingsFile), { recursive: true });
    writeFileSync(dirs.settingsFile, JSON.stringify({ tarnwick_tabs_state: { tabs: [[tab.id, tab]], activeTabId: tab.id } }));
}

function tcpTab(id, port, extra = {}) {
    return {
        id,
        name: "Live",
        createdAt: "2026-01-01T00:00:00.000Z",
        sources: [{ type: "tcp", enabled: true, tcp: { port } }],
        maxLogs: 10000,
        stats: { logCount: 0, memoryUsage: 0, lastActivity: "2026-01-01T00:00:00.000Z" },
        ...extra,
    };
}

const rowTexts = (session) =>
    session.execute(
        "return [...document.querySelectorAll('.log-list [data-log-id], .log-list [data-marker-id]')].map((r) => r.dataset.markerId ? 'marker:' + r.textContent.trim().split('\\n')[0] : r.textContent)",
    );

async function sourceActive(session, tabId) {
    await waitFor(
        async () => (await invoke(session, "list_tab_sources", { tabId })).ok?.[0]?.status === "active",
        10000,
        "the tab's TCP source",
    );
}

const setTheme = (session, name) => session.execute("document.documentElement.setAttribute('data-theme', arguments[0])", [name]);

describe("the live log view", () => {
    let dirs;
    let session;
    let port;
    const tabId = "3f9d7a40-1b2c-4d5e-8f90-a1b2c3d4e5f6";
    before(async () => {
        dirs = scratchDirs();
        port = await freePort();
        storeTab(dirs, tcpTab(tabId, port));
        session = await startApp(dirs);
        await sourceActive(session, tabId);
    });
    after(async () => session?.stop());

    test("lines sent with logger appear as rows, in order", async () => {
        for (const text of ["first message from logger", "second message from logger", "third message from logger"])
            await run("logger", ["--tcp", "-n", "127.0.0.1", "-P", String(port), text]);
        const rows = await waitFor(async () => {
            const texts = await rowTexts(session);
            return texts.filter((t) => t.includes("message from logger")).length === 3 ? texts : null;
        }, 10000, "three rows");
        const order = ["first", "second", "third"].map((w) => rows.findIndex((t) => t.includes(`${w} message from logger`)));
        assert.deepEqual(order, [...order].sort((a, b) => a - b));
        await snapshot(session, "logview-list-light");
    });

    test("a JSON row opens into its tree, and list and table keep the selection", async () => {
        const line = { level: "error", msg: "payment failed", user: { id: 42, name: "Ann" }, tags: ["a", "b"], note: "<b>not bold</b>" };
        await sendTcp(port, [JSON.stringify(line)]);
        const header = "[data-log-id] .log-row-header";
        const [jsonRow, rowElement] = await waitFor(
            () =>
                session.execute(
                    `const rows = [...document.querySelectorAll(arguments[0])];
                     const row = rows.find((r) => r.textContent.includes("payment failed"));
                     return row ? [row.closest("[data-log-id]").dataset.logId, row] : null;`,
                    [header],
                ),
            10000,
            "the JSON row",
        );
        await clickElement(session, Object.values(rowElement)[0]);
        const tree = await waitFor(
            () =>
                session.execute(
                    "const row = document.querySelector(`[data-log-id='${arguments[0]}']`); return row?.dataset.expanded === 'true' ? row.querySelector('.json-tree')?.textContent : null",
                    [jsonRow],
                ),
            5000,
            "the tree",
        );
        for (const part of ["level:", '"error"', "user:", "tags:", '"<b>not bold</b>"']) assert.ok(tree.includes(part), `${part} in ${tree}`);
        assert.equal(await session.execute("return document.querySelector('.json-tree b')"), null, "log text is never markup");
        await snapshot(session, "logview-expanded-light");

        const selected = () =>
            session.execute(
                "const row = document.querySelector(`[data-log-id='${arguments[0]}']`); return row ? { expanded: row.dataset.expanded, focused: row.className.includes('bg-primary') } : null",
                [jsonRow],
            );
        assert.deepEqual(await selected(), { expanded: "true", focused: true });
        await session.executeAsync("const done = arguments[0]; tarnwick.emit('menu-toggle-view-mode', null).then(() => done())");
        await waitFor(() => session.execute("return document.querySelector('.table-header') !== null"), 5000, "the table");
        assert.deepEqual(await waitFor(selected, 5000, "the row in the table"), { expanded: "true", focused: true });
        const headers = await session.execute("return [...document.querySelectorAll('.table-header [role=columnheader]')].map((h) => h.textContent.trim())");
        assert.ok(headers.some((h) => h.includes("Timestamp")) && headers.some((h) => h.includes("Message")), headers.join("|"));
        await snapshot(session, "logview-table-light");
        await setTheme(session, "dark");
        await snapshot(session, "logview-table-dark");
        await session.executeAsync("const done = arguments[0]; tarnwick.emit('menu-toggle-view-mode', null).then(() => done())");
        assert.deepEqual(await waitFor(selected, 5000, "the row in the list"), { expanded: "true", focused: true });
        await snapshot(session, "logview-expanded-dark");
        await setTheme(session, "corporate");
    });

    test("a marker placed between two entries shows as a marker row between them", async () => {
        const logs = (await invoke(session, "query_logs_window", { tabId, limit: 10 })).ok.logs;
        const second = logs[1].id;
        assert.ok((await invoke(session, "add_tab_marker", { tabId, label: "Deploy 42", insertedAfterLogId: second, color: null })).ok);
        const rows = await waitFor(async () => {
            const texts = await rowTexts(session);
            return texts.some((t) => t.startsWith("marker:")) ? texts : null;
        }, 5000, "the marker row");
        const at = rows.findIndex((t) => t.startsWith("marker:"));
        assert.equal(at, 2, rows.join(" | "));
        assert.ok(rows[at].includes("Deploy 42"));
        await snapshot(session, "logview-marker-light");
        await setTheme(session, "dark");
        await snapshot(session, "logview-list-dark");
        await setTheme(session, "corporate");
        assert.deepEqual(session.consoleErrors(), []);
    });

    test("after a restart the tab comes back with its view settings", async () => {
        await session.executeAsync("const done = arguments[0]; tarnwick.emit('menu-toggle-view-mode', null).then(() => done())");
        await session.execute(
            `const field = document.querySelector("textarea[aria-label='Query']");
             field.value = 'level:"error"';
             field.dispatchEvent(new Event("input", { bubbles: true }));
             field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));`,
        );
        // The view settings are written a second after the last change.
        await waitFor(async () => {
            const stored = await storedTabsState(session);
            const record = stored?.tabs?.[0]?.[1];
            return record?.viewMode === "table" && record?.searchTerm === 'level:"error"';
        }, 10000, "the saved view settings");
        await session.stop();
        session = await startApp(dirs);
        await waitFor(() => session.execute("return document.querySelector('.log-view') !== null"), 5000, "the log view");
        assert.equal(await session.execute("return document.querySelector(\"textarea[aria-label='Query']\").value"), 'level:"error"');
        await sourceActive(session, tabId);
        await sendTcp(port, [JSON.stringify({ level: "error", msg: "after restart" }), JSON.stringify({ level: "info", msg: "hidden by the query" })]);
        await waitFor(
            () => session.execute("return document.querySelector('.table-header') !== null && document.body.textContent.includes('after restart')"),
            10000,
            "the table with the filtered row",
        );
        assert.equal(await session.execute("return document.body.textContent.includes('hidden by the query')"), false);
        assert.deepEqual(session.consoleErrors(), []);
    });
});

describe("windows delivered as differences", () => {
    let dirs;
    let session;
    let port;
    const tabId = "5b0c9e21-7d3a-4f6b-9c8e-2a1b3c4d5e6f";
    before(async () => {
        dirs = scratchDirs();
        port = await freePort();
        storeTab(dirs, tcpTab(tabId, port, { maxLogs: 60 }));
        session = await startApp(dirs);
        await sourceActive(session, tabId);
        await session.executeAsync(
            `const done = arguments[0];
             tarnwick.listen("tab-window-updated", (e) => { window.__lastWindow = e.payload; }).then(() => done());`,
        );
    });
    after(async () => session?.stop());

    test("the page's rebuilt window equals the backend's through a random sequence of adds, trims, pins, queries and clears", async () => {
        let seed = 7;
        const random = (n) => {
            seed = (seed * 1103515245 + 12345) % 2147483648;
            return seed % n;
        };
        let query = null;
        let limit = 60;
        let line = 0;
        for (let step = 0; step < 80; step++) {
            const op = random(8);
            if (op <= 2) {
                const lines = Array.from({ length: 1 + random(15) }, () => {
                    line++;
                    return random(2) ? `plain line ${line}` : JSON.stringify({ level: random(2) ? "error" : "info", n: line });
                });
                await sendTcp(port, lines);
            } else if (op === 3) {
                const logs = (await invoke(session, "query_logs_window", { tabId, limit })).ok.logs;
                if (logs.length) await invoke(session, "toggle_tab_pin", { tabId, logId: logs[random(logs.length)].id });
            } else if (op === 4) {
                limit = 10 + random(60);
                await invoke(session, "set_tab_log_limit", { tabId, limit });
            } else if (op === 5) {
                query = [null, 'level:"error"', "line"][random(3)];
                await invoke(session, "set_tab_query", { tabId, query, fieldFilters: null });
            } else if (op === 6) {
                await invoke(session, "add_tab_marker", { tabId, label: `m${step}`, color: null });
            } else {
                await invoke(session, "clear_tab_logs", { tabId, keepPinned: random(2) === 0 });
            }
            await waitFor(async () => {
                const [page, backend, pins, markers] = await Promise.all([
                    session.execute("return window.__lastWindow ?? null"),
                    invoke(session, "query_logs_window", { tabId, limit, ...(query ? { query } : {}) }),
                    invoke(session, "get_tab_pinned_ids", { tabId }),
                    invoke(session, "list_tab_markers", { tabId }),
                ]);
                if (!page) return false;
                try {
                    assert.deepEqual(page.window.logs, backend.ok.logs);
                    assert.deepEqual(new Set(page.pinnedIds), new Set(pins.ok));
                    assert.deepEqual(page.markers.map((m) => m.id).sort(), markers.ok.map((m) => m.id).sort());
                    return true;
                } catch {
                    return false;
                }
            }, 10000, `the window after step ${step}`);
        }
        assert.deepEqual(session.consoleErrors(), []);
    });
});
