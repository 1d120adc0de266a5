// What the main page may ask of the log view of the current mode.

export interface VisibleRange {
    start: number;
    end: number;
}

export interface LogViewHandle {
    scrollToBottom(): void;
    /** Centres the item; an index out of range is ignored. */
    scrollToIndex(index: number): void;
    /** True while no list exists yet. */
    isAtBottom(): boolean;
    getScrollTop(): number;
    setScrollTop(px: number): void;
    isReady(): boolean;
    getVisibleRange(): VisibleRange;
    /** The scrolling element of the list, for paging by its visible height. */
    scrollElement?(): HTMLElement | null;
}
