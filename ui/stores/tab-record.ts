// The front end's persisted model of a tab and its sources, from which the
// backend's tabs are recreated at every start.

import type { LogPipeline, LogSourceType, NetworkSourceKind, TabStats } from "./types";

export interface NetworkEndpoint {
    port: number;
    bind_address?: string;
}

export interface TabSourceConfig {
    type: NetworkSourceKind | "file";
    enabled: boolean;
    tcp?: NetworkEndpoint;
    udp?: NetworkEndpoint;
    http?: NetworkEndpoint;
    file?: { path: string; loadExisting?: boolean };
    status?: "active" | "stopped" | "error";
    error?: string;
}

export type ViewMode = "list" | "table";

export interface TabRecord {
    id: string;
    name: string;
    createdAt: string;
    sources: TabSourceConfig[];
    maxLogs: number;
    stats: TabStats;
    pipeline?: LogPipeline;
    pipelineId?: string;
    pipeLogsEnabled?: boolean;
    pipeLogsPath?: string;
    autoDetectEnabled?: boolean;
    searchTerm?: string;
    fieldFilters?: Array<[string, string[]]>;
    queryHistory?: string[];
    fieldAliases?: Record<string, string[]>;
    visibleFields?: string[];
    fieldOrder?: string[];
    fieldColors?: Array<[string, string]>;
    viewMode?: ViewMode;
    columnWidths?: Array<[string, number]>;
}

/** The view settings kept with a recently closed tab. */
export interface TabViewState {
    visibleFields: string[];
    fieldOrder: string[];
    fieldColors: Array<[string, string]>;
    fieldAliases: Record<string, string[]>;
    queryHistory: string[];
    knownFields: string[];
    favoriteFields: string[];
    hiddenFields: string[];
}

export const DEFAULT_LOG_LIMIT = 10000;
export const DEFAULT_BIND_ADDRESS = "127.0.0.1";

/** The backend's form of a stored source; null for a source that cannot be started. */
export function toLogSourceType(source: TabSourceConfig): LogSourceType | null {
    if (source.type === "file") {
        if (!source.file) return null;
        return { type: "file", path: source.file.path, load_existing: source.file.loadExisting ?? false };
    }
    const endpoint = source[source.type];
    if (!endpoint) return null;
    return { type: source.type, port: endpoint.port, bind_address: endpoint.bind_address ?? DEFAULT_BIND_ADDRESS };
}

/** A short text that names a source, as the source lists show it. */
export function describeSource(source: TabSourceConfig): string {
    const backend = toLogSourceType(source);
    if (!backend) return source.type.toUpperCase();
    if (backend.type === "file") return backend.path;
    return `${backend.type.toUpperCase()} ${backend.bind_address}:${backend.port}`;
}
