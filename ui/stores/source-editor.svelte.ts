// The state of one log-sources editor: sources being added or edited, their
// live port checks (500 ms after typing; a newer check supersedes an older
// answer), two-click removal, file import and reload. The editor only edits
// a list of source records; every accepted change replaces the whole list,
// which its owner observes.

import { errorText, invoke } from "./backend";
import { log } from "./logger";
import { DEFAULT_BIND_ADDRESS, type TabSourceConfig } from "./tab-record";
import { invalid, nextFreePort, validateSource, type SourceValidationResult } from "./source-validation";
import type { NetworkSourceKind } from "./types";

export const VALIDATION_DELAY_MS = 500;
export const ARM_MS = 3000;

export interface SourceEditorHooks {
    /** The owner's list changed (the only output). */
    onChange: (sources: TabSourceConfig[]) => void;
    /** Whether the tab should run format detection after a file import. */
    shouldAutoDetect?: () => boolean;
    triggerAutoDetect?: () => Promise<unknown>;
    /** Restarts every enabled source of the tab. */
    reloadSources?: () => Promise<unknown>;
}

export interface DisplayRow {
    key: string;
    index: number | null;
    source: TabSourceConfig;
    pending: boolean;
    editing: boolean;
}

const copy = (s: TabSourceConfig): TabSourceConfig => structuredClone($state.snapshot(s)) as TabSourceConfig;

export class SourceEditorState {
    sources = $state.raw<TabSourceConfig[]>([]);
    pending = $state.raw<Array<{ key: string; source: TabSourceConfig }>>([]);
    editing = $state.raw(new Set<string>());
    working = $state.raw(new Map<string, TabSourceConfig>());
    results = $state.raw(new Map<string, SourceValidationResult>());
    validating = $state.raw(new Set<string>());
    confirming = $state.raw(new Set<string>());
    armedRemoval = $state<number | null>(null);
    importingIndex = $state<number | null>(null);
    reloading = $state(false);

    private nextPending = 0;
    private counters = new Map<string, number>();
    private timers = new Map<string, ReturnType<typeof setTimeout>>();
    private armTimer: ReturnType<typeof setTimeout> | null = null;

    constructor(
        private readonly tabId: string,
        private readonly hooks: SourceEditorHooks,
    ) {}

    /** The owner's list, taken as the editor's stored sources. */
    setSources(sources: TabSourceConfig[]): void {
        this.sources = sources;
    }

    get rows(): DisplayRow[] {
        const existing = this.sources.map((source, i): DisplayRow => {
            const key = `idx_${i}`;
            const editing = this.editing.has(key);
            return { key, index: i, source: (editing && this.working.get(key)) || source, pending: false, editing };
        });
        const pending = this.pending.map(({ key, source }): DisplayRow => ({
            key,
            index: null,
            source: this.working.get(key) ?? source,
            pending: true,
            editing: true,
        }));
        return [...existing, ...pending];
    }

    add(type: NetworkSourceKind | "file"): void {
        const all = [...this.sources, ...this.pending.map((p) => p.source)];
        const source: TabSourceConfig =
            type === "file"
                ? { type, enabled: true, file: { path: "", loadExisting: true } }
                : {
                      type,
                      enabled: true,
                      [type]: { port: nextFreePort(type, all), bind_address: DEFAULT_BIND_ADDRESS },
                  };
        const key = `new_${this.nextPending++}`;
        this.pending = [...this.pending, { key, source }];
        this.setEditing(key, copy(source));
        if (type !== "file") void this.validateLive(key);
    }

    edit(index: number): void {
        const key = `idx_${index}`;
        this.setEditing(key, copy(this.sources[index]));
        this.setResult(key, null);
    }

    /** Changes the working copy of a row in edit mode. */
    update(key: string, change: (source: TabSourceConfig) => void): void {
        const current = this.working.get(key);
        if (!current) return;
        const next = copy(current);
        change(next);
        this.working = new Map(this.working).set(key, next);
    }

    setPort(key: string, text: string): void {
        const port = /^\s*\d+\s*$/.test(text) ? Number.parseInt(text, 10) : 0;
        this.update(key, (s) => {
            if (s.type !== "file" && s[s.type]) s[s.type]!.port = port;
        });
        this.schedule(key);
    }

    setBindAddress(key: string, address: string): void {
        this.update(key, (s) => {
            if (s.type !== "file" && s[s.type]) s[s.type]!.bind_address = address;
        });
    }

    /** Toggles "enabled": on the working copy while editing, else on the stored source. */
    toggleEnabled(row: DisplayRow): void {
        if (row.editing) {
            this.update(row.key, (s) => (s.enabled = !s.enabled));
            return;
        }
        if (row.index === null) return;
        this.replaceList(this.sources.map((s, i) => (i === row.index ? { ...s, enabled: !s.enabled } : s)));
    }

    async confirm(key: string): Promise<void> {
        const source = this.working.get(key);
        if (!source) return;
        this.confirming = new Set(this.confirming).add(key);
        try {
            const result = await validateSource(source);
            this.setResult(key, result);
            if (!result.isValid) return;
            if (key.startsWith("new_")) {
                this.pending = this.pending.filter((p) => p.key !== key);
                this.replaceList([...this.sources, copy(source)]);
            } else {
                const index = Number(key.slice(4));
                this.replaceList(this.sources.map((s, i) => (i === index ? copy(source) : s)));
            }
            this.leaveEditing(key);
        } catch (error) {
            log.error(`[SourceEditor] Confirm error: ${errorText(error)}`);
        } finally {
            const next = new Set(this.confirming);
            next.delete(key);
            this.confirming = next;
        }
    }

    cancel(key: string): void {
        this.leaveEditing(key);
        this.setResult(key, null);
        if (key.startsWith("new_")) this.pending = this.pending.filter((p) => p.key !== key);
    }

    /** First click arms, a second click within 3 s removes. */
    remove(index: number): void {
        if (this.armedRemoval !== index) {
            this.armedRemoval = index;
            if (this.armTimer) clearTimeout(this.armTimer);
            this.armTimer = setTimeout(() => {
                if (this.armedRemoval === index) this.armedRemoval = null;
            }, ARM_MS);
            return;
        }
        this.armedRemoval = null;
        this.leaveEditing(`idx_${index}`);
        // Later rows move one index down, with their edit state.
        const shift = <T>(map: Map<string, T>) => {
            const next = new Map<string, T>();
            for (const [key, value] of map) {
                const i = key.startsWith("idx_") ? Number(key.slice(4)) : -1;
                next.set(i > index ? `idx_${i - 1}` : key, value);
            }
            return next;
        };
        this.working = shift(this.working);
        this.results = shift(this.results);
        this.editing = new Set(shift(new Map([...this.editing].map((k) => [k, true]))).keys());
        this.replaceList(this.sources.filter((_, i) => i !== index));
    }

    async importFile(index: number): Promise<void> {
        const path = this.sources[index]?.file?.path;
        if (!this.tabId || !path) return;
        this.importingIndex = index;
        try {
            const count = await invoke<number>("import_file_content", { tabId: this.tabId, path });
            log.info(`Imported ${count} lines from ${path}`);
            if (count > 0 && (this.hooks.shouldAutoDetect?.() ?? false) && this.hooks.triggerAutoDetect) {
                log.info("[SourceEditor] Triggering auto-detect after import");
                try {
                    await this.hooks.triggerAutoDetect();
                } catch (error) {
                    log.error(`[SourceEditor] Auto-detect failed: ${errorText(error)}`);
                }
            }
        } catch (error) {
            log.error(`Failed to import file: ${errorText(error)}`);
        } finally {
            this.importingIndex = null;
        }
    }

    async reload(): Promise<void> {
        if (this.reloading || !this.hooks.reloadSources) return;
        this.reloading = true;
        try {
            await this.hooks.reloadSources();
            log.info("[SourceEditor] Sources reloaded");
        } catch (error) {
            log.error(`[SourceEditor] Failed to reload sources: ${errorText(error)}`);
        } finally {
            this.reloading = false;
        }
    }

    /** Cancels pending timers; the editor is going away. */
    dispose(): void {
        for (const t of this.timers.values()) clearTimeout(t);
        this.timers.clear();
        if (this.armTimer) clearTimeout(this.armTimer);
    }

    private schedule(key: string): void {
        const old = this.timers.get(key);
        if (old) clearTimeout(old);
        this.timers.set(
            key,
            setTimeout(() => {
                this.timers.delete(key);
                void this.validateLive(key);
            }, VALIDATION_DELAY_MS),
        );
    }

    async validateLive(key: string): Promise<void> {
        const source = this.working.get(key);
        if (!source || !source.enabled) {
            this.setResult(key, null);
            return;
        }
        const run = (this.counters.get(key) ?? 0) + 1;
        this.counters.set(key, run);
        this.validating = new Set(this.validating).add(key);
        try {
            const duplicate = this.duplicateInEditor(key, source);
            const result = duplicate ?? (await validateSource(source));
            if (this.counters.get(key) === run) this.setResult(key, result);
        } catch (error) {
            log.error(`Validation error: ${errorText(error)}`);
        } finally {
            if (this.counters.get(key) === run) {
                const next = new Set(this.validating);
                next.delete(key);
                this.validating = next;
            }
        }
    }

    private duplicateInEditor(key: string, source: TabSourceConfig): SourceValidationResult | null {
        if (source.type === "file") return null;
        const port = source[source.type]?.port ?? 0;
        if (port === 0) return null;
        const others = [
            ...this.sources.map((s, i) => ({ key: `idx_${i}`, s })),
            ...this.pending.map((p) => ({ key: p.key, s: p.source })),
        ]
            .filter((o) => o.key !== key)
            .map((o) => (this.editing.has(o.key) ? (this.working.get(o.key) ?? o.s) : o.s));
        const clash = others.some((s) => s.type === source.type && s[source.type as NetworkSourceKind]?.port === port);
        return clash
            ? invalid(`Port ${port} is already used by another ${source.type.toUpperCase()} source in this tab`)
            : null;
    }

    private replaceList(next: TabSourceConfig[]): void {
        this.sources = next;
        this.hooks.onChange(next);
    }

    private setEditing(key: string, source: TabSourceConfig): void {
        this.editing = new Set(this.editing).add(key);
        this.working = new Map(this.working).set(key, source);
    }

    private leaveEditing(key: string): void {
        const editing = new Set(this.editing);
        editing.delete(key);
        this.editing = editing;
        const working = new Map(this.working);
        working.delete(key);
        this.working = working;
    }

    private setResult(key: string, result: SourceValidationResult | null): void {
        const next = new Map(this.results);
        if (result) next.set(key, result);
        else next.delete(key);
        this.results = next;
    }
}
