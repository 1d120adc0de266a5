// How the log view scrolls its list: it follows the newest entry while
// auto-scroll is on, keeps the user's place while it is off (across new
// windows, and when the list of the other mode replaces it), marks its own
// scrolls so that the page can tell them from the user's, and lets a user's
// scroll count before its own next one. No DOM: the list is reached through
// `ScrollableList`, which the virtual list offers.

import { PlaceKeeper, type ListGeometry, type PlaceAction } from "./place-keeper";

interface Item {
    id: string;
}

/** What the view needs of its list. */
export interface ScrollableList extends ListGeometry {
    /** The list's own scrolls: the position is marked as the list's. */
    setScrollTop(px: number): void;
    scrollToBottom(): void;
    /** Someone else moved the list since its last own scroll. */
    movedByOther(): boolean;
    recomputeSizes(): void;
    /** Brings an item into view for the user; `smooth` animates it. Answers the position it goes to, within the content. */
    scrollToItem(index: number, alignment: "center", smooth?: boolean): number | null;
}

/** How long a smooth scroll to an item the user asked for may take before it counts as done. */
export const WANTED_MS = 1000;

export interface ScrollerHost {
    /** Whether auto-scroll is on now. */
    following(): boolean;
    /** A scroll event of the list; `own` when the view made it. */
    scrolled(own: boolean): void;
}

export class ViewScroller {
    readonly keeper = new PlaceKeeper();
    private list: ScrollableList | null = null;
    private items: readonly Item[] = [];
    /** An item the user asked to see, while the list animates towards it (for at most `WANTED_MS`). */
    private wanted: { id: string; top: number; until: number } | null = null;

    constructor(
        private readonly host: ScrollerHost,
        private readonly now: () => number = () => Date.now(),
    ) {}

    /** A new list, with the view or after a switch of mode: the newest entry in view, or the anchor where it stood. */
    attach(list: ScrollableList, items: readonly Item[]): void {
        this.list = list;
        this.items = items;
        if (items.length === 0) return;
        if (this.host.following()) this.follow();
        else {
            this.keeper.ensure(items, list);
            this.apply(this.keeper.place(items, list));
        }
    }

    detach(list: ScrollableList): void {
        if (this.list === list) this.list = null;
    }

    /** The list changed. */
    itemsChanged(items: readonly Item[]): void {
        const list = this.list;
        // A scroll someone else made since the list's own last one counts first, on the items it was made on.
        if (list?.movedByOther()) this.scrolled(false);
        const changed = items !== this.items;
        this.items = items;
        if (!list) return;
        // Sizes belong to positions: markers and expanded rows that moved take theirs along.
        if (changed) list.recomputeSizes();
        this.apply(this.keeper.itemsChanged(items, this.host.following(), list));
        const wanted = this.wanted;
        this.wanted = null;
        if (wanted !== null && wanted.until > this.now() && !this.host.following()) {
            // Keeping the place ends the animation: the item the user asked for is shown at once.
            const index = items.findIndex((i) => i.id === wanted.id);
            if (index >= 0) list.scrollToItem(index, "center", false);
        }
    }

    /** Auto-scroll went on or off. */
    followingChanged(on: boolean): void {
        const list = this.list;
        if (on) {
            this.keeper.clear();
            this.wanted = null;
            if (list && this.items.length > 0) this.follow();
        } else if (list) this.keeper.ensure(this.items, list);
    }

    /** A scroll event of the list. The page hears it first: it may stop following. */
    scrolled(own: boolean): void {
        if (this.wanted !== null && this.list && Math.abs(this.list.getScrollTop() - this.wanted.top) < 1)
            this.wanted = null;
        this.host.scrolled(own);
        if (!own && this.list && !this.host.following()) this.keeper.take(this.items, this.list);
    }

    /** The page puts the view at a position (switching back to a tab). */
    restore(px: number): void {
        const list = this.list;
        if (!list) return;
        list.setScrollTop(px);
        if (!this.host.following()) this.keeper.take(this.items, list);
    }

    /** The newest entry in view, the view's own scroll. */
    toBottom(): void {
        if (this.list && this.items.length > 0) this.follow();
    }

    /** The user asked to see an item (a key, a jump): it comes to the centre, smoothly. */
    scrollToItem(index: number): void {
        const list = this.list;
        if (!list || index < 0 || index >= this.items.length) return;
        const from = list.getScrollTop();
        const top = list.scrollToItem(index, "center", true);
        // Where the list stands already, nothing is under way.
        this.wanted =
            top === null || Math.abs(top - from) < 1
                ? null
                : { id: this.items[index].id, top, until: this.now() + WANTED_MS };
    }

    private follow(): void {
        const list = this.list;
        if (!list) return;
        if (list.movedByOther()) {
            // The list was moved since its last own scroll: that scroll counts first, and may stop following.
            this.scrolled(false);
            if (!this.host.following()) return;
        }
        list.scrollToBottom();
    }

    private apply(action: PlaceAction): void {
        if (!action || !this.list) return;
        if (action.kind === "bottom") this.follow();
        else this.list.setScrollTop(action.scrollTop);
    }
}
