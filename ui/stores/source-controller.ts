// Keeps the state of every tab's sources in the tabs store in step with the
// backend by polling, and restarts the active tab's sources on request.

import { errorText, invoke } from "./backend";
import { log } from "./logger";
import { oneAtATime } from "./one-at-a-time";
import { backendCounterpart } from "./status-format";
import { tabsStore } from "./tabs.svelte";
import { toLogSourceType, type TabSourceConfig } from "./tab-record";
import type { LogSource } from "./types";

export const SOURCE_POLL_MS = 2000;

export class SourceController {
    private timer: ReturnType<typeof setInterval> | null = null;
    private readonly timedPoll = oneAtATime(() => this.poll());

    async poll(): Promise<void> {
        for (const tab of tabsStore.tabs) {
            let running: LogSource[];
            try {
                running = await invoke<LogSource[]>("list_tab_sources", { tabId: tab.id });
            } catch (error) {
                log.error(`[SourceController] Failed to list sources for tab ${tab.id}: ${errorText(error)}`);
                continue;
            }
            // The record as it is now: it may have changed while the answer was on its way.
            const current = tabsStore.getTab(tab.id);
            if (!current) continue;
            let changed = false;
            const sources = current.sources.map((source): TabSourceConfig => {
                const next = sourceState(source, running);
                if (next.status !== source.status || next.error !== source.error) changed = true;
                return next;
            });
            if (changed) tabsStore.updateTab(tab.id, { sources });
        }
    }

    startPolling(interval = SOURCE_POLL_MS): void {
        if (this.timer) return;
        void this.timedPoll();
        this.timer = setInterval(() => void this.timedPoll(), interval);
    }

    stopPolling(): void {
        if (this.timer) clearInterval(this.timer);
        this.timer = null;
    }

    /** Removes and re-adds every enabled source of the active tab, then polls once. */
    async restartListeners(): Promise<void> {
        const tab = tabsStore.activeTab;
        if (!tab) return;
        for (const source of tab.sources) {
            if (!source.enabled) continue;
            // With its own bind address: a public listener must come back public.
            const sourceType = toLogSourceType(source);
            if (!sourceType) continue;
            try {
                await invoke("remove_tab_source", { tabId: tab.id, sourceType });
                await invoke("add_tab_source", { tabId: tab.id, sourceType });
            } catch (error) {
                log.error(`[SourceController] Failed to restart source: ${errorText(error)}`);
            }
        }
        await this.poll();
    }
}

function sourceState(source: TabSourceConfig, running: LogSource[]): TabSourceConfig {
    if (!source.enabled) return { ...source, status: "stopped", error: undefined };
    const backend = backendCounterpart(source, running);
    if (!backend) {
        return source.status === "error"
            ? source
            : { ...source, status: "error", error: "Source not running in backend" };
    }
    if (typeof backend.status === "string") return { ...source, status: backend.status, error: undefined };
    return { ...source, status: "error", error: backend.status.error.message };
}

export const sourceController = new SourceController();
