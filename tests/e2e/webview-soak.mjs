// Whether the web view's process lives through a full tab that receives a few
// hundred lines a second while a person scrolls, presses keys and switches
// between list and table (real input through xdotool). Runs the program
// several times and counts the runs whose web process ended. Not a test: it
// prints figures. Run it under a display and a bus, for example
//   xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- \
//       node tests/e2e/webview-soak.mjs build/release/src/tarnwick [runs] [seconds]
// WEBKIT_FORCE_COMPOSITING_MODE=1 compares the compositing web view.
import { resolve } from "node:path";

process.env.TARNWICK_BINARY = resolve(process.argv[2] ?? "build/release/src/tarnwick");
const runs = Number(process.argv[3] ?? 6);
const seconds = Number(process.argv[4] ?? 60);
const { descendants, startStreamedTab } = await import("./streamed-tab.mjs");
const { centreOf, realInput } = await import("./real-input.mjs");

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const LIMIT = 10000;

/** The pids of the program's web processes. */
const webProcesses = (rootPid) => [...descendants(rootPid)].filter(([, p]) => p.name.startsWith("WebKitWebProces")).map(([pid]) => pid);

const results = [];
for (let run = 1; run <= runs; run++) {
    let n = 0;
    const line = () => JSON.stringify({ level: ["info", "warn", "error"][n % 3], msg: `request ${++n} handled`, path: `/a/${n % 97}` });
    let outcome = "lived";
    let session = null;
    let socket = null;
    try {
        ({ session, socket } = await startStreamedTab({ tabId: "9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d", name: "Soak", maxLogs: LIMIT }));
        for (let i = 0; i < LIMIT; i += 500) socket.write(Array.from({ length: 500 }, line).join("\n") + "\n");
        const web = webProcesses(session.driver.pid);
        const input = await realInput(session);
        const list = await centreOf(session, "[data-log-list]");
        const table = await centreOf(session, '[title^="Table view"]');
        const listMode = await centreOf(session, '[title^="List view"]');
        const start = Date.now();
        // 150 to 500 lines a second, changing every 5 s.
        let rate = 150;
        let sent = 0;
        let since = Date.now();
        while (Date.now() - start < seconds * 1000) {
            const due = Math.floor(((Date.now() - since) / 1000) * rate);
            if (due > sent) {
                socket.write(Array.from({ length: due - sent }, line).join("\n") + "\n");
                sent = due;
            }
            const t = Math.floor((Date.now() - start) / 250);
            if (t % 20 === 0 && Date.now() - since > 5000) {
                rate = 150 + Math.floor(Math.random() * 351);
                since = Date.now();
                sent = 0;
            }
            // A person at the list: the wheel, keys and the two modes.
            switch (t % 12) {
                case 1: input.wheel(...list, -2); break;
                case 3: input.wheel(...list, 3); break;
                case 5: input.key("Up", "Up", "Down"); break;
                case 7: input.click(...table); break;
                case 9: input.click(...listMode); break;
                case 11: input.key("ctrl+shift+s"); break;
            }
            await sleep(250);
            if (web.some((pid) => !webProcesses(session.driver.pid).includes(pid))) {
                outcome = `web process ended after ${Math.round((Date.now() - start) / 1000)} s`;
                break;
            }
        }
    } catch (error) {
        outcome = `failed: ${String(error.message ?? error).split("\n")[0]}`;
    } finally {
        socket?.destroy();
        await session?.stop().catch(() => {});
    }
    results.push(outcome);
    console.error(`run ${run}: ${outcome}`);
}
console.log(JSON.stringify({ runs, seconds, compositing: process.env.WEBKIT_FORCE_COMPOSITING_MODE ? "forced" : "default", results }, null, 2));
