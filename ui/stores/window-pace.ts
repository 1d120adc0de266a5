// How often a busy tab's windows reach the page. The desktop layer keeps a
// tab's newest window while the page has not asked for the next batch, folding
// the differences in between into it, so asking less often skips nothing: the
// page applies fewer, newer windows. What the user does is never held back.

import type { CommandName } from "./backend-contract";

/**
 * The shortest time from a handled window to asking for the next batch. With
 * the wait for a frame after it, a busy tab's windows reach the view about 30
 * times a second instead of at every frame.
 */
export const WINDOW_GAP_MS = 25;

/** How long after a user's command its windows come without a gap (it may answer before its window is sent). */
export const HURRY_MS = 250;

/** Commands by which the user changes what a tab's window shows: their windows come at once. */
export const HURRYING_COMMANDS: ReadonlySet<CommandName> = new Set<CommandName>([
    "set_tab_query",
    "query_logs_window",
    "set_tab_viewport_guard",
    "clear_tab_logs",
    "clear_tab_pins",
    "toggle_tab_pin",
    "add_tab_marker",
    "update_tab_marker",
    "remove_tab_marker",
    "set_tab_log_limit",
    "set_tab_pipeline",
    "reparse_tab_logs",
]);

export class WindowPace {
    private gap: Promise<void> | null = null;
    private open: (() => void) | null = null;
    private gapTimer: ReturnType<typeof setTimeout> | null = null;
    private hurryTimer: ReturnType<typeof setTimeout> | null = null;
    private commands = 0;

    /** What the event pump waits for before it asks for the next batch; null when it may ask at once. */
    ready(): Promise<void> | null {
        return this.gap;
    }

    /** A batch with a window was handled: the next one waits `gapMs`, unless the user is acting. */
    handled(gapMs: number): void {
        if (gapMs <= 0 || this.hurrying()) return;
        this.release();
        this.gap = new Promise((resolve) => (this.open = resolve));
        this.gapTimer = setTimeout(() => this.release(), gapMs);
    }

    /** A user's command runs for as long as `reply` does: its windows, and the others' meanwhile, come at once. */
    track<T>(reply: Promise<T>): Promise<T> {
        this.commands++;
        this.hurry();
        const settled = () => {
            this.commands--;
            this.hurry();
        };
        reply.then(settled, settled);
        return reply;
    }

    /** Ends the gap now and keeps windows coming without one for `HURRY_MS`. */
    hurry(): void {
        this.release();
        if (this.hurryTimer !== null) clearTimeout(this.hurryTimer);
        this.hurryTimer = setTimeout(() => (this.hurryTimer = null), HURRY_MS);
    }

    private hurrying(): boolean {
        return this.commands > 0 || this.hurryTimer !== null;
    }

    private release(): void {
        if (this.gapTimer !== null) clearTimeout(this.gapTimer);
        this.gapTimer = null;
        const open = this.open;
        this.open = null;
        this.gap = null;
        open?.();
    }

    /** Drops the timers (the page's bridge was replaced). */
    stop(): void {
        this.release();
        if (this.hurryTimer !== null) clearTimeout(this.hurryTimer);
        this.hurryTimer = null;
        this.commands = 0;
    }
}
