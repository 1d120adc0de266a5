// Every picture of the icon vocabulary is drawn once per page, in a hidden
// sprite, and each icon shows it by reference: a list row that shows another
// entry changes one attribute instead of building a picture again.

import { mount } from "svelte";
import { ICONS } from "./icons";

const SVG = "http://www.w3.org/2000/svg";
const ids = new Map(Object.keys(ICONS).map((name, i) => [name, `tw-icon-${i}`]));

let sprite: SVGSVGElement | null = null;
let drawn = new Set<string>();
let pending: string[] = [];

/** The reference to the picture of an icon name, or null for a name outside the vocabulary. */
export function iconRef(name: string): string | null {
    const id = ids.get(name);
    if (id === undefined) return null;
    if (!drawn.has(name) || !sprite?.isConnected) {
        // Drawn after the current update, outside any component's rendering.
        if (pending.length === 0) queueMicrotask(drawPending);
        if (!pending.includes(name)) pending.push(name);
    }
    return `#${id}`;
}

function drawPending(): void {
    const names = pending;
    pending = [];
    if (typeof document === "undefined") return;
    if (!sprite?.isConnected) {
        sprite = document.createElementNS(SVG, "svg");
        sprite.setAttribute("class", "icon-sprite");
        sprite.setAttribute("aria-hidden", "true");
        document.body.append(sprite);
        drawn = new Set();
    }
    for (const name of names) {
        if (drawn.has(name)) continue;
        drawn.add(name);
        const symbol = document.createElementNS(SVG, "symbol");
        symbol.id = ids.get(name)!;
        symbol.setAttribute("viewBox", "0 0 24 24");
        sprite.append(symbol);
        const filled = name.endsWith(".fill");
        mount(ICONS[name], {
            target: symbol,
            props: { size: 24, color: filled ? "none" : "currentColor", fill: filled ? "currentColor" : "none", strokeWidth: filled ? 0 : 2 },
        });
    }
}
