// The program started on one stored tab that listens on TCP, with a socket
// connected to it, for the live view's test and benches that stream lines
// into a full tab; and the processes the program runs, to count their CPU
// time or see a web process end.
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { createConnection } from "node:net";
import { dirname } from "node:path";

import { freePort, invoke, scratchDirs, startApp } from "./app.mjs";
import { centreOf, realInput } from "./real-input.mjs";
import { waitFor } from "./webdriver.mjs";

/** Resolves once the tab's listener is active and the socket connected to it. */
export async function startStreamedTab({ tabId, name, maxLogs }) {
    const dirs = scratchDirs();
    const port = await freePort();
    mkdirSync(dirname(dirs.settingsFile), { recursive: true });
    writeFileSync(
        dirs.settingsFile,
        JSON.stringify({
            tarnwick_tabs_state: {
                tabs: [[tabId, { id: tabId, name, createdAt: "2026-01-01T00:00:00.000Z", maxLogs,
                    sources: [{ type: "tcp", enabled: true, tcp: { port } }] }]],
                activeTabId: tabId,
            },
        }),
    );
    const session = await startApp(dirs);
    try {
        await waitFor(async () => (await invoke(session, "list_tab_sources", { tabId })).ok?.[0]?.status === "active", 10000, "the tab's source");
        const socket = await new Promise((ok, fail) => {
            const s = createConnection({ host: "127.0.0.1", port }, () => ok(s));
            s.on("error", fail);
        });
        return { session, socket };
    } catch (error) {
        await session.stop().catch(() => {});
        throw error;
    }
}

/** A maker of JSON lines "request {n} {verb}" whose level goes round info, warn, error, debug. */
export function requestLines(verb) {
    let n = 0;
    return () => {
        n++;
        return JSON.stringify({ level: ["info", "warn", "error", "debug"][n % 4], msg: `request ${n} ${verb}`, n });
    };
}

/**
 * A script for `session.execute` that reads the log list: the entry at the top of its view, the entries in view,
 * whether the page follows and whether the list stands at its bottom, plus the members `more` (a text of
 * `name: expression` pairs over `list` and `rows`).
 */
export function listView(more = "") {
    return `
    const list = document.querySelector("[data-log-list] .virtual-list");
    const box = list.getBoundingClientRect();
    const rows = [...list.querySelectorAll("[data-log-id]")]
        .map((r) => ({ id: r.dataset.logId, top: r.getBoundingClientRect().top, bottom: r.getBoundingClientRect().bottom }))
        .filter((r) => r.bottom > box.top + 1 && r.top < box.bottom - 1)
        .sort((a, b) => a.top - b.top);
    const button = document.querySelector('[title^="Resume auto-scroll"]');
    return { top: rows[0]?.id, ids: rows.map((r) => r.id), following: button.classList.contains("btn-active"),
             atBottom: list.scrollHeight - list.scrollTop - list.clientHeight <= 72${more ? `, ${more}` : ""} };`;
}

/** Writes `count` lines made by `line()` to the socket, 500 at a time. */
export function writeLines(socket, count, line) {
    for (let i = 0; i < count; i += 500) socket.write(Array.from({ length: Math.min(500, count - i) }, line).join("\n") + "\n");
}

/** Writes `rate` lines a second made by `line()`, in 20 ms slices, until the returned function is called. */
export function streamLines(socket, rate, line) {
    const started = Date.now();
    let sent = 0;
    const timer = setInterval(() => {
        const due = Math.floor(((Date.now() - started) / 1000) * rate);
        const chunk = [];
        for (; sent < due; sent++) chunk.push(line());
        if (chunk.length > 0) socket.write(chunk.join("\n") + "\n");
    }, 20);
    return () => clearInterval(timer);
}

/**
 * Fills the tab to `limit` entries, waits until the page holds a window of that size (`windowSize`, an expression
 * over the page that the test keeps up to date from "tab-window-updated"), then keeps `rate` lines a second
 * coming. Returns the feed's stop, real input and the centre of the log list.
 */
export async function feedFullTab(session, socket, { limit, rate, line, windowSize }) {
    writeLines(socket, limit, line);
    await waitFor(() => session.execute(`return (${windowSize}) === arguments[0]`, [limit]), 60000, "a full tab");
    const stopFeed = streamLines(socket, rate, line);
    const input = await realInput(session);
    const listAt = await centreOf(session, "[data-log-list]");
    return { stopFeed, input, listAt };
}

/** Ends what `startStreamedTab` and `feedFullTab` started; any of them may be missing. */
export async function stopStreamedTab({ stopFeed, socket, session }) {
    stopFeed?.();
    socket?.destroy();
    await session?.stop();
}

/** The processes below `rootPid`: pid → { name, cpuSeconds } (user and system time so far). */
export function descendants(rootPid) {
    const parent = new Map();
    const seen = new Map();
    for (const entry of readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
            const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
            parent.set(Number(entry), Number(fields[1]));
            seen.set(Number(entry), {
                name: stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")),
                cpuSeconds: (Number(fields[11]) + Number(fields[12])) / 100,
            });
        } catch {
            // The process ended while it was read.
        }
    }
    const below = (pid) => {
        for (let p = parent.get(pid) ?? 0; p > 1; p = parent.get(p) ?? 0) if (p === rootPid) return true;
        return false;
    };
    return new Map([...seen].filter(([pid]) => below(pid)));
}
