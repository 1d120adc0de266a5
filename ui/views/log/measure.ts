// Measuring expanded content: two animation frames after it appears, and
// again whenever it resizes.

import type { Attachment } from "svelte/attachments";

export function measureContent(
    read: (element: HTMLElement) => number,
    report: (height: number) => void,
): Attachment<HTMLElement> {
    return (element) => {
        let frame = requestAnimationFrame(() => {
            frame = requestAnimationFrame(() => report(read(element)));
        });
        const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => report(read(element)));
        observer?.observe(element);
        return () => {
            cancelAnimationFrame(frame);
            observer?.disconnect();
        };
    };
}

/** Follows an element's client height (its size on creation and at every resize). */
export function followHeight(report: (height: number) => void): Attachment<HTMLElement> {
    return (element) => {
        report(element.clientHeight);
        const observer =
            typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => report(element.clientHeight));
        observer?.observe(element);
        const onResize = () => report(element.clientHeight);
        window.addEventListener("resize", onResize);
        return () => {
            observer?.disconnect();
            window.removeEventListener("resize", onResize);
        };
    };
}

/** One measuring attachment per row id, made once, so that a new window does not measure a row again. */
export class MeasurerCache {
    private readonly byId = new Map<string, Attachment<HTMLElement>>();

    constructor(private readonly make: (id: string) => Attachment<HTMLElement>) {}

    for(id: string): Attachment<HTMLElement> {
        let measurer = this.byId.get(id);
        if (!measurer) {
            measurer = this.make(id);
            this.byId.set(id, measurer);
        }
        return measurer;
    }

    delete(id: string): void {
        this.byId.delete(id);
    }

    /** Drops the attachments of rows no longer in `ids`. */
    keepOnly(ids: ReadonlySet<string>): void {
        for (const id of [...this.byId.keys()]) if (!ids.has(id)) this.byId.delete(id);
    }
}
