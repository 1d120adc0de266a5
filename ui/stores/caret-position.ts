// Where the caret of a text area is drawn: a hidden copy of the field with
// the same text metrics holds the text before the caret and a marker; the
// marker's box is the caret's. The copy is laid out inside one hidden holder
// kept at the end of the body: a node added to the body itself, or taken away,
// makes the whole page's style and layout be computed again (tens of
// milliseconds with a full list), on every pause in typing.

import type { CaretPosition } from "./suggestions";

const COPIED_PROPERTIES = [
    "fontFamily",
    "fontSize",
    "fontWeight",
    "fontStyle",
    "letterSpacing",
    "wordSpacing",
    "lineHeight",
    "textTransform",
    "textIndent",
    "whiteSpace",
    "wordWrap",
    "wordBreak",
    "overflowWrap",
    "paddingTop",
    "paddingRight",
    "paddingBottom",
    "paddingLeft",
    "borderTopWidth",
    "borderRightWidth",
    "borderBottomWidth",
    "borderLeftWidth",
    "boxSizing",
] as const;

let holder: HTMLElement | null = null;

/** The holder the copies are laid out in: fixed, of no size, hidden, its layout its own. */
function measuringHolder(): HTMLElement {
    if (holder?.isConnected) return holder;
    holder = document.createElement("div");
    holder.setAttribute("aria-hidden", "true");
    holder.dataset.caretMeasure = "";
    holder.style.cssText =
        "position:fixed;top:0;left:0;width:0;height:0;overflow:hidden;visibility:hidden;pointer-events:none;contain:strict";
    document.body.appendChild(holder);
    return holder;
}

export function measureCaret(field: HTMLTextAreaElement, position = field.selectionStart ?? 0): CaretPosition {
    const style = getComputedStyle(field);
    const copy = document.createElement("div");
    for (const property of COPIED_PROPERTIES) copy.style[property] = style[property];
    copy.style.position = "absolute";
    copy.style.visibility = "hidden";
    copy.style.top = "0";
    copy.style.left = "-9999px";
    copy.style.whiteSpace = "pre-wrap";
    copy.style.borderStyle = "solid";
    // The text wraps at the field's inner width (its scroll bar left out).
    const px = (v: string) => parseFloat(v) || 0;
    copy.style.width =
        style.boxSizing === "border-box"
            ? `${field.clientWidth + px(style.borderLeftWidth) + px(style.borderRightWidth)}px`
            : `${field.clientWidth - px(style.paddingLeft) - px(style.paddingRight)}px`;
    copy.textContent = field.value.slice(0, position);
    const marker = document.createElement("span");
    marker.textContent = "\u200b";
    copy.appendChild(marker);
    copy.appendChild(document.createTextNode(field.value.slice(position)));
    measuringHolder().appendChild(copy);
    try {
        const copyBox = copy.getBoundingClientRect();
        const markerBox = marker.getBoundingClientRect();
        const lineHeight = parseFloat(style.lineHeight);
        return {
            top: markerBox.top - copyBox.top,
            left: markerBox.left - copyBox.left,
            height: Number.isFinite(lineHeight) ? lineHeight : 1.2 * (parseFloat(style.fontSize) || 16),
        };
    } finally {
        copy.remove();
    }
}
