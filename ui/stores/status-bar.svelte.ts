// The live figures of the status bar: the clock, the log rate, the active
// tab's running sources and the process memory, each on its own timer.

import { errorText, invoke, listen } from "./backend";
import { log } from "./logger";
import { oneAtATime } from "./one-at-a-time";
import { clockText, LogRate } from "./status-format";
import type { LogSource } from "./types";

export interface MemoryUsage {
    physical_mem: number;
    virtual_mem: number;
}

export interface DetailedMemoryStats {
    processPhysicalMem: number;
    processVirtualMem: number;
    components: { logStoreTotal: number; aggregationCache: number; other: number };
    tabs: Array<{
        tabId: string;
        tabName: string;
        logCount: number;
        logStoreBytes: number;
        aggregationCacheBytes: number;
        totalBytes: number;
    }>;
}

export class StatusBarState {
    clock = $state(clockText(new Date()));
    rate = $state(0);
    running = $state.raw<LogSource[]>([]);
    physicalMemory = $state(0);
    virtualMemory = $state(0);
    detailed = $state.raw<DetailedMemoryStats | null>(null);

    private logRate = new LogRate();
    private timers: Array<ReturnType<typeof setInterval>> = [];
    private memoryTimer: ReturnType<typeof setTimeout> | null = null;
    private detailTimer: ReturnType<typeof setInterval> | null = null;
    private readonly timedSources = oneAtATime(() => this.loadSources());
    private readonly timedDetails = oneAtATime(() => this.readDetails());
    private stopped = false;
    private unlisten: (() => void) | null = null;

    constructor(
        private readonly activeTabId: () => string | null,
        /** What the rate counts: entries the active tab took (a full tab's count stays at its limit). */
        private readonly logCount: () => number,
    ) {}

    start(): void {
        this.stopped = false;
        this.memoryTimer = setTimeout(() => void this.readMemory(), 100);
        this.timers.push(
            setInterval(() => (this.clock = clockText(new Date())), 1000),
            setInterval(() => (this.rate = this.logRate.tick(this.logCount(), this.activeTabId())), 1000),
            setInterval(() => void this.timedSources(), 2000),
        );
        void this.timedSources();
        listen("source-changed", ({ payload }) => {
            if (!payload || payload === this.activeTabId()) void this.loadSources();
        }).then(
            (stop) => (this.stopped ? stop() : (this.unlisten = stop)),
            (error) => log.error(`[Statusbar] Failed to listen for source changes: ${errorText(error)}`),
        );
    }

    stop(): void {
        this.stopped = true;
        for (const t of this.timers) clearInterval(t);
        this.timers = [];
        if (this.memoryTimer) clearTimeout(this.memoryTimer);
        this.stopDetails();
        this.unlisten?.();
    }

    async loadSources(): Promise<void> {
        const tabId = this.activeTabId();
        if (!tabId) {
            this.running = [];
            return;
        }
        try {
            const list = await invoke<LogSource[]>("list_tab_sources", { tabId });
            if (this.activeTabId() === tabId) this.running = list;
        } catch (error) {
            log.error(`[Statusbar] Failed to load sources: ${errorText(error)}`);
            this.running = [];
        }
    }

    private async readMemory(): Promise<void> {
        if (this.stopped) return;
        let next = 1000;
        try {
            const usage = await invoke<MemoryUsage>("get_memory_usage");
            this.physicalMemory = usage.physical_mem;
            this.virtualMemory = usage.virtual_mem;
        } catch (error) {
            log.error(`[MemoryDropdown] Failed to read memory usage: ${errorText(error)}`);
            next = 5000;
        }
        if (!this.stopped) this.memoryTimer = setTimeout(() => void this.readMemory(), next);
    }

    /** The breakdown, at once and every 2 s while its popup is open. */
    startDetails(): void {
        void this.timedDetails();
        this.detailTimer ??= setInterval(() => void this.timedDetails(), 2000);
    }

    stopDetails(): void {
        if (this.detailTimer) clearInterval(this.detailTimer);
        this.detailTimer = null;
    }

    private async readDetails(): Promise<void> {
        try {
            this.detailed = await invoke<DetailedMemoryStats>("get_detailed_memory_stats");
        } catch (error) {
            log.error(`[MemoryDropdown] Failed to read memory details: ${errorText(error)}`);
        }
    }
}
