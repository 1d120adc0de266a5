// The runner itself (run.sh), run on two files of its own: a test file whose
// process is killed mid-run leaves nothing running, so the next file gets an
// application of its own, and the run still ends soon with a readable report.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";

import { binary } from "./app.mjs";

const here = dirname(fileURLToPath(import.meta.url));

/// Runs run.sh on `files`; resolves to its exit code, its output and how long it took.
function runRunner(files, env, limitMs) {
    return new Promise((resolve) => {
        const started = Date.now();
        // Without the mark of a test file's process, which would make the inner runner refuse to run files.
        const { NODE_TEST_CONTEXT: _, ...outer } = process.env;
        const run = spawn(join(here, "run.sh"), [binary, ...files.map((f) => join(here, f))], {
            env: { ...outer, ...env },
            stdio: ["ignore", "pipe", "pipe"],
        });
        let output = "";
        for (const stream of [run.stdout, run.stderr]) stream.on("data", (chunk) => (output += chunk));
        // run.sh ends what it started when it is stopped.
        const timer = setTimeout(() => run.kill("SIGTERM"), limitMs);
        run.on("close", (code, signal) => {
            clearTimeout(timer);
            resolve({ code, signal, output, ms: Date.now() - started });
        });
    });
}

test("a test file killed mid-run leaves nothing running: the next file gets its own application", { timeout: 55000 }, async () => {
    const note = join(mkdtempSync(join(tmpdir(), "tarnwick-runner-")), "killed.json");
    const files = ["runner-cases/killed-midway.test.mjs", "runner-cases/next-file.test.mjs"];
    const { code, signal, output, ms } = await runRunner(files, { TARNWICK_RUNNER_CASE_NOTE: note }, 50000);
    const report = `run.sh's output:\n${output}`;
    assert.ok(ms < 50000, `the run took ${ms / 1000} s\n${report}`);
    assert.equal(signal, null, report);
    assert.equal(code, 1, report);
    for (const expected of [
        /e2e: ended what killed-midway\.test\.mjs left running after its process ended: [^\n]*tarnwick \(pid \d+\)/,
        /✖ [^\n]*killed-midway\.test\.mjs/,
        /✔ gets an application of its own/,
        /ℹ pass 1\n/,
        /ℹ fail 1\n/,
    ])
        assert.ok(expected.test(output), `${expected} not in ${report}`);
});
