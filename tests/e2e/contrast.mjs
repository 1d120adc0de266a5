// Reads the contrast of every text a person sees in the current window, in
// each theme: the colour the text is painted in against the ground it stands
// on, both as the page computes them, measured the way WCAG 2 does.

/// The script run in the page: for each theme, every visible text node whose
/// contrast is below its threshold (4.5:1; 3:1 for large text and for text of
/// symbols only, such as "●" or "×"). Disabled controls are exempt, and text
/// that something else covers (a dialog's backdrop) is not seen.
const PAGE_SCRIPT = `
const [themes, done] = arguments;
const canvas = document.createElement("canvas");
canvas.width = canvas.height = 1;
const ctx = canvas.getContext("2d", { willReadFrequently: true });
// A colour as the page paints it: sRGB components 0..1 and alpha.
const cache = new Map();
function rgba(text) {
    let value = cache.get(text);
    if (value) return value;
    ctx.clearRect(0, 0, 1, 1);
    ctx.fillStyle = "#000";
    ctx.fillStyle = text;
    ctx.fillRect(0, 0, 1, 1);
    const [r, g, b, a] = ctx.getImageData(0, 0, 1, 1).data;
    value = a === 0 ? [0, 0, 0, 0] : [r / 255, g / 255, b / 255, a / 255];
    cache.set(text, value);
    return value;
}
const over = (top, below) => [0, 1, 2].map((i) => top[i] * top[3] + below[i] * (1 - top[3])).concat(1);
const linear = (x) => (x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4);
const luminance = (c) => 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
const ratio = (a, b) => {
    const [x, y] = [luminance(a), luminance(b)];
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
};
const hex = (c) => "#" + c.slice(0, 3).map((x) => Math.round(x * 255).toString(16).padStart(2, "0")).join("");
function path(el) {
    const parts = [];
    for (let e = el; e && e !== document.body && parts.length < 4; e = e.parentElement) {
        const cls = [...e.classList].slice(0, 3).join(".");
        parts.unshift(e.tagName.toLowerCase() + (cls ? "." + cls : ""));
    }
    return parts.join(" > ");
}
// The ground under an element: its and its ancestors' backgrounds, blended
// from the first opaque one up; and the opacity of the layers between.
function ground(el) {
    const layers = [];
    let fade = 1;
    for (let e = el; e; e = e.parentElement) {
        const style = getComputedStyle(e);
        const bg = rgba(style.backgroundColor);
        if (bg[3] > 0) layers.push(bg);
        if (bg[3] >= 1) break;
        fade *= Number(style.opacity);
    }
    let colour = [1, 1, 1, 1];
    for (let i = layers.length - 1; i >= 0; i--) colour = over(layers[i], colour);
    return { colour, fade };
}
function seen(el, rect) {
    const x = Math.min(Math.max(rect.left + rect.width / 2, 0), innerWidth - 1);
    const y = Math.min(Math.max(rect.top + rect.height / 2, 0), innerHeight - 1);
    const hit = document.elementFromPoint(x, y);
    return !!hit && (el.contains(hit) || hit.contains(el));
}
const failures = [];
let counted = 0;
for (const theme of themes) {
    document.documentElement.dataset.theme = theme;
    const walker = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent.trim();
        const el = node.parentElement;
        if (!text || !el || el.closest("script, style, option, [aria-hidden=true], :disabled, [aria-disabled=true]")) continue;
        const range = document.createRange();
        range.selectNodeContents(node);
        const rect = [...range.getClientRects()].find((r) => r.width > 0 && r.height > 0);
        if (!rect || rect.bottom < 0 || rect.top > innerHeight || rect.right < 0 || rect.left > innerWidth) continue;
        const style = getComputedStyle(el);
        if (style.visibility !== "visible" || !seen(el, rect)) continue;
        counted++;
        const { colour, fade } = ground(el);
        const fg = rgba(style.color);
        const painted = over([fg[0], fg[1], fg[2], fg[3] * fade], colour);
        const size = parseFloat(style.fontSize);
        const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
        const symbols = !/[\\p{L}\\p{N}]/u.test(text);
        const needed = large || symbols ? 3 : 4.5;
        const measured = ratio(painted, colour);
        if (measured < needed)
            failures.push({ theme, text: text.slice(0, 60), ratio: Math.round(measured * 100) / 100, needed,
                fg: hex(painted), bg: hex(colour), at: path(el) });
    }
}
done({ failures, counted });
`;

/// Failures of every theme in `themes` for what the window shows now, and how many texts were read.
export async function contrastFailures(session, themes) {
    const before = await session.execute("return document.documentElement.dataset.theme ?? null");
    // Colour changes fade over 0.3 s; the reading must see where they end.
    await session.execute(
        `const style = document.createElement("style");
         style.id = "contrast-no-transitions";
         style.textContent = "*, *::before, *::after { transition: none !important; animation: none !important; }";
         document.head.append(style);`,
    );
    try {
        return await session.executeAsync(PAGE_SCRIPT, [themes]);
    } finally {
        await session.execute(
            `document.getElementById("contrast-no-transitions")?.remove();
             if (arguments[0]) document.documentElement.dataset.theme = arguments[0];`,
            [before],
        );
    }
}

/// The failures as lines a person can read, grouped by theme.
export function describeFailures(failures, limit = 60) {
    const lines = failures
        .slice(0, limit)
        .map((f) => `${f.theme}: "${f.text}" ${f.ratio}:1 (needs ${f.needed}) ${f.fg} on ${f.bg} at ${f.at}`);
    if (failures.length > limit) lines.push(`... and ${failures.length - limit} more`);
    return lines.join("\n");
}
