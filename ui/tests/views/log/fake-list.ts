// A scrolling list as the browser keeps one, without a page: sizes and
// offsets from the virtual list's own arithmetic, a scroll position clamped to
// the content, and one scroll event at the next frame after the position
// changed, whoever changed it. The list's own scrolls carry the mark, as the
// virtual list's do.

import { OwnScrollMark } from "$views/log/own-scroll";
import type { ScrollableList } from "$views/log/view-scroller";
import { VirtualListCore, type ItemSize } from "$views/log/virtual-list";

export const FRAME_MS = 16;

export class FakeList implements ScrollableList {
    readonly core: VirtualListCore;
    private top = 0;
    private mark = new OwnScrollMark();
    private eventDue = false;
    private animation: ReturnType<typeof setInterval> | null = null;
    /** Each scroll event, with whether it was the list's own. */
    readonly events: boolean[] = [];

    constructor(
        private count: () => number,
        itemSize: ItemSize,
        readonly viewport = 600,
        private readonly onScroll: (own: boolean) => void = () => {},
    ) {
        this.core = new VirtualListCore(itemSize, 36, 5);
        this.core.setItemCount(count());
    }

    private get total(): number {
        return this.core.totalSize;
    }

    private moveTo(px: number): void {
        const top = Math.max(0, Math.min(px, Math.max(0, this.total - this.viewport)));
        if (top === this.top) return;
        this.top = top;
        if (this.eventDue) return;
        this.eventDue = true;
        setTimeout(() => {
            this.eventDue = false;
            const own = this.mark.isOwn(this.top);
            this.events.push(own);
            this.onScroll(own);
        }, FRAME_MS);
    }

    // What the view asks of its list.
    getScrollTop = () => this.top;
    indexAt = (y: number) => this.core.indexAt(y);
    offsetOf = (index: number) => this.core.getItemOffset(index);
    setScrollTop = (px: number) => {
        this.stopAnimation();
        this.mark.scroll(
            () => this.moveTo(px),
            () => this.top,
        );
    };
    scrollToBottom = () => {
        this.stopAnimation();
        this.mark.scroll(
            () => this.moveTo(this.total),
            () => this.top,
        );
    };
    movedByOther = () => this.mark.movedSince(this.top);
    recomputeSizes = () => this.core.recomputeSizes(this.count());
    scrollToItem = (index: number, _alignment: "center", smooth = false): number | null => {
        const wanted = this.core.scrollTarget(index, "center", this.top, this.viewport);
        if (wanted === null) return null;
        const target = Math.min(wanted, Math.max(0, this.total - this.viewport));
        this.stopAnimation();
        if (!smooth) this.moveTo(target);
        // A smooth scroll takes five frames to get there.
        else {
            const from = this.top;
            let step = 0;
            this.animation = setInterval(() => {
                step++;
                this.moveTo(from + ((target - from) * step) / 5);
                if (step === 5) this.stopAnimation();
            }, FRAME_MS);
        }
        return target;
    };

    isAtBottom = () => this.core.isAtBottom(this.total, this.top, this.viewport);
    getVisibleRange = () => this.core.range(this.top, this.viewport);

    // What a person does to it.
    /** The wheel or a drag of the scrollbar moves the list; any own scroll ends a running animation. */
    userScrollBy(dy: number): void {
        this.stopAnimation();
        this.moveTo(this.top + dy);
    }
    userScrollTo(px: number): void {
        this.stopAnimation();
        this.moveTo(px);
    }

    private stopAnimation(): void {
        if (this.animation !== null) clearInterval(this.animation);
        this.animation = null;
    }
}
