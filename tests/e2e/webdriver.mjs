// A minimal WebDriver client over HTTP: enough to start the application
// under WebKitWebDriver, run scripts in its windows and read them.
//
// Nothing here may wait without a limit: every call to the driver has a time
// limit, and stopping a session ends the application by its process id and
// then the driver's whole process group, whatever state the driver is in, so
// that a failed or hung test leaves no process behind.
import { spawn } from "node:child_process";
import { readdirSync, readFileSync, readlinkSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";

/// Time limits in milliseconds, wide for a loaded machine.
export const LIMITS = {
    /// One WebDriver call (an asynchronous script gets its own limit, below).
    call: 30000,
    /// The driver's script time-out, set for every session, and our limit above it.
    script: 30000,
    asyncCall: 40000,
    /// The driver answering its status after it was started.
    driverStart: 15000,
    /// A new session: the driver starts the application and waits for its window.
    newSession: 60000,
    /// The session's DELETE, which closes the application.
    deleteSession: 10000,
    /// A process asked to end, before it is killed.
    exitGrace: 5000,
};

/// The lines of the application's output kept per session.
const OUTPUT_LINES = 5000;

/// The sessions not yet stopped; a failure report and the exit handler below use them.
export const liveSessions = new Set();

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
/// A check given less time than this before the deadline is not called unanswered.
const CHECK_GRACE_MS = 1000;

async function freePort() {
    return new Promise((resolve, reject) => {
        const server = createServer();
        server.listen(0, "127.0.0.1", () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
        server.on("error", reject);
    });
}

/// Polls `check` until it gives a truthy value, for at most `timeoutMs`: a
/// check that hangs is given up at the deadline, and the error the last check
/// threw is part of the message.
async function waitFor(check, timeoutMs, what) {
    const deadline = Date.now() + timeoutMs;
    const late = Symbol("late");
    let lastProblem;
    for (;;) {
        let timer;
        const left = Math.max(0, deadline - Date.now());
        const atDeadline = new Promise((resolve) => (timer = setTimeout(resolve, left, late)));
        try {
            const value = await Promise.race([check(), atDeadline]);
            // A check cut short by the deadline it began right before says nothing of the page.
            if (value === late) {
                if (left >= CHECK_GRACE_MS) lastProblem = "got no answer by the deadline";
            } else if (value) return value;
        } catch (error) {
            lastProblem = `failed: ${error.message ?? error}`;
        } finally {
            clearTimeout(timer);
        }
        if (Date.now() >= deadline) {
            const why = lastProblem ? ` (the last check ${lastProblem})` : "";
            throw new Error(`timed out after ${timeoutMs / 1000} s waiting for ${what}${why}`);
        }
        await sleep(50);
    }
}

/// An error the driver answered with; `code` is its WebDriver error code
/// ("element click intercepted", "no such window", ...).
export class WebDriverError extends Error {
    constructor(method, path, value) {
        super(`${method} ${path}: ${JSON.stringify(value)}`);
        this.name = "WebDriverError";
        this.code = value?.error;
    }
}

/// The state letter and parent of a process, or null once it is gone.
function processStat(pid) {
    try {
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        // The command name may hold blanks and parentheses; the fields after its closing one are plain.
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        return { state: fields[0], ppid: Number(fields[1]), pgrp: Number(fields[2]) };
    } catch {
        return null;
    }
}

const alive = (pid) => {
    const stat = pid ? processStat(pid) : null;
    return stat !== null && stat.state !== "Z" && stat.state !== "X";
};

/// "running", "stopped" (by a signal or a debugger) or "gone".
export function processState(pid) {
    if (!alive(pid)) return "gone";
    return ["T", "t"].includes(processStat(pid)?.state) ? "stopped" : "running";
}

function signal(pid, name) {
    try {
        process.kill(pid, name);
    } catch {
        // already gone
    }
}

/// Asks a process to end, then kills it; resolves once it is gone.
async function endProcess(pid, graceMs = LIMITS.exitGrace) {
    if (!alive(pid)) return;
    signal(pid, "SIGTERM");
    // A stopped process takes the request only once it runs again.
    signal(pid, "SIGCONT");
    const deadline = Date.now() + graceMs;
    while (alive(pid) && Date.now() < deadline) await sleep(50);
    if (alive(pid)) signal(pid, "SIGKILL");
    const killed = Date.now() + graceMs;
    while (alive(pid) && Date.now() < killed) await sleep(50);
}

/// The processes of a process group.
function groupMembers(pgrp) {
    const members = [];
    for (const entry of readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        const pid = Number(entry);
        const stat = processStat(pid);
        if (stat?.pgrp === pgrp) members.push({ pid, ...stat });
    }
    return members;
}

/// The application the driver started: the process in the driver's group that
/// runs `binary`, the driver's own child first.
function findApp(driverPid, binary) {
    const found = [];
    for (const { pid, ppid } of groupMembers(driverPid)) {
        try {
            if (readlinkSync(`/proc/${pid}/exe`) === binary) found.push({ pid, child: ppid === driverPid });
        } catch {
            // gone, or not ours to read
        }
    }
    found.sort((a, b) => Number(b.child) - Number(a.child));
    return found[0]?.pid ?? null;
}

// Whatever ends this process, no driver or application outlives it.
process.on("exit", () => {
    for (const session of liveSessions) session.killNow();
});

export class Session {
    /// Starts the driver, which starts the application; `env` is added to
    /// the environment both inherit.
    static async start({ binary, args = ["--automation"], env = {} }) {
        const port = await freePort();
        // Its own process group: the application and the web processes the
        // driver starts are in it, so one signal ends them all.
        const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
            stdio: ["ignore", "pipe", "pipe"],
            env: { ...process.env, ...env },
            detached: true,
        });
        // The application's output (its console messages among them) passes
        // through the driver; it is kept for the tests and shown on stderr.
        const output = [];
        for (const stream of [driver.stdout, driver.stderr]) {
            let rest = "";
            stream.on("data", (chunk) => {
                const lines = (rest + chunk).split("\n");
                rest = lines.pop();
                for (const line of lines) {
                    output.push(line);
                    if (output.length > OUTPUT_LINES) output.splice(0, output.length - OUTPUT_LINES);
                    if (process.env.TARNWICK_E2E_VERBOSE || stream === driver.stderr) process.stderr.write(line + "\n");
                }
            });
        }
        const base = `http://127.0.0.1:${port}`;
        const session = new Session(driver, base, null, output, binary);
        try {
            await new Promise((resolve, reject) => {
                driver.once("spawn", resolve);
                driver.once("error", reject);
            });
            await waitFor(
                async () => (await fetch(`${base}/status`, { signal: AbortSignal.timeout(2000) })).ok,
                LIMITS.driverStart,
                "the driver",
            );
            const created = await session.request(
                "POST",
                `${base}/session`,
                { capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary, args } } } },
                LIMITS.newSession,
                "/session",
            );
            session.url = `${base}/session/${created.sessionId}`;
            session.appPid = findApp(driver.pid, binary);
            await session.command("POST", "/timeouts", { script: LIMITS.script });
        } catch (error) {
            session.appPid ??= findApp(driver.pid, binary);
            const state = session.describeApp();
            await session.stop();
            throw new Error(`the application did not start: ${error.message}\n${state}`, { cause: error });
        }
        return session;
    }

    constructor(driver, base, id, output, binary) {
        this.driver = driver;
        this.url = id ? `${base}/session/${id}` : null;
        this.output = output;
        this.binary = binary;
        /// The application's process id, once the session has started.
        this.appPid = null;
        /// Why the session can take no more calls, once it can't.
        this.ended = null;
        /// The call that went unanswered within its limit, if one did: the
        /// application has stopped answering, and later calls fail at once.
        this.unanswered = null;
        this.stopping = null;
        driver.on("exit", (code, signalName) => {
            this.ended ??= `the driver exited (${signalName ?? `code ${code}`})`;
        });
        liveSessions.add(this);
    }

    /// Console errors the pages wrote since the session started.
    consoleErrors() {
        return this.output.filter((line) => /\bCONSOLE (\w+ )?ERROR\b/.test(line));
    }

    /// The last `count` lines the application and the driver wrote.
    lastLines(count = 40) {
        return this.output.slice(-count);
    }

    /// The application's state and its last lines, for a failure's message.
    describeApp(count = 40) {
        const state = this.appPid
            ? `the app (pid ${this.appPid}) is ${processState(this.appPid)}`
            : "the app's process was not found";
        // A web process that is gone tells a crash from a hang.
        const others = groupMembers(this.driver.pid)
            .filter(({ pid }) => pid !== this.appPid && pid !== this.driver.pid)
            .map(({ pid }) => {
                let name = "?";
                try {
                    name = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
                } catch {
                    // gone meanwhile
                }
                return `${name} (pid ${pid}) ${processState(pid)}`;
            });
        const beside = others.length ? `; beside it: ${others.join(", ")}` : "; no other process of its own";
        const lines = this.lastLines(count).map((line) => `  | ${line}`);
        return `${state}${beside}; ${lines.length ? `its last lines:\n${lines.join("\n")}` : "it wrote nothing"}`;
    }

    /// Saves a PNG of the current window's page.
    async screenshot(path, { timeoutMs } = {}) {
        const data = await this.command("GET", "/screenshot", undefined, { timeoutMs });
        writeFileSync(path, Buffer.from(data, "base64"));
    }

    /// One HTTP exchange with the driver, given up after `timeoutMs`; `what`
    /// names it in errors ("POST /element").
    async request(method, url, body, timeoutMs, what) {
        let response;
        let reply;
        try {
            response = await fetch(url, {
                method,
                headers: body ? { "content-type": "application/json" } : {},
                body: body ? JSON.stringify(body) : undefined,
                signal: AbortSignal.timeout(timeoutMs),
            });
            reply = await response.json();
        } catch (error) {
            const app = this.appPid ? `; the app (pid ${this.appPid}) is ${processState(this.appPid)}` : "";
            if (error.name === "TimeoutError" || error.name === "AbortError") {
                this.unanswered ??= `${method} ${what} got no answer within ${timeoutMs / 1000} s`;
                throw new Error(`${method} ${what}: no answer within ${timeoutMs / 1000} s${app}`);
            }
            throw new Error(`${method} ${what}: ${error.cause?.message ?? error.message}${app}`);
        }
        if (!response.ok) throw new WebDriverError(method, what, reply.value);
        return reply.value;
    }

    /// One WebDriver call on this session; `timeoutMs` overrides its time limit.
    command(method, path, body, { timeoutMs } = {}) {
        const refused = this.ended ?? (this.unanswered && `the app stopped answering (${this.unanswered})`);
        if (refused) return Promise.reject(new Error(`${method} ${path}: the session takes no more calls: ${refused}`));
        const limit = timeoutMs ?? (path === "/execute/async" ? LIMITS.asyncCall : LIMITS.call);
        return this.request(method, `${this.url}${path}`, body, limit, path);
    }

    /// Runs `script` (the body of an async function) in the current window;
    /// its last argument is the callback that returns a value.
    executeAsync(script, args = []) {
        return this.command("POST", "/execute/async", { script, args });
    }

    execute(script, args = []) {
        return this.command("POST", "/execute/sync", { script, args });
    }

    windowHandles() {
        return this.command("GET", "/window/handles");
    }

    switchTo(handle) {
        return this.command("POST", "/window", { handle });
    }

    /// Waits until the page has started in the current window.
    async ready(timeoutMs = 10000) {
        await waitFor(
            () => this.execute("return document.documentElement.dataset.ready === 'true'"),
            timeoutMs,
            "the page",
        );
    }

    /// Ends the session, the application and the driver, each step within its
    /// time limit; resolves once they are gone. Calling it again waits for the first call.
    stop() {
        this.stopping ??= this.#stop();
        return this.stopping;
    }

    async #stop() {
        // The polite way first, unless the driver stopped answering: the driver closes the application, which saves its state.
        let closed = false;
        if (!this.ended && this.url && !this.unanswered) {
            closed = await this.request("DELETE", this.url, undefined, LIMITS.deleteSession, "/session").then(
                () => true,
                () => false,
            );
        }
        this.ended ??= "the session was stopped";
        if (this.appPid && closed) {
            const deadline = Date.now() + LIMITS.deleteSession;
            while (alive(this.appPid) && Date.now() < deadline) await sleep(50);
        }
        if (this.appPid) await endProcess(this.appPid);
        if (this.driver.exitCode === null && this.driver.signalCode === null) {
            const exited = new Promise((resolve) => this.driver.once("exit", resolve));
            signal(this.driver.pid, "SIGTERM");
            await Promise.race([exited, sleep(LIMITS.exitGrace)]);
        }
        // The web processes and anything else the driver started.
        this.killNow();
        for (const stream of [this.driver.stdout, this.driver.stderr]) stream?.destroy();
        liveSessions.delete(this);
    }

    /// Kills the driver's process group and the application at once; safe to call in an exit handler.
    killNow() {
        if (this.appPid && alive(this.appPid)) signal(this.appPid, "SIGKILL");
        if (this.driver.pid) signal(-this.driver.pid, "SIGKILL");
    }
}

export { waitFor };
