// Frame times of the main window while a full tab of 10 000 entries receives
// JSON lines over TCP: first the page at rest, then each rate for a while,
// once following the newest entry (auto-scroll on) and once with auto-scroll
// turned off by its shortcut, where the view keeps its place. After the frames
// of each rate, the lines go on streaming while real clicks and key presses
// (xdotool) go to the query field, and the time until the page has drawn their
// effect is taken (BENCH_INPUT_SECONDS, default 15). Not a test: it prints
// figures. Run it under a display and a bus, for example
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
//       node tests/e2e/logview-bench.mjs build/release/src/tarnwick [seconds]
// BENCH_RATES (default "1000,2000,10000") and BENCH_MODES (default
// "follow,kept") choose what runs; the web view's own switches
// (WEBKIT_DISABLE_COMPOSITING_MODE, WEBKIT_FORCE_COMPOSITING_MODE) pass through.
import { execFileSync } from "node:child_process";
import { loadavg } from "node:os";
import { resolve } from "node:path";

process.env.TARNWICK_BINARY = resolve(process.argv[2] ?? "build/release/src/tarnwick");
const seconds = Number(process.argv[3] ?? 30);
/** After the frames of each rate, this long of real input at the same rate. */
const inputSeconds = Number(process.env.BENCH_INPUT_SECONDS ?? 15);
const rates = (process.env.BENCH_RATES ?? "1000,2000,10000").split(",").map(Number);
const modes = (process.env.BENCH_MODES ?? "follow,kept").split(",");
const { descendants, startStreamedTab } = await import("./streamed-tab.mjs");
const { realInput, centreOf } = await import("./real-input.mjs");
const { waitFor } = await import("./webdriver.mjs");

const LIMIT = 10000;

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

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** Sends `rate` lines a second for `seconds`, in 10 ms slices, while `during` runs beside it. */
async function stream(socket, rate, seconds, during = async () => {}) {
    const start = Date.now();
    let sent = 0;
    let streaming = true;
    const beside = during(() => streaming);
    while (Date.now() - start < seconds * 1000) {
        const due = Math.floor(((Date.now() - start) / 1000) * rate);
        if (due > sent) {
            const chunk = [];
            for (; sent < due; sent++) chunk.push(line());
            socket.write(chunk.join("\n") + "\n");
        }
        await sleep(10);
    }
    streaming = false;
    await beside;
    return sent;
}

/** CPU seconds used so far by the driver's descendants (the program and its web processes), by process name. */
function cpuSeconds(rootPid) {
    const byName = { total: 0 };
    for (const { name, cpuSeconds } of descendants(rootPid).values()) {
        byName[name] = (byName[name] ?? 0) + cpuSeconds;
        byName.total += cpuSeconds;
    }
    return byName;
}

/** CPU seconds per second of each process between two readings. */
const cpuRate = (before, after, seconds) =>
    Object.fromEntries(Object.entries(after).map(([name, t]) => [name, +((t - (before[name] ?? 0)) / seconds).toFixed(2)]).filter(([, r]) => r > 0.005));

const stats = (list) => {
    const s = [...list].sort((a, b) => a - b);
    const at = (q) => s[Math.min(s.length - 1, Math.floor(q * s.length))] ?? 0;
    return { count: s.length, p50: +at(0.5).toFixed(1), p95: +at(0.95).toFixed(1), p99: +at(0.99).toFixed(1), max: +(s.at(-1) ?? 0).toFixed(1) };
};

const { session, socket } = await startStreamedTab({ tabId: "0b1e2d3c-4f5a-4b6c-8d7e-9f0a1b2c3d4e", name: "Bench", maxLogs: LIMIT });
const results = { loadAtStart: loadavg().map((l) => +l.toFixed(1)) };
try {
    // Page-side probes: frame deltas, the time the door module and the
    // listeners spend on each batch of events, the rows in the DOM, and the
    // time from a real click or key press until the frame that shows it.
    await session.execute(`
        const probe = (window.__probe = { frames: [], batches: [], rows: 0, windows: 0, last: 0, painted: [] });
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
        // Drawn: the frame after the handlers ran has been painted once a task
        // queued from its animation callback runs.
        const channel = new MessageChannel();
        const painted = [];
        channel.port1.onmessage = () => painted.shift()?.();
        const afterPaint = (kind, event) => requestAnimationFrame(() => {
            painted.push(() => probe.painted.push({ kind, at: performance.timeOrigin + performance.now(), inPage: performance.now() - event.timeStamp }));
            channel.port2.postMessage(0);
        });
        const field = () => document.querySelector('textarea[aria-label="Query"]');
        document.addEventListener('mousedown', (e) => { if (e.target === field()) afterPaint('click', e); }, true);
        document.addEventListener('input', (e) => { if (e.target === field()) afterPaint('key', e); }, true);
    `);
    const input = await realInput(session);
    const fieldAt = await centreOf(session, 'textarea[aria-label="Query"]');
    const listAt = await centreOf(session, "[data-log-list]");
    /** Real clicks and key presses in the query field every 400 ms while the lines stream. */
    const probeInput = async (streaming) => {
        const sentAt = [];
        await sleep(1000);
        while (streaming()) {
            input.move(...fieldAt);
            sentAt.push({ kind: "click", at: Date.now() });
            input.click();
            await sleep(200);
            sentAt.push({ kind: "key", at: Date.now() });
            input.key("q");
            await sleep(100);
            input.key("BackSpace", "Escape");
            await sleep(100);
        }
        return sentAt;
    };
    // Fill the tab to its limit first.
    for (let i = 0; i < LIMIT; i += 500) socket.write(Array.from({ length: 500 }, line).join("\n") + "\n");
    await waitFor(() => session.execute("return window.__probe.size === arguments[0]", [LIMIT]), 60000, "a full tab");
    await sleep(1000);

    const runs = [["idle", 0, "follow"]];
    for (const mode of modes) for (const rate of rates) runs.push([`${rate} lines/s, ${mode}`, rate, mode]);
    for (const [name, rate, mode] of runs) {
        // Following, or auto-scroll off by its shortcut with the place kept.
        const following = await session.execute("return document.querySelector('[title^=\"Resume auto-scroll\"]')?.classList.contains('btn-active')");
        if ((mode === "kept") === following) {
            input.move(...listAt);
            input.key("ctrl+shift+s");
            await sleep(500);
        }
        if (mode === "follow" && !following) {
            await session.execute("document.querySelector('[title^=\"Resume auto-scroll\"]').click()");
            await sleep(500);
        }
        // The frames first, with nothing else going on; then, at the same rate, real input.
        await session.execute("Object.assign(window.__probe, { frames: [], batches: [], rows: 0, windows: 0, last: 0, painted: [] })");
        const load = loadavg()[0];
        const cpu = cpuSeconds(session.driver.pid);
        const sent = await stream(socket, rate, seconds);
        const used = cpuRate(cpu, cpuSeconds(session.driver.pid), seconds);
        await sleep(300);
        const probe = await session.execute("return window.__probe");
        await session.execute("window.__probe.painted = []");
        let sentAt = [];
        await stream(socket, rate, inputSeconds, async (streaming) => {
            sentAt = await probeInput(streaming);
        });
        await sleep(300);
        probe.painted = await session.execute("return window.__probe.painted");
        // Each input is matched with the first paint of its kind after it was sent.
        const latency = { click: [], key: [] };
        const inPage = { click: [], key: [] };
        let p = 0;
        for (const s of sentAt) {
            while (p < probe.painted.length && (probe.painted[p].kind !== s.kind || probe.painted[p].at < s.at)) p++;
            if (p >= probe.painted.length) break;
            latency[s.kind].push(probe.painted[p].at - s.at);
            inPage[s.kind].push(probe.painted[p].inPage);
            p++;
        }
        const frames = probe.frames;
        const drawn = frames.reduce((a, b) => a + b, 0);
        results[name] = {
            sent,
            frameMs: stats(frames),
            fps: +((frames.length * 1000) / Math.max(1, drawn)).toFixed(1),
            framesOver250ms: frames.filter((f) => f > 250).length,
            windowEventMs: stats(probe.batches),
            windowsReceived: probe.windows,
            clickToPaintMs: stats(latency.click),
            keyToPaintMs: stats(latency.key),
            inPageClickMs: stats(inPage.click),
            inPageKeyMs: stats(inPage.key),
            cpuSecondsPerSecond: used.total,
            cpuByProcess: used,
            load1: [+load.toFixed(1), +loadavg()[0].toFixed(1)],
            windowSize: probe.size,
            maxRenderedRows: probe.rows,
        };
        console.error(name, JSON.stringify(results[name]));
    }
    // How long xdotool alone takes to start and send: part of every input figure above.
    const t = Date.now();
    for (let i = 0; i < 10; i++) execFileSync("xdotool", ["getmouselocation"]);
    results.xdotoolCallMs = (Date.now() - t) / 10;
    console.log(JSON.stringify(results, null, 2));
} finally {
    socket.destroy();
    await session.stop();
}
