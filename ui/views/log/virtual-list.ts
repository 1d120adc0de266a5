// The arithmetic of the virtualised log list: item sizes and offsets, the
// rendered range for a scroll position, the bottom threshold and scroll
// targets. No DOM: the component measures and renders, this decides.

export type ScrollAlignment = "auto" | "start" | "center" | "end";
export type ItemSize = number | ((index: number) => number);

export interface Range {
    start: number;
    end: number;
}

export const DEFAULT_ESTIMATED_SIZE = 36;
export const DEFAULT_OVERSCAN = 5;

export class VirtualListCore {
    private sizes: number[] = [];
    /** offsets[i] is where item i starts; offsets[count] is the total height. */
    private offsets: number[] = [0];
    /** The size every item has, while they all have the same; null otherwise or before the first item. */
    private uniformSize: number | null = null;

    constructor(
        private itemSize: ItemSize,
        readonly estimatedItemSize = DEFAULT_ESTIMATED_SIZE,
        readonly overscanCount = DEFAULT_OVERSCAN,
    ) {}

    get count(): number {
        return this.sizes.length;
    }

    get totalSize(): number {
        return this.offsets[this.sizes.length];
    }

    setItemSize(itemSize: ItemSize): void {
        this.itemSize = itemSize;
    }

    private sizeOf(index: number): number {
        const size = typeof this.itemSize === "function" ? this.itemSize(index) : this.itemSize;
        return Number.isFinite(size) && size > 0 ? size : this.estimatedItemSize;
    }

    /** New items get their sizes; the sizes of existing ones stay. Fewer items cut the sizes. */
    setItemCount(count: number): void {
        const n = Math.max(0, Math.floor(count));
        const old = this.sizes.length;
        if (n < old) {
            this.sizes.length = n;
            this.offsets.length = n + 1;
            if (n === 0) this.uniformSize = null;
            return;
        }
        for (let i = old; i < n; i++) {
            const size = this.sizeOf(i);
            if (i === 0) this.uniformSize = size;
            else if (size !== this.uniformSize) this.uniformSize = null;
            this.sizes.push(size);
            this.offsets.push(this.offsets[i] + size);
        }
    }

    /** Every size computed again from the size function. */
    recomputeSizes(count = this.sizes.length): void {
        // One size for all that every item has already: nothing to compute again.
        if (typeof this.itemSize === "number" && this.uniformSize === this.sizeOf(0)) {
            this.setItemCount(count);
            return;
        }
        this.sizes = [];
        this.offsets = [0];
        this.uniformSize = null;
        this.setItemCount(count);
    }

    getItemSize(index: number): number {
        return this.sizes[index] ?? this.estimatedItemSize;
    }

    getItemOffset(index: number): number {
        return this.offsets[Math.max(0, Math.min(index, this.sizes.length))];
    }

    /** Replaces one size; false (nothing changes) out of range, for no positive size, or a change under 1 px. */
    updateItemSize(index: number, size: number): boolean {
        if (!Number.isInteger(index) || index < 0 || index >= this.sizes.length) return false;
        if (!Number.isFinite(size) || size <= 0) return false;
        const delta = size - this.sizes[index];
        if (Math.abs(delta) < 1) return false;
        this.sizes[index] = size;
        this.uniformSize = this.sizes.length === 1 ? size : null;
        for (let i = index + 1; i < this.offsets.length; i++) this.offsets[i] += delta;
        return true;
    }

    /** Whether every item has the estimated size (a shift of the items then moves no size). */
    isUniform(): boolean {
        for (const size of this.sizes) if (size !== this.estimatedItemSize) return false;
        return true;
    }

    /** The last index whose offset is at most y (0 for an empty list). */
    indexAt(y: number): number {
        let lo = 0;
        let hi = this.sizes.length - 1;
        if (hi < 0) return 0;
        while (lo < hi) {
            const mid = (lo + hi + 1) >> 1;
            if (this.offsets[mid] <= y) lo = mid;
            else hi = mid - 1;
        }
        return lo;
    }

    /** The items to render for a viewport, with the overscan on both sides; end < start when there are none. */
    range(scrollTop: number, height: number): Range {
        const count = this.sizes.length;
        if (count === 0) return { start: 0, end: -1 };
        const start = Math.max(0, this.indexAt(scrollTop) - this.overscanCount);
        const end = Math.min(count - 1, this.indexAt(scrollTop + height) + this.overscanCount);
        return { start, end };
    }

    /** How close to the end counts as the bottom: 72 px for rows of 36 px. */
    bottomThreshold(): number {
        return Math.max(50, Math.min(300, 2 * this.estimatedItemSize));
    }

    isAtBottom(scrollHeight: number, scrollTop: number, clientHeight: number): boolean {
        return scrollHeight - scrollTop - clientHeight <= this.bottomThreshold();
    }

    /** Where to scroll to bring an item into view; null when "auto" finds it wholly visible already. */
    scrollTarget(index: number, alignment: ScrollAlignment, scrollTop: number, viewport: number): number | null {
        const offset = this.getItemOffset(index);
        const size = this.getItemSize(index);
        switch (alignment) {
            case "start":
                return offset;
            case "center":
                return Math.max(0, offset - (viewport - size) / 2);
            case "end":
                return Math.max(0, offset - (viewport - size));
            case "auto":
                if (offset >= scrollTop && offset + size <= scrollTop + viewport) return null;
                return offset;
        }
    }
}
