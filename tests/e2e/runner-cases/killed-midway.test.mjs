// A test file whose process dies mid-run as a crash or a kill ends it: it
// starts the application, notes its process and kills itself with SIGKILL,
// so nothing of its own can end the application. Run by runner.test.mjs,
// not by the whole suite (run.sh runs only the files beside it).
import { writeFileSync } from "node:fs";
import { test } from "node:test";

import { scratchDirs, startApp } from "../app.mjs";

test("starts the application and is killed", async () => {
    const session = await startApp(scratchDirs());
    writeFileSync(process.env.TARNWICK_RUNNER_CASE_NOTE, JSON.stringify({ app: session.appPid }));
    process.kill(process.pid, "SIGKILL");
});
