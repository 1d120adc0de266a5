// The scrolls a list makes itself (following the newest entry, keeping the
// place, restoring a position) are told from everyone else's by a mark the
// list sets around its own scroll call: the position that call left. A scroll
// event at another position, or a position that moved before the list's next
// own scroll, is someone else's: the user's, or the browser's when the content
// shrank. No time window is involved, so no rate of updates can swallow a
// user's scroll.

export class OwnScrollMark {
    private at: number | null = null;

    /** Marks the list's own scroll: `scroll` moves the list, `read` tells where it now stands. */
    scroll(scroll: () => void, read: () => number): number {
        scroll();
        this.at = read();
        return this.at;
    }

    /** Whether a scroll event that finds the list at `top` is the list's own. Someone else's ends the mark. */
    isOwn(top: number): boolean {
        const own = this.at !== null && Math.abs(top - this.at) < 1;
        if (!own) this.at = null;
        return own;
    }

    /** Whether someone else moved the list from where its last own scroll left it. */
    movedSince(top: number): boolean {
        return this.at !== null && Math.abs(top - this.at) >= 1;
    }
}
