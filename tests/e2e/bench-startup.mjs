// Measures the main window's start-up in the real window: the time from the
// application's process start to the first paint of the main page, and to the
// frame that shows every one of ten restored tabs. Also reports the size of
// the embedded front end. Run under a display and a bus, e.g.
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
//     node tests/e2e/bench-startup.mjs build/release/src/tarnwick
import { execFileSync } from "node:child_process";
import { mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { brotliCompressSync } from "node:zlib";

import { freePort, scratchDirs } from "./app.mjs";
import { Session, waitFor } from "./webdriver.mjs";

const binary = resolve(process.argv[2] ?? "build/release/src/tarnwick");
const runs = Number(process.argv[3] ?? 5);
const TABS = 10;

/** The epoch time in milliseconds at which the newest process of `binary` started. */
function processStartEpochMs() {
    const pid = execFileSync("pgrep", ["-n", "-f", binary]).toString().trim();
    const ticks = Number(readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ")[19]);
    const hz = Number(execFileSync("getconf", ["CLK_TCK"]).toString());
    const uptime = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
    return Date.now() - (uptime - ticks / hz) * 1000;
}

async function settingsWithTabs(dirs) {
    const tabs = [];
    for (let i = 0; i < TABS; i++) {
        const id = `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`;
        const port = await freePort();
        tabs.push([id, {
            id, name: `Service ${i + 1}`, createdAt: "2026-01-01T00:00:00.000Z",
            sources: [{ type: "tcp", enabled: true, tcp: { port } }], maxLogs: 10000,
            stats: { logCount: 0, memoryUsage: 0, lastActivity: "2026-01-01T00:00:00.000Z" },
        }]);
    }
    mkdirSync(dirname(dirs.settingsFile), { recursive: true });
    writeFileSync(dirs.settingsFile, JSON.stringify({ tarnwick_tabs_state: { tabs, activeTabId: tabs[0][0] } }));
}

async function once() {
    const dirs = scratchDirs();
    await settingsWithTabs(dirs);
    const session = await Session.start({ binary, env: dirs.env });
    try {
        const started = processStartEpochMs();
        // Polled in the page, so the time is the page's own clock at the frame that shows them.
        const allTabs = await waitFor(
            () => session.execute(`return document.querySelectorAll("[role=tab]").length >= ${TABS}
                ? performance.timeOrigin + performance.now() : null`),
            20000,
            "the restored tabs",
        );
        const paint = await session.execute(
            `const p = performance.getEntriesByType("paint").find((e) => e.name === "first-contentful-paint");
             return p ? performance.timeOrigin + p.startTime : null;`,
        );
        const pageStart = await session.execute("return performance.timeOrigin");
        const ready = await session.execute(
            "const n = performance.getEntriesByType('navigation')[0]; return n ? performance.timeOrigin + n.domContentLoadedEventEnd : null",
        );
        return {
            firstPaint: paint === null ? null : paint - started,
            allTabs: allTabs - started,
            pageStart: pageStart - started,
            domReady: ready === null ? null : ready - started,
        };
    } finally {
        await session.stop();
    }
}

function median(xs) {
    const s = [...xs].sort((a, b) => a - b);
    return s[Math.floor(s.length / 2)];
}

const results = [];
for (let i = 0; i < runs; i++) results.push(await once());
const paints = results.map((r) => r.firstPaint).filter((x) => x !== null);
console.log(`first paint of the main page: median ${paints.length ? median(paints).toFixed(0) : "n/a"} ms (${paints.map((x) => x.toFixed(0)).join(", ")})`);
console.log(`page load starts: median ${median(results.map((r) => r.pageStart)).toFixed(0)} ms; document ready: median ${median(results.map((r) => r.domReady ?? 0)).toFixed(0)} ms`);
console.log(`ten restored tabs shown: median ${median(results.map((r) => r.allTabs)).toFixed(0)} ms (${results.map((r) => r.allTabs.toFixed(0)).join(", ")})`);

const ui = join(dirname(binary), "ui");
const files = (dir) => readdirSync(dir).flatMap((n) => (statSync(join(dir, n)).isDirectory() ? files(join(dir, n)) : [join(dir, n)]));
const sizes = files(ui).map((f) => ({ f, raw: statSync(f).size, br: brotliCompressSync(readFileSync(f)).length }));
const largest = sizes.filter((s) => s.f.endsWith(".js")).sort((a, b) => b.br - a.br)[0];
console.log(`embedded front end: ${sizes.length} files, ${sizes.reduce((n, s) => n + s.raw, 0)} bytes, ${sizes.reduce((n, s) => n + s.br, 0)} bytes compressed; largest script ${largest.br} bytes compressed`);
