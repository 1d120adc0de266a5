// What each control of a tab's settings does when it saves: the tab's record,
// its log state and the backend, one key at a time. A handler that fails
// throws, so that its control shows "Error".

import { errorText, invoke } from "./backend";
import { reparseTabLogs, setTabPipeline } from "./definitions";
import type { FieldSettings } from "./field-settings";
import { log } from "./logger";
import { sourceChanges } from "./source-validation";
import { tabsStore } from "./tabs.svelte";
import { toLogSourceType, type TabSourceConfig } from "./tab-record";
import type { LogPipeline } from "./types";

export const MIN_TAB_LOGS = 1000;
export const MAX_TAB_LOGS = 50000;

/** The parts of a tab's log state that its settings change. */
export interface TabFieldState {
    visibleFields: ReadonlySet<string>;
    fieldOrder: string[];
    fieldColors: ReadonlyMap<string, string>;
    fieldAliases: Record<string, string[]>;
    knownFields: ReadonlySet<string>;
    setMaxLogLimit(limit: number): void;
}

export interface TabSettingsDeps {
    state(): TabFieldState | null;
    /** Writes the tab's view settings into its record. */
    writeViewState(): void;
}

export function clampLogLimit(value: number): number {
    if (!Number.isFinite(value)) return MIN_TAB_LOGS;
    return Math.round(Math.min(MAX_TAB_LOGS, Math.max(MIN_TAB_LOGS, value)));
}

export class TabSettingsHandlers {
    constructor(
        private readonly tabId: string,
        private readonly deps: TabSettingsDeps,
    ) {}

    async tabName(name: string): Promise<void> {
        const trimmed = name.trim();
        if (trimmed === "") return;
        tabsStore.updateTab(this.tabId, { name: trimmed });
    }

    async maxLogs(limit: number): Promise<void> {
        tabsStore.updateTab(this.tabId, { maxLogs: limit });
        this.deps.state()?.setMaxLogLimit(limit);
        try {
            await invoke("set_tab_log_limit", { tabId: this.tabId, limit });
        } catch (error) {
            log.error(`[TabSettings] Failed to update tab log limit: ${errorText(error)}`);
            throw error;
        }
    }

    async autoDetectEnabled(enabled: boolean): Promise<void> {
        tabsStore.updateTab(this.tabId, { autoDetectEnabled: enabled });
    }

    /** Removes what the new list dropped or switched off, then adds every enabled source. */
    async sources(next: TabSourceConfig[]): Promise<void> {
        const before = tabsStore.getTab(this.tabId)?.sources ?? [];
        const { remove, add } = sourceChanges(before, next);
        for (const source of remove) {
            const sourceType = toLogSourceType(source);
            if (!sourceType) continue;
            try {
                await invoke("remove_tab_source", { tabId: this.tabId, sourceType });
            } catch (error) {
                log.error(`[TabSettings] Failed to remove source: ${errorText(error)}`);
            }
        }
        for (const source of add) {
            const sourceType = toLogSourceType(source);
            if (!sourceType) continue;
            try {
                await invoke("add_tab_source", { tabId: this.tabId, sourceType });
            } catch (error) {
                log.error(`[TabSettings] Failed to add source: ${errorText(error)}`);
            }
        }
        tabsStore.updateTab(this.tabId, { sources: next });
    }

    async fields(settings: FieldSettings): Promise<void> {
        const state = this.deps.state();
        if (!state) return;
        state.visibleFields = new Set(settings.visibleFields);
        state.fieldOrder = settings.fieldOrder;
        state.fieldColors = new Map(settings.fieldColors);
        state.fieldAliases = settings.fieldAliases;
        this.deps.writeViewState();
    }

    async pipeline(pipeline: LogPipeline | null, pipelineId: string | null): Promise<void> {
        const changed = (tabsStore.getTab(this.tabId)?.pipelineId ?? null) !== pipelineId;
        tabsStore.updateTab(this.tabId, { pipeline: pipeline ?? undefined, pipelineId: pipelineId ?? undefined });
        try {
            await setTabPipeline(this.tabId, pipeline);
            if (changed) log.info(`[TabSettings] Reparsed ${await reparseTabLogs(this.tabId)} logs`);
        } catch (error) {
            log.error(`[TabSettings] Failed to set tab pipeline: ${errorText(error)}`);
            throw error;
        }
    }

    async pipeLogsEnabled(enabled: boolean): Promise<void> {
        tabsStore.updateTab(this.tabId, { pipeLogsEnabled: enabled });
        const path = tabsStore.getTab(this.tabId)?.pipeLogsPath?.trim() ?? "";
        if (!enabled) return this.pipe(false, null);
        if (path !== "") return this.pipe(true, path);
    }

    async pipeLogsPath(path: string): Promise<void> {
        const trimmed = path.trim();
        tabsStore.updateTab(this.tabId, { pipeLogsPath: trimmed });
        if (tabsStore.getTab(this.tabId)?.pipeLogsEnabled && trimmed !== "") return this.pipe(true, trimmed);
    }

    private async pipe(enabled: boolean, path: string | null): Promise<void> {
        try {
            await invoke("set_tab_pipe_logs", { tabId: this.tabId, enabled, path });
        } catch (error) {
            log.error(`[TabSettings] Failed to ${enabled ? "enable" : "disable"} log piping: ${errorText(error)}`);
            throw error;
        }
    }
}
