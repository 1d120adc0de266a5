// Every picture of the icon vocabulary as one SVG path, read once per name
// from its drawing. An icon that shows another name then changes one attribute
// of one element: a reference to a shared drawing, or new elements for the
// picture, makes the engine build and lay out a subtree again, which for the
// severity icons of a live list cost more than all the rows' text.

import { mount, unmount } from "svelte";
import { ICONS } from "./icons";

const SVG = "http://www.w3.org/2000/svg";
const paths = new Map<string, string>();

/** The picture of an icon name as path data in a 24 × 24 box, or null for a name outside the vocabulary. */
export function iconPath(name: string): string | null {
    const known = paths.get(name);
    if (known !== undefined) return known;
    const drawing = ICONS[name];
    if (drawing === undefined || typeof document === "undefined") return null;
    const host = document.createElementNS(SVG, "svg");
    const drawn = mount(drawing, { target: host, props: { size: 24 } });
    const shapes = host.querySelector("svg")?.children ?? [];
    const d = [...shapes].map((shape, i) => shapePath(shape, i > 0)).join("");
    void unmount(drawn);
    paths.set(name, d);
    return d;
}

const num = (shape: Element, name: string) => Number(shape.getAttribute(name) ?? 0);

/**
 * One shape of a drawing as path data. `following`: the data goes after other
 * shapes', where a leading relative move would start from their end point.
 */
export function shapePath(shape: Element, following: boolean): string {
    switch (shape.tagName.toLowerCase()) {
        case "path": {
            const d = (shape.getAttribute("d") ?? "").trim();
            // A lone move draws nothing, and makes the relative move absolute.
            return following && d.startsWith("m") ? `M0 0${d}` : d;
        }
        case "circle": {
            const r = num(shape, "r");
            return ellipse(num(shape, "cx"), num(shape, "cy"), r, r);
        }
        case "ellipse":
            return ellipse(num(shape, "cx"), num(shape, "cy"), num(shape, "rx"), num(shape, "ry"));
        case "line":
            return `M${num(shape, "x1")} ${num(shape, "y1")}L${num(shape, "x2")} ${num(shape, "y2")}`;
        case "polyline":
        case "polygon": {
            const n = (shape.getAttribute("points") ?? "")
                .trim()
                .split(/[\s,]+/)
                .filter(Boolean)
                .map(Number);
            if (n.length < 2) return "";
            const rest = n.slice(2).join(" ");
            return `M${n[0]} ${n[1]}${rest ? `L${rest}` : ""}${shape.tagName.toLowerCase() === "polygon" ? "z" : ""}`;
        }
        case "rect":
            return rect(shape);
        default:
            return "";
    }
}

function ellipse(cx: number, cy: number, rx: number, ry: number): string {
    return `M${cx - rx} ${cy}a${rx} ${ry} 0 1 0 ${2 * rx} 0a${rx} ${ry} 0 1 0 ${-2 * rx} 0z`;
}

function rect(shape: Element): string {
    const [x, y, w, h] = [num(shape, "x"), num(shape, "y"), num(shape, "width"), num(shape, "height")];
    // An absent radius takes the other one's value; both are at most half the side.
    const rxText = shape.getAttribute("rx");
    const ryText = shape.getAttribute("ry");
    let rx = Number(rxText ?? ryText ?? 0);
    let ry = Number(ryText ?? rxText ?? 0);
    rx = Math.min(Math.max(rx, 0), w / 2);
    ry = Math.min(Math.max(ry, 0), h / 2);
    if (rx === 0 || ry === 0) return `M${x} ${y}h${w}v${h}h${-w}z`;
    const arc = (dx: number, dy: number) => `a${rx} ${ry} 0 0 1 ${dx} ${dy}`;
    return (
        `M${x + rx} ${y}h${w - 2 * rx}${arc(rx, ry)}v${h - 2 * ry}${arc(-rx, ry)}` +
        `h${-(w - 2 * rx)}${arc(-rx, -ry)}v${-(h - 2 * ry)}${arc(rx, -ry)}z`
    );
}
