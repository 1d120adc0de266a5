// A person's input over the log list, for the scroll controller: a wheel, a
// touch, a press on the list's scrollbar, and keys outside a text field.
// Their time makes the scrolls that follow them the user's.

import type { ScrollController } from "../log-controllers/scroll-controller";

/** Listens on the whole document, in the capture phase; returns the disposer. */
export function followScrollInput(scroll: ScrollController): () => void {
    const inList = (target: EventTarget | null) =>
        target instanceof Element && target.closest("[data-log-list]") !== null;
    const onWheel = (event: WheelEvent) => {
        if (inList(event.target)) scroll.userInput(event.deltaY < 0 ? "wheel-up" : "wheel-down");
    };
    const onTouch = (event: TouchEvent) => {
        if (inList(event.target)) scroll.userInput("touch");
    };
    const onPress = (event: MouseEvent) => {
        const list = scroll.handle?.scrollElement?.();
        // A press on the list's own box beyond its content is one on its scrollbar.
        if (list && event.target === list && (event.offsetX >= list.clientWidth || event.offsetY >= list.clientHeight))
            scroll.userInput("scrollbar");
    };
    const onKey = (event: KeyboardEvent) => {
        const el = event.target as HTMLElement | null;
        if (!el || !["INPUT", "TEXTAREA", "SELECT"].includes(el.tagName)) scroll.userInput("key");
    };
    const options = { capture: true, passive: true };
    document.addEventListener("wheel", onWheel, options);
    document.addEventListener("touchstart", onTouch, options);
    document.addEventListener("mousedown", onPress, options);
    document.addEventListener("keydown", onKey, options);
    return () => {
        document.removeEventListener("wheel", onWheel, options);
        document.removeEventListener("touchstart", onTouch, options);
        document.removeEventListener("mousedown", onPress, options);
        document.removeEventListener("keydown", onKey, options);
    };
}
