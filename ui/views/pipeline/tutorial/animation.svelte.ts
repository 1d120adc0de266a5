// Runs one tutorial diagram's timed script: 500 ms after it is shown, and
// again from the start on "Replay"; a start while it runs is ignored.

export const START_DELAY_MS = 500;

export type Wait = (ms: number) => Promise<void>;

const CANCELLED = Symbol("cancelled");

export class AnimationRunner {
    running = $state(false);
    private run = 0;
    private timers = new Set<ReturnType<typeof setTimeout>>();

    constructor(
        private readonly script: (wait: Wait) => Promise<void>,
        private readonly reset: () => void,
    ) {}

    start(): void {
        if (this.running) return;
        const run = ++this.run;
        this.running = true;
        this.reset();
        const wait: Wait = (ms) =>
            new Promise((resolve, reject) => {
                const timer = setTimeout(() => {
                    this.timers.delete(timer);
                    if (run === this.run) resolve();
                    else reject(CANCELLED);
                }, ms);
                this.timers.add(timer);
            });
        this.script(wait)
            .catch((error) => {
                if (error !== CANCELLED) throw error;
            })
            .finally(() => {
                if (run === this.run) this.running = false;
            });
    }

    /** For the view's effect: starts after the delay; the returned function stops everything. */
    show(): () => void {
        const timer = setTimeout(() => this.start(), START_DELAY_MS);
        return () => {
            clearTimeout(timer);
            this.run++;
            for (const t of this.timers) clearTimeout(t);
            this.timers.clear();
            this.running = false;
        };
    }
}
