// Loaded by run.sh before every test file (node --import): gives each test
// and hook a time limit unless it names its own, and makes a failed test
// leave a screenshot of every open application and its last lines in the
// test's report. `node --test-timeout` can't do the first: it limits the
// whole file, not each test. And before a file's tests start, whatever an
// earlier file whose process ended (killed, crashed) left running is ended:
// its application would keep the application's bus name, and every later
// application would hand over to it and end.
import { mkdirSync, readdirSync, readFileSync } from "node:fs";
import { createRequire, syncBuiltinESMExports } from "node:module";
import { basename, join } from "node:path";

import { screenshotDir } from "./app.mjs";
import { liveSessions } from "./webdriver.mjs";

const seconds = (name, fallback) => Number(process.env[name] ?? fallback) * 1000;
/// A test's own limit: the report and the stop of its applications fit inside a minute after it.
const TEST_LIMIT = seconds("TARNWICK_E2E_TEST_TIMEOUT", 40);
/// A hook's: starting or stopping an application on a loaded machine.
const HOOK_LIMIT = seconds("TARNWICK_E2E_HOOK_TIMEOUT", 90);
/// The report itself: a screenshot of each application and its last lines.
const REPORT_LIMIT = 10000;

const testFile = basename(process.argv[1] ?? "");

const slug = (text) =>
    text
        .toLowerCase()
        .replace(/[^a-z0-9]+/g, "-")
        .replace(/^-|-$/g, "")
        .slice(0, 80);

/// Screenshots of the windows that were current and the applications' last lines, as lines of text.
async function failureReport(testName) {
    const lines = [];
    let index = 0;
    for (const session of liveSessions) {
        const name = `failed-${slug(testFile.replace(/\.test\.mjs$/, ""))}-${slug(testName)}${index++ ? `-${index}` : ""}.png`;
        const path = join(screenshotDir, name);
        try {
            mkdirSync(screenshotDir, { recursive: true });
            await session.screenshot(path, { timeoutMs: REPORT_LIMIT });
            lines.push(`the window at the failure: ${path}`);
        } catch (error) {
            lines.push(`no screenshot of the window: ${error.message}`);
        }
        lines.push(...session.describeApp(30).split("\n"));
    }
    return lines;
}

/// Where the test was declared, as "file:line" (the runner reports this module's line instead).
function callerLocation() {
    const frames = (new Error().stack ?? "").split("\n").slice(1);
    const own = frames.find((frame) => !frame.includes(import.meta.url) && frame.includes("file://"));
    const match = own ? /file:\/\/(?:.*\/)?([^/]+?):(\d+):\d+\)?$/.exec(own.trim()) : null;
    return match ? `${match[1]}:${match[2]}` : testFile;
}

/// Adds lines to a failure's stack, so that the runner's report and its summary of failures both show them.
function annotate(error, lines) {
    const failure = error instanceof Error ? error : new Error(String(error));
    try {
        failure.stack = `${failure.stack ?? failure.message}\n${lines.join("\n")}`;
    } catch {
        // a frozen error keeps its stack; the lines are lost
    }
    return failure;
}

/// Runs a test's function within its limit; on a failure or at the limit, reports first.
function guarded(fn, limit, location) {
    if (typeof fn !== "function" || fn.length > 1) return fn; // a callback-style test keeps the runner's own handling
    return async function (t) {
        let timer;
        const expired = new Promise((_, reject) => {
            if (!(limit < 2 ** 31)) return; // no limit
            timer = setTimeout(
                () => reject(new Error(`the test did not finish within ${limit / 1000} s (a test that needs longer sets its own "timeout")`)),
                limit,
            );
        });
        try {
            return await Promise.race([fn.call(this, t), expired]);
        } catch (error) {
            let report;
            const reported = failureReport(t.name).then((lines) => (report = lines));
            await Promise.race([reported, new Promise((r) => setTimeout(r, REPORT_LIMIT))]);
            throw annotate(error, [
                `the test: ${location}`,
                ...(report ?? ["no screenshot and no last lines: the report took too long"]),
            ]);
        } finally {
            clearTimeout(timer);
        }
    };
}

/// The runner's test function with our limit as the default and the function guarded.
function withLimits(original) {
    const wrapped = function (...args) {
        const name = typeof args[0] === "string" ? args.shift() : undefined;
        const options = typeof args[0] === "object" && args[0] !== null ? args.shift() : {};
        const limit = options.timeout ?? TEST_LIMIT;
        const fn = guarded(args[0], limit, callerLocation());
        // The runner's own limit is the last resort, after the report has had its time.
        const withDefault = { ...options, timeout: limit < 2 ** 31 ? limit + REPORT_LIMIT + 5000 : limit };
        return name === undefined ? original(withDefault, fn) : original(name, withDefault, fn);
    };
    for (const variant of ["only", "skip", "todo"]) {
        wrapped[variant] = (...args) => {
            const name = typeof args[0] === "string" ? args.shift() : undefined;
            const options = typeof args[0] === "object" && args[0] !== null ? args.shift() : {};
            return wrapped(...(name === undefined ? [] : [name]), { ...options, [variant]: true }, ...args);
        };
    }
    return wrapped;
}

function hookWithLimit(original) {
    return (fn, options = {}) => original(fn, { timeout: HOOK_LIMIT, ...options });
}

/// A process's start time (in clock ticks since boot), which tells it from a later one with its pid; null once it is gone.
function startTime(pid) {
    try {
        const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
        const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
        return fields[0] === "Z" || fields[0] === "X" ? null : fields[19];
    } catch {
        return null;
    }
}

/// Each test file's process marks what it starts, and so everything that starts, with its own id.
const OWNER = "TARNWICK_E2E_OWNER";
const ownerOf = (pid) => `${pid}:${startTime(pid)}:${basename(process.argv[1] ?? "")}`;

/// The processes of this run that a test file's process started and outlived, by the file's name.
function leftBehind() {
    const run = process.env.TARNWICK_E2E_RUN;
    const found = [];
    if (!run) return found;
    for (const entry of readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        let environ;
        try {
            environ = readFileSync(`/proc/${entry}/environ`, "utf8").split("\0");
        } catch {
            continue; // gone, or not ours to read
        }
        if (!environ.includes(`TARNWICK_E2E_RUN=${run}`)) continue;
        const owner = environ.find((v) => v.startsWith(`${OWNER}=`))?.slice(OWNER.length + 1);
        const [pid, start, file] = owner?.split(":") ?? [];
        if (!pid || startTime(Number(pid)) === start) continue;
        let name = "?";
        try {
            name = readFileSync(`/proc/${entry}/comm`, "utf8").trim();
        } catch {
            // gone meanwhile
        }
        found.push({ pid: Number(entry), name, file });
    }
    return found;
}

/// Ends what earlier test files left behind and waits (at most 10 s) until it is gone.
function endLeftBehind() {
    const left = leftBehind();
    if (left.length === 0) return;
    const files = [...new Set(left.map((p) => p.file))].join(", ");
    process.stderr.write(
        `e2e: ended what ${files} left running after its process ended: ${left.map((p) => `${p.name} (pid ${p.pid})`).join(", ")}\n`,
    );
    for (const { pid } of left) {
        try {
            process.kill(pid, "SIGKILL");
        } catch {
            // gone already
        }
    }
    const deadline = Date.now() + 10000;
    const pause = new Int32Array(new SharedArrayBuffer(4));
    while (left.some(({ pid }) => startTime(pid) !== null) && Date.now() < deadline) Atomics.wait(pause, 0, 0, 50);
    const stay = left.filter(({ pid }) => startTime(pid) !== null);
    if (stay.length) process.stderr.write(`e2e: still running after 10 s: ${stay.map((p) => `${p.name} (pid ${p.pid})`).join(", ")}\n`);
}

// Only in the process that runs a test file, not in the runner that starts them.
if (testFile.endsWith(".test.mjs")) {
    endLeftBehind();
    process.env[OWNER] = ownerOf(process.pid);
    const require = createRequire(import.meta.url);
    const runner = require("node:test");
    const test = withLimits(runner.test);
    runner.test = test;
    runner.it = test;
    for (const hook of ["before", "after", "beforeEach", "afterEach"]) runner[hook] = hookWithLimit(runner[hook]);
    // `import { test } from "node:test"` in the test files now sees these.
    syncBuiltinESMExports();
}
