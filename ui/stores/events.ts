// Every event the front end sends or listens to, with its payload.

import type {
    AutoDetectResult,
    AutoDetectStatus,
    FieldsAggregated,
    GrokPatternPack,
    LogPipeline,
    LogProcessor,
    PipelineTemplate,
    TabWindowUpdated,
    UpdaterDownloadEvent,
} from "./types";

export interface EventMap {
    // From the backend.
    "tab-window-updated": TabWindowUpdated;
    "fields-aggregated": FieldsAggregated;
    "source-changed": string;
    "auto-detect-status-changed": { tabId: string; status: AutoDetectStatus };
    "auto-detect-ready": { tabId: string; sampleCount: number };
    "auto-detect-completed": { tabId: string; result: AutoDetectResult };
    "menu-settings": null;
    "menu-clear-logs": null;
    "menu-toggle-autoscroll": null;
    "menu-toggle-view-mode": null;
    "menu-new-tab": null;
    "menu-close-tab": null;
    "menu-tab-settings": null;
    "menu-next-tab": null;
    "menu-prev-tab": null;
    "menu-switch-tab": number;
    "updater-download-progress": UpdaterDownloadEvent;
    // Between windows.
    "active-tab-changed": { tabId: string };
    "request-active-tab": null;
    "pipeline-updated": { pipeline: PipelineTemplate | LogPipeline; tabId?: string };
    "processor-updated": { processor: LogProcessor };
    "grok-pack-updated": { pack: GrokPatternPack };
    "theme-changed": { themeName: string };
}

export type EventName = keyof EventMap;

/** Subscribes a handler to an event for as long as its owner lives. */
export type Subscribe = <K extends EventName>(event: K, handler: (e: { payload: EventMap[K] }) => void) => void;

export const MENU_EVENTS = [
    "menu-settings",
    "menu-clear-logs",
    "menu-toggle-autoscroll",
    "menu-toggle-view-mode",
    "menu-new-tab",
    "menu-close-tab",
    "menu-tab-settings",
    "menu-next-tab",
    "menu-prev-tab",
    "menu-switch-tab",
] as const satisfies readonly EventName[];
