// Colour and style runs of a log text written with ANSI select-graphic-
// rendition sequences. Only those sequences are read; every other escape
// sequence stays in the text, which is always shown as text.

export interface AnsiSegment {
    text: string;
    classes: string[];
}

const COLOURS = ["black", "red", "green", "yellow", "blue", "magenta", "cyan", "white"];
const STYLES: Record<number, string> = {
    1: "ansi-bold",
    2: "ansi-dim",
    3: "ansi-italic",
    4: "ansi-underline",
    5: "ansi-blink",
    7: "ansi-reverse",
    8: "ansi-hidden",
    9: "ansi-strikethrough",
};

/** The class a code adds, or null for a code that is not listed. */
function classOf(code: number): string | null {
    if (STYLES[code]) return STYLES[code];
    if (code >= 30 && code <= 37) return `ansi-fg-${COLOURS[code - 30]}`;
    if (code >= 90 && code <= 97) return `ansi-fg-bright-${COLOURS[code - 90]}`;
    if (code >= 40 && code <= 47) return `ansi-bg-${COLOURS[code - 40]}`;
    if (code >= 100 && code <= 107) return `ansi-bg-bright-${COLOURS[code - 100]}`;
    return null;
}

// The escape character is what the sequence starts with.
// eslint-disable-next-line no-control-regex
const SGR = /\x1b\[([0-9;]*)m/g;

function applyCodes(current: string[], params: string): string[] {
    let set = current;
    for (const part of params.split(";")) {
        // "ESC [ m" and an empty parameter mean 0, as terminals read them.
        const code = part === "" ? 0 : Number(part);
        if (code === 0) {
            set = [];
            continue;
        }
        const cls = classOf(code);
        if (!cls) continue;
        if (cls.startsWith("ansi-fg-")) set = set.filter((c) => !c.startsWith("ansi-fg-"));
        else if (cls.startsWith("ansi-bg-")) set = set.filter((c) => !c.startsWith("ansi-bg-"));
        if (!set.includes(cls)) set = [...set, cls];
    }
    return set;
}

export function ansiSegments(text: string): AnsiSegment[] {
    if (!text.includes("\x1b[")) return [{ text, classes: [] }];
    const segments: AnsiSegment[] = [];
    let classes: string[] = [];
    let at = 0;
    SGR.lastIndex = 0;
    for (let m = SGR.exec(text); m !== null; m = SGR.exec(text)) {
        if (m.index > at) segments.push({ text: text.slice(at, m.index), classes });
        classes = applyCodes(classes, m[1]);
        at = m.index + m[0].length;
    }
    if (at < text.length) segments.push({ text: text.slice(at), classes });
    return segments;
}
