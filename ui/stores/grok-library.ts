// Thin calls of the grok-library commands: each returns the backend's
// answer or passes its error text on.

import { invoke } from "./backend";
import type { GrokPatternPack, NamedPattern } from "./types";

/** What save_grok_pattern_pack takes; "id" only when a custom pack is updated. */
export interface GrokPackSaveRequest {
    id?: string;
    name: string;
    description?: string;
    category: string;
    patterns: NamedPattern[];
    sampleLogs: string[];
    usageNotes?: string;
}

/** A grok processor that draws on a pack, as get_grok_pack_dependents lists it. */
export interface ProcessorSummary {
    id: string;
    name: string;
    description?: string | null;
    processorType: string;
    isBuiltIn: boolean;
}

export const listGrokPatternPacks = () => invoke<GrokPatternPack[]>("list_grok_pattern_packs");
export const listAllLibraryPatterns = () => invoke<NamedPattern[]>("list_all_library_patterns");
export const saveGrokPatternPack = (request: GrokPackSaveRequest) =>
    invoke<GrokPatternPack>("save_grok_pattern_pack", { request });
export const deleteGrokPatternPack = (id: string) => invoke<void>("delete_grok_pattern_pack", { id });
export const importGrokFile = (filePath: string) => invoke<GrokPatternPack>("import_grok_file", { filePath });
export const exportGrokPack = (id: string) => invoke<[string, string]>("export_grok_pack", { id });
export const exportGrokPackToFile = (id: string, filePath: string) =>
    invoke<void>("export_grok_pack_to_file", { id, filePath });
export const getGrokPackDependents = (id: string) =>
    invoke<{ processors: ProcessorSummary[] }>("get_grok_pack_dependents", { id });
