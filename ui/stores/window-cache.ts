// The last window of each tab this page received, so that a window sent as
// the difference from it is rebuilt into the whole payload, keeping the
// objects of the entries that stayed: a new window costs the page what
// changed, not what it holds.

import type { StoredLogEntry, TabWindowUpdated } from "./types";

/** What the desktop layer adds to a window it numbers. */
interface Numbered {
    windowSeq?: unknown;
    windowBase?: unknown;
    windowRuns?: unknown;
}

/** As many tabs as the desktop layer remembers, forgotten in the same order. */
export const REMEMBERED_WINDOWS = 64;

interface Kept {
    seq: number;
    logs: StoredLogEntry[];
}

export class WindowCache {
    private tabs = new Map<string, Kept>();

    /**
     * The payload as its listeners see it: unnumbered payloads unchanged,
     * numbered ones whole. Null when it builds on a window this page does
     * not hold; the tab must then be sent whole again.
     */
    take(payload: unknown): TabWindowUpdated | null {
        const p = payload as TabWindowUpdated & Numbered;
        if (!p || typeof p !== "object" || typeof p.windowSeq !== "number") return p;
        const seq = p.windowSeq;
        const { windowBase: base, windowRuns: runs } = p;
        delete p.windowSeq;
        delete p.windowBase;
        delete p.windowRuns;
        const fresh = Array.isArray(p.window?.logs) ? p.window.logs : [];
        let logs = fresh;
        if (base !== undefined) {
            const kept = this.tabs.get(p.tabId);
            const rebuilt = kept && kept.seq === base && Array.isArray(runs) ? rebuild(kept.logs, fresh, runs) : null;
            if (!rebuilt) {
                this.tabs.delete(p.tabId);
                return null;
            }
            logs = rebuilt;
            p.window.logs = logs;
        }
        this.tabs.delete(p.tabId);
        this.tabs.set(p.tabId, { seq, logs });
        if (this.tabs.size > REMEMBERED_WINDOWS) this.tabs.delete(this.tabs.keys().next().value as string);
        return p;
    }
}

/** Kept and new entries in the order of the runs; null when the runs do not fit. */
function rebuild(old: StoredLogEntry[], fresh: StoredLogEntry[], runs: unknown[]): StoredLogEntry[] | null {
    if (runs.length % 3 !== 0) return null;
    const out: StoredLogEntry[] = [];
    let next = 0;
    for (let r = 0; r < runs.length; r += 3) {
        const [start, count, added] = [runs[r], runs[r + 1], runs[r + 2]] as number[];
        if (![start, count, added].every((n) => Number.isInteger(n) && n >= 0)) return null;
        if (start + count > old.length || next + added > fresh.length) return null;
        for (let i = start; i < start + count; i++) out.push(old[i]);
        for (let i = 0; i < added; i++) out.push(fresh[next++]);
    }
    return next === fresh.length ? out : null;
}
