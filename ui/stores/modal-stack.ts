// The open modals of a page, bottom to top. A modal opened later is drawn
// above those open before it, and a confirmation above every other dialog
// whenever it opened, so a question raised behind an open dialog is never
// answered unseen. One page-wide listener closes only the topmost on Escape
// and keeps Tab inside it: a key pressed in a dialog never reaches a control
// of the page behind it.

type Close = () => void;

/** "dialog" for ordinary modals; "confirmation" for questions that must be answered on top. */
export type ModalLayer = "dialog" | "confirmation";

interface Entry {
    close: Close;
    layer: ModalLayer;
    order: number;
    /** The modal's box, where the keyboard stays while it is on top; none for a modal without one. */
    box?: () => HTMLElement | null | undefined;
}

/** daisyUI draws its modals at 999; toasts stay above every modal (TOAST_Z). */
const BASE_Z = 1000;
const CONFIRMATION_Z = 1500;
export const TOAST_Z = 2000;

const stack: Entry[] = [];
let listening = false;

const rank = (layer: ModalLayer) => (layer === "confirmation" ? 1 : 0);

const FOCUSABLE =
    'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

/** The controls of a box that Tab may reach, in order (hidden ones refuse the focus below). */
function focusables(box: HTMLElement): HTMLElement[] {
    return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.tabIndex >= 0);
}

/** Tab and Shift+Tab go round the controls of the box and never leave it. */
function keepTabIn(box: HTMLElement, event: KeyboardEvent): void {
    event.preventDefault();
    const controls = focusables(box);
    const n = controls.length;
    const step = event.shiftKey ? -1 : 1;
    const at = controls.indexOf(document.activeElement as HTMLElement);
    const start = at === -1 ? (event.shiftKey ? n - 1 : 0) : at + step;
    for (let i = 0; i < n; i++) {
        const control = controls[(((start + i * step) % n) + n) % n];
        control.focus();
        if (document.activeElement === control) return;
    }
    box.focus();
}

function onKeydown(event: KeyboardEvent): void {
    const top = stack[stack.length - 1];
    if (!top) return;
    if (event.key === "Escape") {
        event.preventDefault();
        event.stopImmediatePropagation();
        top.close();
        return;
    }
    const box = top.box?.();
    // Shift+Tab may come as the key "Unidentified" of the Tab key (a keyboard map without ISO_Left_Tab).
    const tab = event.key === "Tab" || event.code === "Tab";
    if (tab && !event.ctrlKey && !event.altKey && !event.metaKey && box) keepTabIn(box, event);
}

/** A modal that opened: where it is drawn, and the function to call when it closes. */
export interface OpenModal {
    zIndex: number;
    release: () => void;
}

/** Puts a modal on the stack; the answer is its release function. */
export function pushModal(close: Close): () => void {
    return openModal(close).release;
}

export function openModal(
    close: Close,
    layer: ModalLayer = "dialog",
    box?: () => HTMLElement | null | undefined,
): OpenModal {
    // Above every open modal of its layer; bounded by how many are open at once.
    const order = 1 + Math.max(0, ...stack.filter((e) => e.layer === layer).map((e) => e.order));
    const entry: Entry = { close, layer, order, box };
    // Kept sorted by layer, then by opening, so the last entry is the one on top.
    let at = stack.length;
    while (at > 0 && rank(stack[at - 1].layer) > rank(layer)) at--;
    stack.splice(at, 0, entry);
    if (!listening) {
        // Capture phase: the modal sees Escape before the page's own shortcuts.
        window.addEventListener("keydown", onKeydown, true);
        listening = true;
    }
    document.body.style.overflow = "hidden";
    // Fewer than 500 modals are ever open at once, so the two layers never overlap.
    const zIndex = (layer === "confirmation" ? CONFIRMATION_Z : BASE_Z) + entry.order;
    return {
        zIndex,
        release: () => {
            const i = stack.indexOf(entry);
            if (i >= 0) stack.splice(i, 1);
            if (stack.length === 0) document.body.style.overflow = "";
        },
    };
}

export function openModalCount(): number {
    return stack.length;
}
