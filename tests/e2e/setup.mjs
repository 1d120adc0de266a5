// Loaded by run.sh before every test file (node --import): gives each test
// and hook a time limit unless it names its own, and makes a failed test
// leave a screenshot of every open application and its last lines in the
// test's report. `node --test-timeout` can't do the first: it limits the
// whole file, not each test.
import { mkdirSync } from "node:fs";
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

// Only in the process that runs a test file, not in the runner that starts them.
if (testFile.endsWith(".test.mjs")) {
    const require = createRequire(import.meta.url);
    const runner = require("node:test");
    const test = withLimits(runner.test);
    runner.test = test;
    runner.it = test;
    for (const hook of ["before", "after", "beforeEach", "afterEach"]) runner[hook] = hookWithLimit(runner[hook]);
    // `import { test } from "node:test"` in the test files now sees these.
    syncBuiltinESMExports();
}
