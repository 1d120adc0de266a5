// The pattern pack editor's working copy: the fields, the pattern rows, the
// row chosen for testing, and the save through the pack store.

import type { GrokPackSaveRequest } from "./grok-library";
import type { EditorMode } from "./processor-editor.svelte";
import type { GrokPacksStore } from "./grok-packs.svelte";
import { linesAsSamples, type Notice } from "./pipeline-edit";
import type { GrokPatternPack, NamedPattern } from "./types";

export const PACK_CATEGORIES = ["Custom", "Multiline", "Java", "AWS", "Kubernetes", "Database", "Web", "Other"];

const filled = (text: string) => text.trim() !== "";

export class PackEditor {
    name = $state("");
    description = $state("");
    category = $state("Custom");
    rows = $state<NamedPattern[]>([{ name: "", pattern: "" }]);
    sampleLogs = $state<string[]>([]);
    usageNotes = $state("");
    unsaved = $state(false);
    saving = $state(false);
    /** The position of the row under test, or null. */
    chosen = $state<number | null>(null);
    pack = $state.raw<GrokPatternPack | null>(null);

    constructor(
        pack: GrokPatternPack | null,
        private readonly store: GrokPacksStore,
        /** Told of the pattern under test whenever it changes, null when none is. */
        private readonly onPatternUnderTest: (pattern: NamedPattern | null) => void,
    ) {
        this.fill(pack);
    }

    mode: EditorMode = $derived(this.pack?.isBuiltIn ? "view" : this.pack?.id ? "edit" : "create");
    readOnly = $derived(this.mode === "view");
    canSave = $derived(
        filled(this.name) && this.rows.length > 0 && this.rows.every((r) => filled(r.name) && filled(r.pattern)),
    );

    /** Takes every field from the pack (a new record of it after a save, too). */
    fill(pack: GrokPatternPack | null): void {
        this.pack = pack;
        this.name = pack?.name ?? "";
        this.description = pack?.description ?? "";
        this.category = pack?.category ?? "Custom";
        this.rows = pack ? pack.patterns.map((p) => ({ ...p })) : [{ name: "", pattern: "" }];
        this.sampleLogs = pack?.sampleLogs ? [...pack.sampleLogs] : [];
        this.usageNotes = pack?.usageNotes ?? "";
        this.unsaved = false;
        this.chosen = null;
    }

    changed(): void {
        this.unsaved = true;
    }

    setRow(index: number, row: Partial<NamedPattern>): void {
        this.rows = this.rows.map((r, i) => (i === index ? { ...r, ...row } : r));
        this.unsaved = true;
        if (this.chosen === index) this.report();
    }

    /** A pattern picked in the browser goes at the end of the row's pattern. */
    appendToRow(index: number, picked: string): void {
        this.setRow(index, { pattern: (this.rows[index]?.pattern ?? "") + picked });
    }

    addRow(): void {
        this.rows = [...this.rows, { name: "", pattern: "" }];
        this.unsaved = true;
    }

    removeRow(index: number): void {
        this.rows = this.rows.filter((_, i) => i !== index);
        this.unsaved = true;
        if (this.chosen === null) return;
        if (this.chosen === index) {
            this.chosen = null;
            this.report();
        } else if (index < this.chosen) {
            this.chosen--;
        }
    }

    /** The row's test button: chooses it, or clears the choice when it is chosen already. */
    toggleTest(index: number): void {
        this.chosen = this.chosen === index ? null : index;
        this.report();
    }

    private report(): void {
        const row = this.chosen === null ? null : this.rows[this.chosen];
        this.onPatternUnderTest(row ? { name: row.name, pattern: row.pattern } : null);
    }

    addSampleLogs(lines: string[]): void {
        const added = lines.filter((line) => !this.sampleLogs.includes(line));
        if (added.length === 0) return;
        this.sampleLogs = [...this.sampleLogs, ...added];
        this.unsaved = true;
    }

    removeSampleLog(index: number): void {
        this.sampleLogs = this.sampleLogs.filter((_, i) => i !== index);
        this.unsaved = true;
    }

    /** "From Test": each new line of the test input becomes a sample. */
    addFromTestInput(testInput: string): Notice {
        const { added, notice } = linesAsSamples(this.sampleLogs, testInput);
        if (added.length > 0) {
            this.sampleLogs = [...this.sampleLogs, ...added];
            this.unsaved = true;
        }
        return notice;
    }

    saveRequest(): GrokPackSaveRequest {
        const request: GrokPackSaveRequest = {
            name: this.name.trim(),
            category: this.category,
            patterns: this.rows.filter((r) => filled(r.name) && filled(r.pattern)).map((r) => ({ ...r })),
            sampleLogs: this.sampleLogs.filter(filled),
        };
        if (this.pack?.id && !this.pack.isBuiltIn) request.id = this.pack.id;
        if (filled(this.description)) request.description = this.description.trim();
        if (filled(this.usageNotes)) request.usageNotes = this.usageNotes.trim();
        return request;
    }

    /** The saved pack, refilled into the editor; null when the store failed. */
    async save(): Promise<GrokPatternPack | null> {
        if (!this.canSave || this.saving || this.readOnly) return null;
        this.saving = true;
        try {
            const saved = await this.store.save(this.saveRequest());
            if (saved) this.fill(saved);
            return saved;
        } finally {
            this.saving = false;
        }
    }
}
