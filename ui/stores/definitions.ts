// Thin functions, one per backend command on processors, pipelines and a
// tab's pipeline; each passes the backend's error text to its caller.

import { invoke } from "./backend";
import { generateUUID } from "./uuid";
import type {
    LogPipeline,
    LogProcessor,
    ParseDetailResponse,
    PipelinePreviewResponse,
    PipelineSaveRequest,
    PipelineTemplate,
    ProcessorSaveRequest,
} from "./types";

export const BUILTIN_PROCESSOR_IDS = { JSON: "00000000-0000-0000-0000-000000000001" } as const;

/** Built-in processors that unwrap an envelope and hand an inner field on. */
export const WRAPPER_ID_PREFIX = "00000000-0000-0000-0001-";

export interface PipelineSummary {
    id: string;
    name: string;
    description?: string | null;
    stepCount: number;
    hasMultiline: boolean;
    isBuiltIn: boolean;
}

export const listProcessors = () => invoke<LogProcessor[]>("list_processors");
export const saveProcessor = (request: ProcessorSaveRequest) => invoke<LogProcessor>("save_processor", { request });
export const deleteProcessor = (id: string) => invoke<void>("delete_processor", { id });
export const duplicateProcessor = (id: string) => invoke<LogProcessor>("duplicate_processor", { id });
export const getParseDetail = (rawLog: string, pipeline: LogPipeline) =>
    invoke<ParseDetailResponse>("get_parse_detail", { request: { rawLog, pipeline } });
export const previewPipeline = (rawInput: string, pipeline: LogPipeline) =>
    invoke<PipelinePreviewResponse>("preview_pipeline", { request: { rawInput, pipeline } });
export const setTabPipeline = (tabId: string, pipeline: LogPipeline | null) =>
    invoke<void>("set_tab_pipeline", { tabId, pipeline });
export const reparseTabLogs = (tabId: string) => invoke<number>("reparse_tab_logs", { tabId });
export const listPipelines = () => invoke<PipelineTemplate[]>("list_pipelines");
export const savePipelineTemplate = (request: PipelineSaveRequest) =>
    invoke<PipelineTemplate>("save_pipeline_template", { request });
export const deletePipelineTemplate = (id: string) => invoke<void>("delete_pipeline", { id });
export const duplicatePipelineTemplate = (id: string) => invoke<PipelineTemplate>("duplicate_pipeline", { id });
export const getProcessorDependents = (id: string) =>
    invoke<{ pipelines: PipelineSummary[] }>("get_processor_dependents", { id });
export const getPipelineDependents = (id: string) =>
    invoke<{ tabs: Array<{ id: string; name: string }> }>("get_pipeline_dependents", { id });

/** The pipeline a tab gets when the user picks none: the built-in JSON processor. */
export function buildDefaultLogPipeline(): LogPipeline {
    return {
        id: generateUUID(),
        name: "Default Pipeline",
        steps: [{ processorId: BUILTIN_PROCESSOR_IDS.JSON, stopOnSuccess: true }],
        multilineRule: null,
    };
}

/** Custom definitions first, then built-in ones, each group oldest first. */
export function definitionOrder<T extends { isBuiltIn: boolean; createdAt: string }>(items: T[]): T[] {
    const byCreation = (a: T, b: T) => (a.createdAt < b.createdAt ? -1 : a.createdAt > b.createdAt ? 1 : 0);
    return [
        ...items.filter((i) => !i.isBuiltIn).sort(byCreation),
        ...items.filter((i) => i.isBuiltIn).sort(byCreation),
    ];
}
