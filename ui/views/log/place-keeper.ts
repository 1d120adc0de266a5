// Following the newest entry while auto-scroll is on, and keeping the user's
// place while it is off, as the list changes under the view.

import { LIST_ROW_HEIGHT } from "./item-heights";

interface Item {
    id: string;
}

export type FollowAction = { kind: "bottom" } | { kind: "top" } | { kind: "scroll"; scrollTop: number } | null;

export class PlaceKeeper {
    private anchor: { id: string; index: number } | null = null;
    private firstId: string | undefined;
    private lastId: string | undefined;

    constructor(private readonly rowHeight = LIST_ROW_HEIGHT) {}

    get anchorId(): string | null {
        return this.anchor?.id ?? null;
    }

    /** The item at the start of the rendered range becomes the anchor. */
    takeAnchor(items: readonly Item[], rangeStart: number): void {
        const item = items[rangeStart];
        this.anchor = item ? { id: item.id, index: rangeStart } : null;
    }

    clearAnchor(): void {
        this.anchor = null;
    }

    /** Anchoring while auto-scroll is off and no anchor is held. */
    ensureAnchor(items: readonly Item[], rangeStart: number, autoScroll: boolean): void {
        if (!autoScroll && this.anchor === null) this.takeAnchor(items, rangeStart);
    }

    /** What the view does after the list changed. */
    itemsChanged(items: readonly Item[], autoScroll: boolean, scrollTop: number): FollowAction {
        const first = items[0]?.id;
        const last = items[items.length - 1]?.id;
        const firstChanged = first !== this.firstId;
        const lastChanged = last !== this.lastId;
        this.firstId = first;
        this.lastId = last;
        if (autoScroll) return lastChanged && items.length > 0 ? { kind: "bottom" } : null;
        if (!firstChanged || this.anchor === null) return null;
        const index = items.findIndex((i) => i.id === this.anchor!.id);
        if (index < 0) {
            this.anchor = items[0] ? { id: items[0].id, index: 0 } : null;
            return { kind: "top" };
        }
        const before = this.anchor.index;
        this.anchor.index = index;
        // Entries removed from the head: move up by as many rows.
        if (index < before) return { kind: "scroll", scrollTop: Math.max(0, scrollTop - (before - index) * this.rowHeight) };
        return null;
    }
}
