// Frame times of the main window while a full tab of 10 000 entries receives
// JSON lines over TCP with auto-scroll on: idle, then 1 000 lines/s for 30 s,
// then 10 000 lines/s. Not a test: it prints figures. Run it under a display and
// a bus, for example
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
//       node tests/e2e/logview-bench.mjs build/release/src/tarnwick [seconds]
import { mkdirSync, writeFileSync } from "node:fs";
import { createConnection } from "node:net";
import { dirname, resolve } from "node:path";

process.env.TARNWICK_BINARY = resolve(process.argv[2] ?? "build/release/src/tarnwick");
const seconds = Number(process.argv[3] ?? 30);
const { freePort, scratchDirs, startApp } = await import("./app.mjs");
const { waitFor } = await import("./webdriver.mjs");

const LIMIT = 10000;
const dirs = scratchDirs();
const port = await freePort();
const tabId = "0b1e2d3c-4f5a-4b6c-8d7e-9f0a1b2c3d4e";
mkdirSync(dirname(dirs.settingsFile), { recursive: true });
writeFileSync(
    dirs.settingsFile,
    JSON.stringify({
        tarnwick_tabs_state: {
            tabs: [[tabId, { id: tabId, name: "Bench", createdAt: "2026-01-01T00:00:00.000Z", maxLogs: LIMIT,
                sources: [{ type: "tcp", enabled: true, tcp: { port } }],
                stats: { logCount: 0, memoryUsage: 0, lastActivity: "2026-01-01T00:00:00.000Z" } }]],
            activeTabId: tabId,
        },
    }),
);

let n = 0;
const line = () => {
    n++;
    return JSON.stringify({
        timestamp: new Date().toISOString(),
        level: ["info", "warn", "error", "debug"][n % 4],
        msg: `request ${n} handled`,
        path: `/api/items/${n % 997}`,
        status: 200 + (n % 5),
        duration_ms: n % 250,
        user: { id: n % 113, name: "alice" },
        trace: "4bf92f3577b34da6a3ce929d0e0e4736",
    });
};

function connect() {
    return new Promise((ok, fail) => {
        const socket = createConnection({ host: "127.0.0.1", port }, () => ok(socket));
        socket.on("error", fail);
    });
}

/** Sends `rate` lines a second for `seconds`, in 10 ms slices. */
async function stream(socket, rate, seconds) {
    const start = Date.now();
    let sent = 0;
    while (Date.now() - start < seconds * 1000) {
        const due = Math.floor(((Date.now() - start) / 1000) * rate);
        if (due > sent) {
            const chunk = [];
            for (; sent < due; sent++) chunk.push(line());
            socket.write(chunk.join("\n") + "\n");
        }
        await new Promise((r) => setTimeout(r, 10));
    }
    return sent;
}

const session = await startApp(dirs);
try {
    await waitFor(async () => {
        const answer = await session.executeAsync(
            "const [id, done] = arguments; tarnwick.invoke('list_tab_sources', { tabId: id }).then((s) => done(s[0]?.status), () => done(null))",
            [tabId],
        );
        return answer === "active";
    }, 10000, "the source");
    // Page-side probes: frame deltas, the time the door module and the
    // listeners spend on each batch of events, and the rows in the DOM.
    await session.execute(`
        const probe = (window.__probe = { frames: [], batches: [], rows: 0, windows: 0, last: 0 });
        const frame = (t) => { if (probe.last) probe.frames.push(t - probe.last); probe.last = t;
            probe.rows = Math.max(probe.rows, document.querySelectorAll('.virtual-log-item').length);
            requestAnimationFrame(frame); };
        requestAnimationFrame(frame);
        // A batch with a window waits for the next frame to be drawn: its
        // handling starts with the task that follows the frame.
        const later = window.setTimeout.bind(window);
        window.setTimeout = (callback, ms, ...rest) =>
            later((...a) => { probe.taskStart = performance.now(); callback(...a); }, ms, ...rest);
        const handler = window.webkit.messageHandlers.tarnwickEvents;
        const post = handler.postMessage.bind(handler);
        // A window is handled from the start of the task that takes its batch
        // until the view has updated: the door, the page's listener and the
        // view's changes, which run in the microtask the page's listener queued
        // (this listener comes after it, so its microtask runs after them).
        handler.postMessage = (message) =>
            post(message).then((text) => {
                probe.arrived = performance.now();
                return text;
            });
        tarnwick.listen("tab-window-updated", (e) => {
            probe.windows++;
            probe.size = e.payload.window.logs.length;
            const arrived = Math.max(probe.arrived, probe.taskStart ?? 0);
            queueMicrotask(() => probe.batches.push(performance.now() - arrived));
        });
    `);
    const socket = await connect();
    // Fill the tab to its limit first.
    for (let i = 0; i < LIMIT; i += 500) socket.write(Array.from({ length: 500 }, line).join("\n") + "\n");
    await waitFor(() => session.execute("return window.__probe.size === arguments[0]", [LIMIT]), 60000, "a full tab");
    await new Promise((r) => setTimeout(r, 1000));

    const stats = (list) => {
        const s = [...list].sort((a, b) => a - b);
        const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))] ?? 0;
        return { count: s.length, p50: +at(0.5).toFixed(1), p95: +at(0.95).toFixed(1), p99: +at(0.99).toFixed(1), max: +(s.at(-1) ?? 0).toFixed(1) };
    };
    const results = {};
    // First a while without traffic: the frame times of the page at rest.
    for (const rate of [0, 1000, 10000]) {
        await session.execute("Object.assign(window.__probe, { frames: [], batches: [], rows: 0, windows: 0, last: 0 })");
        const sent = await stream(socket, rate, seconds);
        const probe = await session.execute("return window.__probe");
        results[rate === 0 ? "idle" : `${rate} lines/s`] = {
            sent,
            frameMs: stats(probe.frames),
            windowEventMs: stats(probe.batches),
            windowsReceived: probe.windows,
            windowSize: probe.size,
            maxRenderedRows: probe.rows,
        };
    }
    socket.end();
    console.log(JSON.stringify(results, null, 2));
} finally {
    await session.stop();
}
