import { bench, describe } from "vitest";
import { TabState } from "$stores/tab-log-state.svelte";
import { WindowCache } from "$stores/window-cache";
import type { StoredLogEntry, TabWindowUpdated } from "$stores/types";
import { windowUpdate } from "../log-windows";

function entry(n: number): StoredLogEntry {
    const value = {
        level: ["info", "warn", "error"][n % 3],
        msg: `request ${n} handled`,
        path: `/api/items/${n}`,
        status: 200,
        user: { id: n % 100, name: "ann" },
    };
    return {
        id: `log-1705309503042-${n}`,
        _received_at: "2024-01-15T09:05:03.042Z",
        Json: { raw: JSON.stringify(value), value },
    };
}

function payload(start: number, count: number, markers = 0): TabWindowUpdated {
    const logs = Array.from({ length: count }, (_, i) => entry(start + i));
    return windowUpdate("t", logs, {
        pinnedIds: [logs[10].id],
        markers: Array.from({ length: markers }, (_, i) => ({
            id: `marker-t-${i}`,
            label: `m${i}`,
            createdAt: "",
            color: null,
            insertedAfterLogId: logs[i * 100].id,
        })),
    });
}

describe("applying a 10 000-entry window to a tab's log state", () => {
    const first = payload(0, 10000);
    const state = new TabState("t");
    state.applyWindowSnapshot(first);
    // The next window as the door module rebuilds it: the same objects, 17 trimmed and 17 new.
    const next = payload(10000, 17);
    const slid: TabWindowUpdated = {
        ...first,
        window: { ...first.window, logs: [...first.window.logs.slice(17), ...next.window.logs] },
    };
    let flip = false;

    bench("a sliding window of kept entries", () => {
        flip = !flip;
        state.applyWindowSnapshot(flip ? slid : first);
    });

    const withMarkers = payload(0, 10000, 20);
    const marked = new TabState("m");
    bench("a sliding window with 20 markers", () => {
        marked.applyWindowSnapshot(withMarkers);
    });

    bench("a window of 10 000 new entries (fields searched)", () => {
        new TabState("n").applyWindowSnapshot(payload(0, 10000));
    });

    bench("rebuilding a window from a difference of 17 entries", () => {
        const cache = new WindowCache();
        cache.take({ ...first, window: { ...first.window, logs: first.window.logs }, windowSeq: 1 } as never);
        cache.take({ ...next, windowSeq: 2, windowBase: 1, windowRuns: [17, 9983, 17] } as never);
    });
});
