// Checks a log source before it is accepted: a listener's port must be free,
// or held by one of this program's own sources of the same kind (which a new
// subscription shares); a followed file needs a path.

import { errorText, invoke } from "./backend";
import { DEFAULT_BIND_ADDRESS, type TabSourceConfig } from "./tab-record";
import type { NetworkSourceKind } from "./types";

export interface PortConflict {
    port: number;
    type: string;
    conflictingTabs: Array<{ tabId: string; tabName: string }>;
}

export interface SourceValidationResult {
    isValid: boolean;
    errors: string[];
    warnings: string[];
    conflicts: PortConflict[];
}

export const MIN_PORT = 1024;
export const MAX_PORT = 65535;

const valid = (): SourceValidationResult => ({ isValid: true, errors: [], warnings: [], conflicts: [] });
export const invalid = (error: string): SourceValidationResult => ({
    isValid: false,
    errors: [error],
    warnings: [],
    conflicts: [],
});

interface TabSources {
    id: string;
    name: string;
    sources: Array<{ type: string; port?: number }>;
}

/** Whether a listener can take the port: {available, conflict}. */
export async function checkPort(
    port: number,
    protocol: NetworkSourceKind,
    bindAddress: string,
): Promise<{ available: boolean; conflict: PortConflict | null }> {
    if (port < MIN_PORT || port > MAX_PORT)
        return { available: false, conflict: { port, type: protocol, conflictingTabs: [] } };
    let available = true;
    try {
        available = await invoke<boolean>("check_port_available", { port, protocol, bindAddress });
    } catch (error) {
        // The check is advisory: the backend refuses a taken port when the source is added.
        console.error(`check_port_available failed: ${errorText(error)}`);
    }
    if (available) return { available: true, conflict: null };
    const conflictingTabs: PortConflict["conflictingTabs"] = [];
    try {
        for (const tab of await invoke<TabSources[]>("get_all_tab_sources")) {
            if (tab.sources.some((s) => s.type === protocol && s.port === port))
                conflictingTabs.push({ tabId: tab.id, tabName: tab.name });
        }
    } catch {
        // Without the list the port counts as held by another program.
    }
    if (conflictingTabs.length > 0) return { available: true, conflict: { port, type: protocol, conflictingTabs } };
    return { available: false, conflict: { port, type: protocol, conflictingTabs: [] } };
}

export async function validateSource(source: TabSourceConfig): Promise<SourceValidationResult> {
    if (!source.enabled) return valid();
    if (source.type === "file") {
        if (!source.file) return valid();
        return source.file.path.trim() === "" ? invalid("File path is required") : valid();
    }
    const endpoint = source[source.type];
    if (!endpoint) return valid();
    const { available, conflict } = await checkPort(
        endpoint.port,
        source.type,
        endpoint.bind_address ?? DEFAULT_BIND_ADDRESS,
    );
    const result = valid();
    if (!conflict) return result;
    if (conflict.port < MIN_PORT || conflict.port > MAX_PORT)
        return invalid(`Port must be between ${MIN_PORT} and ${MAX_PORT} (got ${conflict.port})`);
    if (!available) return invalid(`Port ${conflict.port} is already in use by another application`);
    result.conflicts.push(conflict);
    result.warnings.push(
        `Port ${conflict.port} is shared with tab(s): ${conflict.conflictingTabs.map((t) => t.tabName).join(", ")}`,
    );
    return result;
}

/** The first port from the type's base, counting up, that no source of the same type uses. */
export function nextFreePort(type: NetworkSourceKind, sources: TabSourceConfig[]): number {
    const base = { tcp: 9000, udp: 9001, http: 9002 }[type];
    const used = new Set(sources.filter((s) => s.type === type).map((s) => s[type]?.port));
    let port = base;
    while (used.has(port)) port++;
    return port;
}

/** Two stored sources name the same listener or file. */
export function sameSource(a: TabSourceConfig, b: TabSourceConfig): boolean {
    if (a.type !== b.type) return false;
    if (a.type === "file") return a.file?.path === b.file?.path;
    const x = a[a.type];
    const y = b[b.type as NetworkSourceKind];
    return (
        x?.port === y?.port && (x?.bind_address ?? DEFAULT_BIND_ADDRESS) === (y?.bind_address ?? DEFAULT_BIND_ADDRESS)
    );
}

/**
 * What a changed source list asks of the backend: the old sources to remove
 * (gone, or switched off) and every enabled new one to add (a source the tab
 * already has is no change to the backend).
 */
export function sourceChanges(
    before: TabSourceConfig[],
    after: TabSourceConfig[],
): { remove: TabSourceConfig[]; add: TabSourceConfig[] } {
    const remove = before.filter((old) => {
        const same = after.find((s) => sameSource(s, old));
        return !same || (old.enabled && !same.enabled);
    });
    return { remove, add: after.filter((s) => s.enabled) };
}
