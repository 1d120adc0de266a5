// Measuring expanded content: two animation frames after it appears, and
// again whenever it resizes.

import type { Attachment } from "svelte/attachments";

export function measureContent(read: (element: HTMLElement) => number, report: (height: number) => void): Attachment<HTMLElement> {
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
        const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => report(element.clientHeight));
        observer?.observe(element);
        const onResize = () => report(element.clientHeight);
        window.addEventListener("resize", onResize);
        return () => {
            observer?.disconnect();
            window.removeEventListener("resize", onResize);
        };
    };
}
