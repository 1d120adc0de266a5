// The window survives the end of its web process: the process is killed as a
// crash would end it, the shell notices and logs it, and the page comes back
// with the same tabs, their entries and their sources, nothing doubled, and
// goes on showing new lines.
//
// The driver ends its session when the page it drives crashes, so the
// application runs on its own with its remote inspector open, and each
// session attaches to it: a new one after every crash.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { createConnection } from "node:net";
import { after, before, describe, test } from "node:test";

import { binary, createTcpTab, freePort, invoke, scratchDirs, sendTcp, snapshot, waitForText } from "./app.mjs";
import { liveSessions, Session, waitFor } from "./webdriver.mjs";

/** The application started by hand, and a driver that attaches sessions to it. */
async function startAttachable(dirs) {
    const inspector = await freePort();
    const output = [];
    const app = spawn(binary, ["--automation"], {
        env: { ...process.env, ...dirs.env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
        stdio: ["ignore", "pipe", "pipe"],
    });
    for (const stream of [app.stdout, app.stderr]) {
        let rest = "";
        stream.on("data", (chunk) => {
            const lines = (rest + chunk).split("\n");
            rest = lines.pop();
            output.push(...lines);
            if (process.env.TARNWICK_E2E_VERBOSE) for (const line of lines) process.stderr.write(line + "\n");
        });
    }
    // The driver connects once, when it starts: the inspector must be listening by then.
    await waitFor(
        () =>
            new Promise((resolve) => {
                const socket = createConnection({ host: "127.0.0.1", port: inspector }, () => {
                    socket.destroy();
                    resolve(true);
                });
                socket.on("error", () => resolve(false));
            }),
        15000,
        "the application's inspector",
    );
    const port = await freePort();
    // Its own process group, as the harness's drivers: stopping the session ends it whole.
    const driver = spawn("WebKitWebDriver", [`--port=${port}`, `--target=127.0.0.1:${inspector}`], {
        stdio: ["ignore", "ignore", "ignore"],
        detached: true,
    });
    const base = `http://127.0.0.1:${port}`;
    await waitFor(async () => (await fetch(`${base}/status`)).ok, 10000, "the driver");
    // A page that crashed ends its session; the next one attaches to the page loaded again.
    const attach = async (crashed) => {
        if (crashed) liveSessions.delete(crashed);
        const session = await waitFor(
            async () => {
                // The driver drops the session of a crashed page when it is next used.
                await crashed?.execute("return 1").catch(() => {});
                const response = await fetch(`${base}/session`, {
                    method: "POST",
                    headers: { "content-type": "application/json" },
                    body: JSON.stringify({ capabilities: { alwaysMatch: { "webkitgtk:browserOptions": {} } } }),
                });
                const body = await response.json();
                if (!response.ok) return null;
                const session = new Session(driver, base, body.value.sessionId, output, binary);
                session.appPid = app.pid;
                return session;
            },
            30000,
            "a session on the application",
        );
        await waitFor(
            () => session.execute("return document.querySelector('[data-main-ready=true]') !== null"),
            30000,
            "the page's start-up",
        );
        return session;
    };
    return { app, output, attach };
}

/** Process ids whose parent is `pid`, with their command names. */
function children(pid) {
    const out = [];
    for (const entry of readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
            // "pid (comm) state ppid ..."; comm may hold blanks.
            const close = stat.lastIndexOf(")");
            const comm = stat.slice(stat.indexOf("(") + 1, close);
            const ppid = Number(stat.slice(close + 2).split(" ")[1]);
            if (ppid === pid) out.push({ pid: Number(entry), comm });
        } catch {
            // gone meanwhile
        }
    }
    return out;
}

/** Whether the process is gone or only waits to be reaped. */
function ended(pid) {
    try {
        return readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].startsWith("Z");
    } catch {
        return true;
    }
}

/** The web process of the application. */
function webProcessOf(app) {
    const web = children(app.pid).filter((p) => p.comm.startsWith("WebKitWebProces"));
    assert.equal(web.length, 1, `one web process: ${JSON.stringify(web)}`);
    return web[0].pid;
}

const tabs = (session) =>
    session.execute("return [...document.querySelectorAll('[role=tab]')].map((t) => t.title)");
const rows = (session) => session.execute("return document.querySelectorAll('[data-log-id]').length");
const logCount = async (session) => {
    const text = await session.execute("return document.querySelector('.status-bar')?.innerText ?? ''");
    const m = /Logs:\s*([\d,]+)\s*\/\s*([\d,]+)/.exec(text);
    return m ? Number(m[2].replaceAll(",", "")) : -1;
};

/** What the backend holds for the window's tabs: ids, names, counts and each source's subscribers. */
async function backendTabs(session) {
    const answer = await invoke(session, "get_all_tab_sources");
    assert.ok(answer.ok, JSON.stringify(answer.error));
    return answer.ok
        .map((t) => ({
            id: t.id,
            name: t.name,
            sources: (t.sources ?? []).map((s) => `${s.id}:${s.subscriber_count}`),
        }))
        .sort((a, b) => a.name.localeCompare(b.name));
}

describe("the end of the web process", () => {
    let running;
    let session;
    const ports = [];
    before(async () => {
        running = await startAttachable(scratchDirs());
        session = await running.attach();
        ports.push(await freePort(), await freePort());
    });
    // Ends the session, the application (by its pid) and the driver's process group.
    after(() => session?.stop());

    test("a crashed web process is noticed and the page comes back as it was", { timeout: 150000 }, async () => {
        await createTcpTab(session, "First", ports[0]);
        await createTcpTab(session, "Second", ports[1]);
        await sendTcp(ports[0], Array.from({ length: 40 }, (_, i) => JSON.stringify({ level: "info", msg: `first ${i}` })));
        await sendTcp(ports[1], Array.from({ length: 25 }, (_, i) => JSON.stringify({ level: "warn", msg: `second ${i}` })));
        await waitFor(async () => (await logCount(session)) === 25, 10000, "25 logs in the second tab");
        const before = { tabs: await tabs(session), backend: await backendTabs(session), count: await logCount(session) };
        assert.deepEqual(before.tabs, ["First", "Second"]);
        assert.deepEqual(
            before.backend.map((t) => [t.name, t.sources.length, t.sources[0]?.endsWith(":1")]),
            [["First", 1, true], ["Second", 1, true]],
            JSON.stringify(before.backend),
        );

        // A SIGSEGV sent from outside is not a fault: JavaScriptCore's own handler
        // finds nothing to do and the process goes on. SIGABRT ends it as a failed
        // assertion in a driver does; SIGKILL as the system does.
        for (const signal of ["SIGKILL", "SIGABRT"]) {
            const web = webProcessOf(running.app);
            process.kill(web, signal);
            await waitFor(() => ended(web), 10000, "the process to end");
            session = await running.attach(session);
            await waitFor(async () => (await logCount(session)) === before.count, 15000, `the entries after ${signal}`);
            assert.deepEqual(await tabs(session), before.tabs, `the tabs after ${signal}`);
            assert.ok((await rows(session)) > 0, "rows are shown");
            assert.deepEqual(await backendTabs(session), before.backend, `nothing doubled in the backend after ${signal}`);
            assert.ok(
                running.output.some((line) => /The web process of window main crashed; loading its page again/.test(line)),
                "the shell logged the end of the process",
            );
        }

        await snapshot(session, "web-process-page-back");
        // The new page follows the tab's new lines.
        await sendTcp(ports[1], ["after the crash"]);
        await waitForText(session, "after the crash", 10000);
        assert.equal(await logCount(session), before.count + 1);
    });
});
