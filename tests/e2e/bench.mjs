// Measures the command bridge and event delivery in the real window:
//   tests/e2e/run.sh is not needed; run under a display and a bus, e.g.
//   xvfb-run -a dbus-run-session -- node tests/e2e/bench.mjs build/release/src/tarnwick
import { Session } from "./webdriver.mjs";

const binary = process.argv[2];
const session = await Session.start({ binary: new URL(binary, `file://${process.cwd()}/`).pathname });
try {
    await session.ready();
    const roundTrip = await session.executeAsync(`
        const done = arguments[0];
        (async () => {
            for (let i = 0; i < 200; i++) await tarnwick.invoke("plugin:app|version");
            const n = 2000;
            const start = performance.now();
            for (let i = 0; i < n; i++) await tarnwick.invoke("plugin:app|version");
            done((performance.now() - start) / n);
        })();`);
    console.log(`command round trip: ${roundTrip.toFixed(3)} ms`);

    const delivery = await session.executeAsync(`
        const done = arguments[0];
        (async () => {
            const logs = [];
            for (let i = 0; i < 10000; i++) {
                logs.push({ id: i, raw: "2024-01-15T10:00:00Z INFO request handled path=/api/items/" + i + " status=200 duration_ms=12 user=alice@example.com trace=4bf92f3577b34da6a3ce929d0e0e4736",
                    parsed: { level: "INFO", path: "/api/items/" + i, status: 200, duration_ms: 12 },
                    _received_at: "2024-01-15T10:00:00.123Z" });
            }
            const payload = { tabId: "bench", window: { logs, has_more_before: false, has_more_after: false,
                total: 10000, first_id: 0, last_id: 9999 }, pinnedIds: [], markers: [], unfilteredTotal: 10000 };
            const text = JSON.stringify(payload);
            const size = text.length;
            const parseTimes = [];
            for (let round = 0; round < 6; round++) {
                const start = performance.now();
                JSON.parse(text);
                parseTimes.push(performance.now() - start);
            }
            const times = [];
            let resolveOne;
            await tarnwick.listen("tab-window-updated", (e) => resolveOne(e.payload));
            // The page's own sending costs the same as an emit that nobody receives.
            const sendTimes = [];
            for (let round = 0; round < 6; round++) {
                const start = performance.now();
                await tarnwick.emit("nobody-listens", payload);
                sendTimes.push(performance.now() - start);
            }
            for (let round = 0; round < 6; round++) {
                const got = new Promise((r) => (resolveOne = r));
                const start = performance.now();
                tarnwick.emit("tab-window-updated", payload);
                const received = await got;
                if (received.window.logs.length !== 10000) throw new Error("short");
                times.push(performance.now() - start);
            }
            done({ size, times, sendTimes, parseTimes });
        })().catch((e) => done({ error: String(e) }));`);
    if (delivery.error) throw new Error(delivery.error);
    const median = (list) => list.slice(1).sort((a, b) => a - b)[Math.floor((list.length - 1) / 2)];
    const total = median(delivery.times);
    const send = median(delivery.sendTimes);
    console.log(`event of ${(delivery.size / 1e6).toFixed(2)} MB: page -> backend -> page ${total.toFixed(1)} ms, ` +
        `page -> backend ${send.toFixed(1)} ms, so backend -> page about ${(total - send).toFixed(1)} ms ` +
        `(of which JSON.parse in the page alone ${median(delivery.parseTimes).toFixed(1)} ms)`);
} finally {
    await session.stop();
}
