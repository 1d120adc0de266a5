// The backend's records as the front end reads them. Keys are the backend's:
// camelCase for definitions and events, snake_case where the backend writes so.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
export type JsonObject = { [key: string]: JsonValue };

export type ProcessorType = "json" | "logfmt" | "grok" | "regex";

export interface NamedPattern {
    name: string;
    pattern: string;
}

export interface LogProcessor {
    id: string;
    name: string;
    description?: string | null;
    type: ProcessorType;
    pattern?: string;
    additional_patterns?: NamedPattern[];
    isBuiltIn: boolean;
    createdAt: string;
    updatedAt?: string;
    lastUsedAt?: string | null;
    sampleLogs?: string[];
    usageNotes?: string | null;
}

export interface ProcessorSaveRequest {
    id?: string;
    name: string;
    description?: string | null;
    type: ProcessorType;
    pattern?: string;
    /** Grok only: the definitions of its own that the pattern may use (the key is snake case, as stored). */
    additional_patterns?: NamedPattern[];
    sampleLogs?: string[];
    usageNotes?: string | null;
}

export type PatternType = "grok" | "regex";

export interface MultilineRule {
    startPattern: string;
    patternType?: PatternType;
    includeBlankLines?: boolean;
    timeoutMs?: number;
}

export interface LogPipelineStep {
    processorId: string;
    stopOnSuccess: boolean;
    previewLimitBytes?: number | null;
    inputFromField?: string | null;
    replaceInputField?: boolean;
}

/** The pipeline a tab runs, as sent with set_tab_pipeline and kept in a tab record. */
export interface LogPipeline {
    id: string;
    name: string;
    steps: LogPipelineStep[];
    multilineRule: MultilineRule | null;
}

export interface PipelineTemplate {
    id: string;
    name: string;
    description?: string | null;
    steps: LogPipelineStep[];
    multilineRule?: MultilineRule | null;
    isBuiltIn: boolean;
    isAutoDetected?: boolean;
    createdAt: string;
    updatedAt?: string;
    sampleLogs?: string[];
    usageNotes?: string | null;
}

export interface PipelineSaveRequest {
    id?: string | null;
    name: string;
    description?: string | null;
    steps: LogPipelineStep[];
    multilineRule?: MultilineRule | null;
    sampleLogs?: string[];
    usageNotes?: string | null;
    isAutoDetected?: boolean;
}

export interface GrokPatternPack {
    id: string;
    name: string;
    description?: string | null;
    category: string;
    patterns: NamedPattern[];
    isBuiltIn: boolean;
    createdAt: string;
    updatedAt?: string;
    sampleLogs?: string[];
    usageNotes?: string | null;
}

export interface ProcessorStepTrace {
    processorId: string;
    processorName: string;
    processorType: string;
    matched: boolean;
    parsedFields: JsonObject | null;
    error: string | null;
    durationMs: number;
    inputFromField: string | null;
    input: string;
}

export interface PipelinePreviewEntry {
    raw: string;
    parsed: JsonObject | null;
    matched: boolean;
    matchedProcessorName: string | null;
    durationMs: number;
    stepTraces: ProcessorStepTrace[];
}

export interface PipelinePreviewResponse {
    entries: PipelinePreviewEntry[];
    totalDurationMs: number;
    error: string | null;
}

export interface ParseDetailResponse {
    raw: string;
    parsed: JsonObject | null;
    matchedProcessorId: string | null;
    matchedProcessorName: string | null;
    stepTraces: ProcessorStepTrace[];
    totalDurationMs: number;
}

export interface TabMarker {
    id: string;
    label: string;
    createdAt: string;
    color: string | null;
    insertedAfterLogId: string | null;
}

/**
 * A stored log as a window carries it: the entry's variant key ("Raw", "Plain",
 * "Json", "Structured", "Multiline") beside "id", "_received_at" and the rest.
 */
export interface StoredLogEntry {
    id: string;
    _received_at?: string;
    _source?: string;
    parsed_by?: string;
    Raw?: string;
    Plain?: string;
    Json?: { raw: string; value: JsonValue };
    Structured?: { raw: string; format: string; fields: JsonObject; confidence?: number };
    Multiline?: { lines: string[]; format?: string };
    value?: JsonValue;
    [key: string]: unknown;
}

export interface WindowedLogs {
    logs: StoredLogEntry[];
    has_more_before: boolean;
    has_more_after: boolean;
    total: number;
    first_id: string | null;
    last_id: string | null;
}

export interface TabWindowUpdated {
    tabId: string;
    window: WindowedLogs;
    pinnedIds: string[];
    markers: TabMarker[];
    unfilteredTotal: number;
}

export interface FieldValueCount {
    value: string;
    count: number;
}

export interface FieldsAggregated {
    tabId: string | null;
    fields: Record<string, FieldValueCount[]>;
}

export interface FieldFilterParam {
    field: string;
    values: string[];
}

export type AutoDetectStatus =
    | { type: "idle" }
    | { type: "collecting"; sampleCount: number; startedAt: string }
    | { type: "analyzing" }
    | { type: "completed"; processorName: string; createdAt: string }
    | { type: "failed"; error: string; canRetry: boolean }
    | { type: "disabled" };

export interface AutoDetectResult {
    success: boolean;
    processorId?: string;
    pipelineId?: string;
    processorName?: string;
    matchSource?: "existing_pipeline" | "existing" | "ai_generated";
    error?: string;
    matchRate?: number;
}

export type NetworkSourceKind = "tcp" | "udp" | "http";

/** A source as the backend takes it ("sourceType" of add_tab_source). */
export type LogSourceType =
    | { type: NetworkSourceKind; port: number; bind_address: string }
    | { type: "file"; path: string; load_existing: boolean };

export type LogSourceStatus = "active" | "stopped" | { error: { message: string } };

/** A running source as list_tab_sources answers it. */
export type LogSource = LogSourceType & { id: string; status: LogSourceStatus; subscriber_count: number };

export interface TabStats {
    logCount: number;
    memoryUsage: number;
    lastActivity: string;
}

export interface ImportResult {
    createdCount: number;
    reusedCount: number;
    skippedCount: number;
    itemIds?: string[];
    sampleLogs?: string[];
    messages?: string[];
}

/** The updater service's report on a download under way. */
export type UpdaterDownloadEvent =
    | { event: "Started"; data?: { contentLength?: number | null } }
    | { event: "Progress"; data: { chunkLength: number } }
    | { event: "Finished" };
