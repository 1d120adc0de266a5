// Texts of the status bar: sizes, the clock, the log rate and the live state
// of a tab's configured sources.

import type { TabSourceConfig } from "./tab-record";
import type { LogSource } from "./types";

const UNITS = ["B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"];

/** Decimal units, at least three significant digits, no trailing zeros: 1234 → "1.23 kB". */
export function formatBytes(bytes: number): string {
    if (!Number.isFinite(bytes) || bytes < 1) return `${bytes} B`;
    let unit = 0;
    let value = bytes;
    for (;;) {
        while (value >= 1000 && unit < UNITS.length - 1) {
            value /= 1000;
            unit++;
        }
        const digits = value >= 100 ? 0 : value >= 10 ? 1 : 2;
        const rounded = Number(value.toFixed(digits));
        // 999 999 bytes round to 1000 kB: that is 1 MB.
        if (rounded < 1000 || unit === UNITS.length - 1) return `${rounded} ${UNITS[unit]}`;
        value = rounded;
    }
}

const pad = (n: number) => String(n).padStart(2, "0");

/** YYYY-MM-DD HH:MM:SS in local time. */
export function clockText(date: Date): string {
    return (
        `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())} ` +
        `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`
    );
}

/** The mean of the last five per-second increments of the log count. */
export class LogRate {
    private previous = 0;
    private window: number[] = [];
    private key: string | null | undefined;

    /**
     * Called once a second with the current count; returns the rate. With a
     * key (the tab counted, null for none), a switch from one tab to another
     * starts afresh: the other tab's count is no arrival. The first tab counts
     * from what came before it, so lines it took before this tick count.
     */
    tick(count: number, key?: string | null): number {
        if (key !== undefined && key !== this.key) {
            if (this.key !== undefined && this.key !== null) {
                this.previous = count;
                this.window = [];
            }
            this.key = key;
        }
        this.window = [...this.window, Math.max(0, count - this.previous)].slice(-5);
        this.previous = count;
        return this.rate;
    }

    get rate(): number {
        return this.window.length === 0 ? 0 : Math.round(this.window.reduce((a, b) => a + b, 0) / this.window.length);
    }
}

export function rateColour(rate: number): string {
    return rate >= 1000 ? "text-error-ink" : rate >= 100 ? "text-warning-ink" : "text-base-muted";
}

/** The backend's running source for a configured one: same type and port, or same path. */
export function backendCounterpart(source: TabSourceConfig, running: LogSource[]): LogSource | undefined {
    return running.find((r) => {
        if (r.type !== source.type) return false;
        if (r.type === "file") return r.path === source.file?.path;
        return source.type !== "file" && r.port === source[source.type]?.port;
    });
}

export type ShownStatus = "active" | "stopped" | "disabled" | "error";

export function shownStatus(source: TabSourceConfig, running: LogSource[]): ShownStatus {
    if (!source.enabled) return "disabled";
    const backend = backendCounterpart(source, running);
    if (!backend) return "error";
    if (typeof backend.status === "string") return backend.status;
    return "error" in backend.status ? "error" : "active";
}

export const STATUS_COLOUR: Record<ShownStatus, string> = {
    active: "text-success-ink",
    stopped: "text-base-muted",
    disabled: "text-base-faint",
    error: "text-error-ink",
};
