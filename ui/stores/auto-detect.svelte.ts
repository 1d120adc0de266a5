// The window's view of the backend's format detection: the last status the
// backend reported for each tab, which tabs this window is triggering, and
// starting a detection with the LLM configuration of the settings.
//
// The backend reports "auto-detect-ready" for every new sample from the tenth
// on; the window starts one detection per cycle: on the first report, or when
// asked, and not again until the tab's status is reset to idle (a new
// pipeline, a cancel, a cleared history, detection switched on again).

import { errorText, invoke } from "./backend";
import { llmSettings } from "./llm-settings.svelte";
import { log } from "./logger";
import type { AutoDetectResult } from "./types";

export type DetectionStatus =
    | { type: "Idle" }
    | { type: "Collecting"; sampleCount: number; startedAt: string }
    | { type: "Analyzing" }
    | { type: "Completed"; processorName: string; createdAt: string }
    | { type: "Failed"; error: string; canRetry: boolean }
    | { type: "Disabled" };

export type DetectionResult = AutoDetectResult;

const IDLE: DetectionStatus = { type: "Idle" };

const text = (value: unknown, fallback: string) => (typeof value === "string" ? value : fallback);

/** The backend's status record in the shape the views read; anything unknown is Idle. */
export function toDetectionStatus(raw: unknown): DetectionStatus {
    if (typeof raw !== "object" || raw === null || Array.isArray(raw)) return IDLE;
    const r = raw as Record<string, unknown>;
    switch (r.type) {
        case "idle":
            return IDLE;
        case "collecting":
            return {
                type: "Collecting",
                sampleCount: typeof r.sampleCount === "number" ? r.sampleCount : 0,
                startedAt: text(r.startedAt, ""),
            };
        case "analyzing":
            return { type: "Analyzing" };
        case "completed":
            return {
                type: "Completed",
                processorName: text(r.processorName, "Unknown"),
                createdAt: text(r.createdAt, ""),
            };
        case "failed":
            return { type: "Failed", error: text(r.error, "Unknown error"), canRetry: r.canRetry === true };
        case "disabled":
            return { type: "Disabled" };
        default:
            log.debug(`[AutoDetect] Unknown status type: ${JSON.stringify(raw)}`);
            return IDLE;
    }
}

export function toDetectionResult(raw: unknown): DetectionResult {
    const r = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
    const result: DetectionResult = { success: r.success === true };
    for (const key of ["processorId", "processorName", "pipelineId", "matchSource", "error", "matchRate"] as const) {
        if (r[key] !== undefined && r[key] !== null) (result as unknown as Record<string, unknown>)[key] = r[key];
    }
    return result;
}

export interface TriggerOptions {
    /**
     * False for detections the program starts by itself: those only try the
     * stored pipelines and processors, so no log line reaches a model unasked.
     */
    useLlm?: boolean;
}

export class AutoDetectStore {
    statuses = $state.raw(new Map<string, DetectionStatus>());
    triggering = $state.raw(new Set<string>());
    /** Tabs whose detection of the current cycle has been started; an idle status ends the cycle. */
    private cycleStarted = new Set<string>();

    getStatus(tabId: string): DetectionStatus {
        return this.statuses.get(tabId) ?? IDLE;
    }

    isDetecting(tabId: string): boolean {
        const type = this.getStatus(tabId).type;
        return type === "Collecting" || type === "Analyzing";
    }

    isTriggering(tabId: string): boolean {
        return this.triggering.has(tabId);
    }

    async trigger(
        tabId: string,
        parserType: "grok" | "regex" | null = null,
        options: TriggerOptions = {},
    ): Promise<DetectionResult> {
        if (this.triggering.has(tabId)) throw new Error("Detection already in progress");
        this.triggering = new Set(this.triggering).add(tabId);
        this.cycleStarted.add(tabId);
        try {
            const provider = llmSettings.provider;
            let llmConfig = null;
            if (options.useLlm !== false) {
                const key = await llmSettings.loadApiKeyForProvider(provider);
                if (llmSettings.isProviderConfigured(provider)) llmConfig = llmSettings.callConfig(key);
            }
            log.info(
                `[AutoDetect] Triggering detection for tab ${tabId} with provider: ${provider}, parser type: ${parserType ?? "auto"}`,
            );
            const custom = llmSettings.customConfig;
            log.debug(
                `[AutoDetect] Custom endpoint: ${custom.baseUrl}, model: ${custom.model}, configured: ${llmConfig !== null}`,
            );
            const result = toDetectionResult(await invoke("trigger_auto_detect", { tabId, parserType, llmConfig }));
            log.info(`[AutoDetect] Detection completed for tab ${tabId}: ${result.success ? "success" : "failed"}`);
            return result;
        } catch (error) {
            log.error(`[AutoDetect] Detection failed for tab ${tabId}: ${errorText(error)}`);
            throw error;
        } finally {
            const next = new Set(this.triggering);
            next.delete(tabId);
            this.triggering = next;
        }
    }

    /**
     * "auto-detect-ready": the first report of a cycle starts a detection that
     * tries the stored pipelines and processors only; later ones are ignored
     * (null) until the tab's status is reset.
     */
    triggerOnReady(tabId: string): Promise<DetectionResult> | null {
        if (this.cycleStarted.has(tabId)) {
            log.debug(`[AutoDetect] Detection for tab ${tabId} already started in this cycle`);
            return null;
        }
        return this.trigger(tabId, null, { useLlm: false });
    }

    /** Forgets every tab but these, the window's tabs now: a closed tab leaves nothing behind. */
    keepOnly(tabIds: ReadonlySet<string>): void {
        for (const id of this.cycleStarted) if (!tabIds.has(id)) this.cycleStarted.delete(id);
        const gone = [...this.statuses.keys()].filter((id) => !tabIds.has(id));
        if (gone.length === 0) return;
        const next = new Map(this.statuses);
        for (const id of gone) next.delete(id);
        this.statuses = next;
    }

    async setEnabled(tabId: string, enabled: boolean): Promise<void> {
        log.debug(`[AutoDetect] Set enabled=${enabled}`);
        try {
            await invoke("set_auto_detect_enabled", { tabId, enabled });
        } catch (error) {
            log.error(`[AutoDetect] Failed to set enabled for tab ${tabId}: ${errorText(error)}`);
            throw error;
        }
    }

    async getUnparsedLogs(tabId: string, limit = 20): Promise<string[]> {
        log.info(`[AutoDetect] Fetching up to ${limit} unparsed logs for tab ${tabId}`);
        try {
            const logs = await invoke<string[]>("get_unparsed_logs", { tabId, limit });
            log.info(`[AutoDetect] Got ${logs.length} unparsed logs for tab ${tabId}`);
            if (logs.length > 0) {
                const first = logs[0];
                log.debug(`[AutoDetect] First sample: ${first.length > 100 ? `${first.slice(0, 100)}...` : first}`);
            }
            return logs;
        } catch (error) {
            log.error(`[AutoDetect] Failed to get unparsed logs for tab ${tabId}: ${errorText(error)}`);
            throw error;
        }
    }

    handleStatusChanged(payload: { tabId: string; status: unknown }): void {
        const status = toDetectionStatus(payload.status);
        this.statuses = new Map(this.statuses).set(payload.tabId, status);
        if (status.type === "Idle") this.cycleStarted.delete(payload.tabId);
        log.debug(`[AutoDetect] Status for tab ${payload.tabId}: ${status.type}`);
    }

    handleCompleted(payload: { tabId: string; result: unknown }): DetectionResult {
        const result = toDetectionResult(payload.result);
        log.debug(
            `[AutoDetect] Detection for tab ${payload.tabId} ${result.success ? "succeeded" : `failed: ${result.error ?? ""}`}`,
        );
        return result;
    }
}

export const autoDetect = new AutoDetectStore();
