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

/** The entries of each window this page rebuilt that are new objects, by the window's list. */
const freshOf = new WeakMap<readonly StoredLogEntry[], readonly StoredLogEntry[]>();

/**
 * The entries of a window's list that the page had not held before, when the
 * list was rebuilt here; undefined for any other list (all may be new). Work
 * for each new entry then costs what changed.
 */
export function freshEntries(logs: readonly StoredLogEntry[]): readonly StoredLogEntry[] | undefined {
    return freshOf.get(logs);
}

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
        freshOf.set(logs, fresh);
        this.tabs.delete(p.tabId);
        this.tabs.set(p.tabId, { seq, logs });
        if (this.tabs.size > REMEMBERED_WINDOWS) this.tabs.delete(this.tabs.keys().next().value as string);
        return p;
    }
}

const CONCAT_PARTS = 1000;

/** Kept and new entries in the order of the runs; null when the runs do not fit. */
function rebuild(old: StoredLogEntry[], fresh: StoredLogEntry[], runs: unknown[]): StoredLogEntry[] | null {
    if (runs.length % 3 !== 0) return null;
    // Whole runs are copied as slices: a window is mostly one run of kept entries.
    const parts: StoredLogEntry[][] = [];
    let next = 0;
    for (let r = 0; r < runs.length; r += 3) {
        const [start, count, added] = [runs[r], runs[r + 1], runs[r + 2]] as number[];
        if (![start, count, added].every((n) => Number.isInteger(n) && n >= 0)) return null;
        if (start + count > old.length || next + added > fresh.length) return null;
        if (count > 0) parts.push(old.slice(start, start + count));
        if (added > 0) parts.push(fresh.slice(next, next + added));
        next += added;
    }
    if (next !== fresh.length) return null;
    if (parts.length === 1) return parts[0];
    // A window of many short runs has more parts than one call takes arguments.
    let out: StoredLogEntry[] = [];
    for (let i = 0; i < parts.length; i += CONCAT_PARTS) out = out.concat(...parts.slice(i, i + CONCAT_PARTS));
    return out;
}
