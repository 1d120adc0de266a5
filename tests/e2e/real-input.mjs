// Real input for the main window through XTEST (xdotool): key presses, clicks
// and wheel turns reach GTK and the web view as a person's do, which
// WebDriver's synthesised events do not (scrolling in particular).
import { execFileSync, spawn } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

import { waitFor } from "./webdriver.mjs";

const xdotool = (...args) => execFileSync("xdotool", args.map(String)).toString();

/// The program the session's driver started: the window to send input to is its own.
function programPid(session) {
    const parent = new Map();
    for (const name of readdirSync("/proc")) {
        if (!/^\d+$/.test(name)) continue;
        try {
            const stat = readFileSync(`/proc/${name}/stat`, "utf8");
            const comm = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
            if (comm === "tarnwick") parent.set(Number(name), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
        } catch {
            // The process ended while it was read.
        }
    }
    for (const [pid, ppid] of parent) if (ppid === session.driver.pid) return pid;
    return null;
}

/// The real input of the main window, with page coordinates turned into the window's.
export async function realInput(session) {
    const pid = programPid(session);
    const search = pid ? ["--pid", pid] : [];
    const window = xdotool("search", "--onlyvisible", ...search, "--name", "^Tarnwick$").trim().split("\n")[0];
    xdotool("windowfocus", "--sync", window);
    // Where the page's origin lies in the window: one probe move, read back by the page.
    await session.execute(
        "window.__origin = null; addEventListener('mousemove', (e) => (window.__origin ??= [e.clientX, e.clientY]), { once: true })",
    );
    xdotool("mousemove", "--window", window, 200, 300);
    const [cx, cy] = await waitFor(() => session.execute("return window.__origin"), 5000, "the mouse probe");
    const dx = 200 - cx;
    const dy = 300 - cy;
    const at = (x, y) => ["--window", window, Math.round(x + dx), Math.round(y + dy)];
    return {
        /// Moves the pointer to the page's point (x, y).
        move: (x, y) => xdotool("mousemove", ...at(x, y)),
        /// Turns the wheel over the page's point: negative notches up, positive down.
        wheel(x, y, notches) {
            xdotool("mousemove", ...at(x, y));
            const button = notches < 0 ? 4 : 5;
            for (let i = 0; i < Math.abs(notches); i++) xdotool("click", button);
        },
        /// Clicks at the page's point (x, y), or where the pointer is.
        click(x, y) {
            if (x !== undefined) xdotool("mousemove", ...at(x, y));
            xdotool("click", 1);
        },
        /// Presses keys in turn, for example "ctrl+shift+s".
        key: (...keys) => xdotool("key", "--delay", 50, ...keys),
        type: (text) => xdotool("type", "--delay", 30, text),
        mousedown: () => xdotool("mousedown", 1),
        mouseup: () => xdotool("mouseup", 1),
    };
}

/// The centre of the first element the CSS selector finds, in page coordinates.
export function centreOf(session, selector) {
    return session.execute(
        "const r = document.querySelector(arguments[0])?.getBoundingClientRect(); return r ? [r.left + r.width / 2, r.top + r.height / 2] : null",
        [selector],
    );
}

/// Counts the requests to put a window in full screen or take it out of it
/// (what a window manager acts on; the virtual display runs none, so such a
/// request changes nothing there, but it is seen here). Resolves once it
/// watches: a change of a property of the root window has come through.
export async function watchFullScreenRequests() {
    const xev = spawn("stdbuf", ["-oL", "xev", "-root", "-event", "substructure", "-event", "property"], {
        stdio: ["ignore", "pipe", "ignore"],
    });
    let text = "";
    xev.stdout.on("data", (chunk) => (text += chunk));
    const count = () => (text.match(/message_type 0x[0-9a-f]+ \(_NET_WM_STATE\)/g) ?? []).length;
    try {
        await waitFor(() => {
            execFileSync("xprop", ["-root", "-f", "_TARNWICK_PROBE", "8s", "-set", "_TARNWICK_PROBE", String(Date.now())]);
            return text.includes("_TARNWICK_PROBE");
        }, 10000, "the watch of full-screen requests");
    } catch (error) {
        xev.kill();
        throw error;
    }
    return { count, stop: () => xev.kill() };
}
