// The file after one whose process was killed (killed-midway.test.mjs): the
// application that one left is gone before this one's starts, and this one
// gets an application of its own rather than handing over to the old one.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { invoke, scratchDirs, startApp } from "../app.mjs";
import { processState } from "../webdriver.mjs";

test("gets an application of its own", async () => {
    const left = JSON.parse(readFileSync(process.env.TARNWICK_RUNNER_CASE_NOTE, "utf8"));
    // With the old application still running, this one would hand over to it and end: "did not start".
    const session = await startApp(scratchDirs());
    try {
        assert.notEqual(session.appPid, left.app);
        assert.deepEqual(await invoke(session, "plugin:app|version"), { ok: "1.0.3" });
        assert.equal(processState(left.app), "gone", `the application of the killed file (pid ${left.app})`);
    } finally {
        await session.stop();
    }
});
