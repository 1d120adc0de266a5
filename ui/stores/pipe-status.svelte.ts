// A tab's pipe file while it refuses lines (a full disk, a FIFO nobody
// reads), as the backend reports it in the tab's statistics: read while the
// tab's piping settings are on screen, so that they say so and stop saying
// so once the file takes lines again.

import { errorText, invoke } from "./backend";
import { log } from "./logger";
import { formatCount } from "./number-format";
import { oneAtATime } from "./one-at-a-time";

/** Why a tab's pipe file takes no lines, since when (UTC) and how often. */
export interface PipeFailure {
    message: string;
    failed_writes: number;
    since: string;
}

interface TabStatsReply {
    pipe_error?: PipeFailure | null;
}

export const PIPE_STATUS_INTERVAL_MS = 2000;

export class PipeStatusWatch {
    failure = $state.raw<PipeFailure | null>(null);
    private timer: ReturnType<typeof setInterval> | null = null;
    private readonly timedRefresh = oneAtATime(() => this.refresh());

    constructor(
        private readonly tabId: string,
        private readonly intervalMs = PIPE_STATUS_INTERVAL_MS,
    ) {}

    /** Reads the status now and then every interval until `stop`. */
    start(): void {
        if (this.timer !== null) return;
        void this.timedRefresh();
        this.timer = setInterval(() => void this.timedRefresh(), this.intervalMs);
    }

    stop(): void {
        if (this.timer !== null) clearInterval(this.timer);
        this.timer = null;
    }

    async refresh(): Promise<void> {
        try {
            const stats = await invoke<TabStatsReply | null>("get_tab_stats", { tabId: this.tabId });
            this.failure = stats?.pipe_error ?? null;
        } catch (error) {
            log.warn(`[PipeStatus] Failed to read the tab's statistics: ${errorText(error)}`);
        }
    }
}

/** What the tab's settings say while the file refuses lines. */
export function describePipeFailure(failure: PipeFailure, locale?: string): string {
    const since = new Date(failure.since);
    const when = Number.isNaN(since.getTime()) ? failure.since : since.toLocaleTimeString(locale);
    const n = failure.failed_writes;
    const writes = `${formatCount(n)} ${n === 1 ? "write" : "writes"}`;
    return `Logs are not reaching the file: ${failure.message}. ${writes} failed since ${when}; piping goes on by itself once the file takes data again.`;
}
