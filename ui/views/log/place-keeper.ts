// Following the newest entry while auto-scroll is on, and keeping the user's
// place while it is off, as the list changes under the view: entries trimmed
// from the head, inserted above, a window rebuilt, or the list of the other
// mode. The place is an anchor entry and how far its top stands from the top
// of the view; the view is put back so that it stands there again.

import { indexNear } from "$stores/tab-log-state.svelte";

interface Item {
    id: string;
}

/** Where the items stand in the list, and where the list is scrolled. */
export interface ListGeometry {
    getScrollTop(): number;
    /** The item whose box holds the offset `y`. */
    indexAt(y: number): number;
    offsetOf(index: number): number;
}

export type PlaceAction = { kind: "bottom" } | { kind: "scroll"; scrollTop: number } | null;

interface Anchor {
    id: string;
    index: number;
    /** The anchor's top minus the view's top: negative while it is partly above the view. */
    offset: number;
}

export class PlaceKeeper {
    private anchor: Anchor | null = null;
    private lastId: string | undefined;

    get anchorId(): string | null {
        return this.anchor?.id ?? null;
    }

    /** The item at the top of the view becomes the anchor. */
    take(items: readonly Item[], list: ListGeometry): void {
        if (items.length === 0) {
            this.anchor = null;
            return;
        }
        const top = list.getScrollTop();
        const index = Math.max(0, Math.min(items.length - 1, list.indexAt(top)));
        this.anchor = { id: items[index].id, index, offset: list.offsetOf(index) - top };
    }

    clear(): void {
        this.anchor = null;
    }

    /** Anchoring while auto-scroll is off and no anchor is held. */
    ensure(items: readonly Item[], list: ListGeometry): void {
        if (this.anchor === null) this.take(items, list);
    }

    /** What the view does after its list changed. */
    itemsChanged(items: readonly Item[], autoScroll: boolean, list: ListGeometry): PlaceAction {
        const previous = this.lastId;
        const last = items[items.length - 1]?.id;
        const lastChanged = last !== previous;
        this.lastId = last;
        if (autoScroll) return lastChanged && items.length > 0 ? { kind: "bottom" } : null;
        if (this.anchor === null) {
            this.take(items, list);
            return null;
        }
        return this.place(items, list, previous);
    }

    /**
     * Where the view must stand for the anchor to be where it was; null when
     * it is there. `previousLast`: the newest entry of the list before.
     */
    place(items: readonly Item[], list: ListGeometry, previousLast?: string): PlaceAction {
        const anchor = this.anchor;
        if (anchor === null || items.length === 0) return null;
        const index = indexNear(items, anchor.id, anchor.index);
        // Neither the anchor nor the newest entry stayed: another list (another tab), whose place is the page's to give.
        if (index < 0 && previousLast !== undefined && indexNear(items, previousLast, items.length - 1) < 0) {
            this.anchor = null;
            return null;
        }
        if (index < 0) {
            // The anchor left the list from its head: the nearest place is the top.
            this.anchor = { id: items[0].id, index: 0, offset: 0 };
            return { kind: "scroll", scrollTop: 0 };
        }
        anchor.index = index;
        const target = Math.max(0, list.offsetOf(index) - anchor.offset);
        return Math.abs(target - list.getScrollTop()) >= 1 ? { kind: "scroll", scrollTop: target } : null;
    }
}
