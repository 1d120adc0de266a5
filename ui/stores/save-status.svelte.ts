// The save state of settings controls: "saving" while a save runs, "Saved"
// for 2 s after it, or "Error". Each control has its own status and a counter
// that restarts the indicator's fade-in on every save.

export type SaveStatus = "idle" | "saving" | "success" | "error";
export const SAVED_MS = 2000;

export class SaveStatuses {
    status = $state.raw<Record<string, SaveStatus>>({});
    counter = $state.raw<Record<string, number>>({});
    private timers = new Map<string, ReturnType<typeof setTimeout>>();

    of(key: string): SaveStatus {
        return this.status[key] ?? "idle";
    }

    /** Runs a save for a control; a throw shows "Error" and is passed on. */
    async run(key: string, save: () => unknown | Promise<unknown>): Promise<void> {
        const old = this.timers.get(key);
        if (old) clearTimeout(old);
        this.counter = { ...this.counter, [key]: (this.counter[key] ?? 0) + 1 };
        this.set(key, "saving");
        try {
            await save();
            this.set(key, "success");
            this.timers.set(
                key,
                setTimeout(() => this.set(key, "idle"), SAVED_MS),
            );
        } catch (error) {
            this.set(key, "error");
            throw error;
        }
    }

    dispose(): void {
        for (const t of this.timers.values()) clearTimeout(t);
        this.timers.clear();
    }

    private set(key: string, status: SaveStatus): void {
        this.status = { ...this.status, [key]: status };
    }
}
