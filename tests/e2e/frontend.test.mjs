// The front end in the real window: its routes and error page, the theme
// shared by every window and kept across a restart, and the tabs that come
// back in the backend at every start.
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { after, before, describe, test } from "node:test";

import {
    freePort,
    invoke,
    pageText,
    scratchDirs,
    sendTcp,
    snapshot,
    startApp,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

/// Writes tab records into the settings file as the tabs store keeps them.
function storeTabs(session, tabs) {
    return session.executeAsync(
        `const [tabs, done] = arguments;
         (async () => {
             const rid = await tarnwick.invoke("plugin:store|load", { path: "settings.json" });
             await tarnwick.invoke("plugin:store|set", { rid, key: "tarnwick_tabs_state",
                 value: { tabs: tabs.map((t) => [t.id, t]), activeTabId: tabs[0].id } });
             await tarnwick.invoke("plugin:store|save", { rid });
         })().then(() => done(), (e) => done(String(e)));`,
        [tabs],
    );
}

const theme = (session) => session.execute("return document.documentElement.dataset.theme");
const heading = (session) => session.execute("return document.querySelector('h1')?.textContent ?? null");

describe("pages and routes", () => {
    let session;
    before(async () => {
        session = await startApp(scratchDirs());
    });
    after(async () => session?.stop());

    test("the main page starts without a console error", async () => {
        await snapshot(session, "route-main");
        assert.deepEqual(session.consoleErrors(), []);
    });

    for (const [path, shows, what] of [
        ["/pipeline-config?id=p1&tabId=t1", async (s) => (await heading(s)) === "Pipeline Configuration", "its title"],
        ["/pipeline-editor?tabId=t1", async (s) => (await heading(s)) === "Pipeline Editor", "its title"],
        ["/processor-editor?id=x", async (s) => (await pageText(s)).includes("Processor not found: x"), "the unknown id"],
    ]) {
        test(`${path} shows its page`, async () => {
            await session.command("POST", "/url", { url: `tarnwick://localhost${path}` });
            await session.ready();
            await waitFor(() => shows(session), 5000, what);
            await snapshot(session, `route-${path.slice(1).split("?")[0]}`);
        });
    }

    test("an unknown path shows the error page with 404", async () => {
        await session.command("POST", "/url", { url: "tarnwick://localhost/no-such-page" });
        await session.ready();
        await waitFor(async () => (await heading(session)) === "404", 5000, "the error page");
        assert.equal(await session.execute("return document.querySelector('p').textContent"), "Not Found");
        await snapshot(session, "route-not-found");
    });
});

describe("the theme", () => {
    let dirs;
    let session;
    before(async () => {
        dirs = scratchDirs();
        session = await startApp(dirs);
    });
    after(async () => session?.stop());

    test("a theme saved in one window is applied in every window and survives a restart", async () => {
        assert.equal(await theme(session), "corporate");
        const main = (await session.windowHandles())[0];
        await invoke(session, "open_child_window", {
            label: "pipeline-config", url: "/pipeline-config", title: "Pipeline Configuration", width: 1400, height: 900,
        });
        const child = await waitFor(async () => (await session.windowHandles()).find((h) => h !== main), 10000, "child");
        await session.switchTo(main);
        // What the theme service does on a save: write the settings, then announce the theme.
        const settings = { preference: "dark", lightTheme: "corporate", darkTheme: "dracula", customThemes: [] };
        const saved = await session.executeAsync(
            `const [settings, done] = arguments;
             (async () => {
                 const rid = await tarnwick.invoke("plugin:store|load", { path: "settings.json" });
                 await tarnwick.invoke("plugin:store|set", { rid, key: "themeSettings", value: settings });
                 await tarnwick.invoke("plugin:store|save", { rid });
                 await tarnwick.emit("theme-changed", { themeName: "dracula" });
             })().then(() => done("ok"), (e) => done(String(e)));`,
            [settings],
        );
        assert.equal(saved, "ok");
        await waitFor(async () => (await theme(session)) === "dracula", 5000, "the main window's theme");
        await snapshot(session, "theme-dracula-main");
        await session.switchTo(child);
        await waitFor(async () => (await theme(session)) === "dracula", 5000, "the child window's theme");
        await session.switchTo(main);
        await session.stop();

        session = await startApp(dirs);
        await waitFor(async () => (await theme(session)) === "dracula", 5000, "the theme after a restart");
    });
});

describe("tabs across a restart", () => {
    let dirs;
    let session;
    before(async () => {
        dirs = scratchDirs();
        session = await startApp(dirs);
    });
    after(async () => session?.stop());

    test("a stored tab with a TCP source is recreated in the backend and receives lines", async () => {
        const port = await freePort();
        const tab = {
            id: "7d0c3a52-5a8e-4d49-9f55-0e6f0e7a1c11",
            name: "Restored",
            createdAt: "2026-01-01T00:00:00.000Z",
            sources: [{ type: "tcp", enabled: true, tcp: { port } }],
            maxLogs: 10000,
            stats: { logCount: 0, memoryUsage: 0, lastActivity: "2026-01-01T00:00:00.000Z" },
        };
        await storeTabs(session, [tab]);
        await session.stop();

        session = await startApp(dirs);
        await waitFor(
            async () => (await invoke(session, "list_tab_sources", { tabId: tab.id })).ok?.[0]?.status === "active",
            10000,
            "the restored source",
        );
        await sendTcp(port, ["restored line one", "restored line two"]);
        const logs = await waitFor(async () => {
            const answer = await invoke(session, "query_logs_window", { tabId: tab.id, limit: 10 });
            return answer.ok?.logs?.length === 2 ? answer.ok.logs : null;
        }, 10000, "the lines in the tab");
        assert.deepEqual(
            logs.map((l) => l.Raw ?? l.Plain ?? l.Json?.raw),
            ["restored line one", "restored line two"],
        );
        assert.equal(await session.execute("return document.querySelector('[role=tab][aria-selected=true] .truncate')?.textContent"), "Restored");
        assert.deepEqual(session.consoleErrors(), []);
    });

    test("a stored tab whose port is now taken says so and the page carries on", async () => {
        const blocker = createServer();
        const port = await new Promise((resolve) => blocker.listen(0, "127.0.0.1", () => resolve(blocker.address().port)));
        try {
            const tab = {
                id: "1c9f6f0e-7b0a-4d55-8a51-3d2f9d3b2e77",
                name: "Busy",
                createdAt: "2026-01-01T00:00:00.000Z",
                sources: [{ type: "tcp", enabled: true, tcp: { port } }],
                maxLogs: 10000,
                stats: { logCount: 0, memoryUsage: 0, lastActivity: "2026-01-01T00:00:00.000Z" },
            };
            await storeTabs(session, [tab]);
            await session.stop();
            session = await startApp(dirs);
            const alert = await waitFor(
                () => session.execute("return document.querySelector('.toast-column [role=alert]')?.textContent ?? null"),
                10000,
                "the toast",
            );
            assert.match(alert, new RegExp(`\\[Busy\\] TCP 127\\.0\\.0\\.1:${port} did not start: TCP port ${port} is already in use`));
            await snapshot(session, "restore-port-taken");
            assert.equal(await session.execute("return document.querySelector('[role=tab][aria-selected=true] .truncate')?.textContent"), "Busy");
        } finally {
            blocker.close();
        }
    });
});
