// Whether the web view's process lives through a full tab that receives a few
// hundred lines a second while a person scrolls, presses keys and switches
// between list and table (real input through xdotool). Runs the program
// several times and counts the runs whose web process ended. Not a test: it
// prints figures. Run it under a display and a bus, for example
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
//       node tests/e2e/webview-soak.mjs build/release/src/tarnwick [runs] [seconds]
// WEBKIT_FORCE_COMPOSITING_MODE=1 compares the compositing web view.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createConnection } from "node:net";
import { dirname, resolve } from "node:path";

process.env.TARNWICK_BINARY = resolve(process.argv[2] ?? "build/release/src/tarnwick");
const runs = Number(process.argv[3] ?? 6);
const seconds = Number(process.argv[4] ?? 60);
const { freePort, scratchDirs, startApp } = await import("./app.mjs");
const { centreOf, realInput } = await import("./real-input.mjs");
const { waitFor } = await import("./webdriver.mjs");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const LIMIT = 10000;

/** The pids of the web processes among the driver's descendants. */
function webProcesses(rootPid) {
    const parent = new Map();
    const comm = new Map();
    for (const name of readdirSync("/proc")) {
        if (!/^\d+$/.test(name)) continue;
        try {
            const stat = readFileSync(`/proc/${name}/stat`, "utf8");
            comm.set(Number(name), stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")));
            parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
        } catch {
            // Ended while read.
        }
    }
    const within = (pid) => {
        for (let p = pid; p > 1; p = parent.get(p) ?? 0) if (p === rootPid) return true;
        return false;
    };
    return [...comm].filter(([pid, c]) => c.startsWith("WebKitWebProces") && within(pid)).map(([pid]) => pid);
}

const results = [];
for (let run = 1; run <= runs; run++) {
    const dirs = scratchDirs();
    const port = await freePort();
    const tabId = "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d";
    mkdirSync(dirname(dirs.settingsFile), { recursive: true });
    writeFileSync(
        dirs.settingsFile,
        JSON.stringify({
            tarnwick_tabs_state: {
                tabs: [[tabId, { id: tabId, name: "Soak", createdAt: "2026-01-01T00:00:00.000Z", maxLogs: LIMIT,
                    sources: [{ type: "tcp", enabled: true, tcp: { port } }] }]],
                activeTabId: tabId,
            },
        }),
    );
    const session = await startApp(dirs);
    let n = 0;
    const line = () => JSON.stringify({ level: ["info", "warn", "error"][n % 3], msg: `request ${++n} handled`, path: `/a/${n % 97}` });
    let outcome = "lived";
    try {
        await waitFor(async () => {
            const s = await session.executeAsync(
                "const [id, done] = arguments; tarnwick.invoke('list_tab_sources', { tabId: id }).then((s) => done(s[0]?.status), () => done(null))",
                [tabId],
            );
            return s === "active";
        }, 10000, "the source");
        const socket = await new Promise((ok, fail) => {
            const s = createConnection({ host: "127.0.0.1", port }, () => ok(s));
            s.on("error", fail);
        });
        for (let i = 0; i < LIMIT; i += 500) socket.write(Array.from({ length: 500 }, line).join("\n") + "\n");
        const web = webProcesses(session.driver.pid);
        const input = await realInput(session);
        const list = await centreOf(session, "[data-log-list]");
        const table = await centreOf(session, '[title^="Table view"]');
        const listMode = await centreOf(session, '[title^="List view"]');
        const start = Date.now();
        // 150 to 500 lines a second, changing every 5 s.
        let rate = 150;
        let sent = 0;
        let since = Date.now();
        while (Date.now() - start < seconds * 1000) {
            const due = Math.floor(((Date.now() - since) / 1000) * rate);
            if (due > sent) {
                socket.write(Array.from({ length: due - sent }, line).join("\n") + "\n");
                sent = due;
            }
            const t = Math.floor((Date.now() - start) / 250);
            if (t % 20 === 0 && Date.now() - since > 5000) {
                rate = 150 + Math.floor(Math.random() * 351);
                since = Date.now();
                sent = 0;
            }
            // A person at the list: the wheel, keys and the two modes.
            switch (t % 12) {
                case 1: input.wheel(...list, -2); break;
                case 3: input.wheel(...list, 3); break;
                case 5: input.key("Up", "Up", "Down"); break;
                case 7: input.click(...table); break;
                case 9: input.click(...listMode); break;
                case 11: input.key("ctrl+shift+s"); break;
            }
            await sleep(250);
            if (web.some((pid) => !webProcesses(session.driver.pid).includes(pid))) {
                outcome = `web process ended after ${Math.round((Date.now() - start) / 1000)} s`;
                break;
            }
        }
        socket.destroy();
    } catch (error) {
        outcome = `failed: ${String(error.message ?? error).split("\n")[0]}`;
    } finally {
        await session.stop().catch(() => {});
    }
    results.push(outcome);
    console.error(`run ${run}: ${outcome}`);
}
console.log(JSON.stringify({ runs, seconds, compositing: process.env.WEBKIT_FORCE_COMPOSITING_MODE ? "forced" : "default", results }, null, 2));
