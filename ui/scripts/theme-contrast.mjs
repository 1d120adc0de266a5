// Writes styles/theme-contrast.css: for each built-in theme, the colours that
// text needs to reach WCAG AA (4.5:1) on what it stands on. Many palettes pair
// a text colour with a background too close to it (white on a mid blue, a
// yellow as text on white); this moves the lightness of the text colour, or,
// where the text is already black or white, of its background, just far
// enough, keeping hue and chroma. It also gives each theme the colours text
// is written with on the base surfaces: status colours ("ink") and dimmed text.
//
//   node scripts/theme-contrast.mjs          writes the file
//   node scripts/theme-contrast.mjs --check  fails when the file is out of date

import { readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const OUTPUT = join(here, "..", "styles", "theme-contrast.css");
const THEME_DIR = join(here, "..", "node_modules", "daisyui", "theme");

/** The 35 themes of the main sheet. */
export const THEME_NAMES = [
    "light",
    "dark",
    "cupcake",
    "bumblebee",
    "emerald",
    "corporate",
    "synthwave",
    "retro",
    "cyberpunk",
    "valentine",
    "halloween",
    "garden",
    "forest",
    "aqua",
    "lofi",
    "pastel",
    "fantasy",
    "wireframe",
    "black",
    "luxury",
    "dracula",
    "cmyk",
    "autumn",
    "business",
    "acid",
    "lemonade",
    "night",
    "coffee",
    "winter",
    "dim",
    "nord",
    "sunset",
    "caramellatte",
    "abyss",
    "silk",
];

/** What is aimed for: a little above 4.5:1 and 3:1, for the rounding of the written values. */
export const TEXT_TARGET = 4.6;
export const SYMBOL_TARGET = 3.1;
const BASES = ["base-100", "base-200", "base-300"];
const PAIRED = ["primary", "secondary", "accent", "neutral", "info", "success", "warning", "error"];
const INKS = ["primary", "secondary", "accent", "info", "success", "warning", "error"];
/** Dimmed text is never fainter than this share of the text colour. */
const MUTED_FLOOR = 0.6;
const FAINT_FLOOR = 0.3;

// ---- Colour arithmetic (OKLCH, linear and gamma-encoded sRGB, WCAG luminance) ----

/** OKLCH (L 0..1, C, H in degrees) to linear sRGB, unclipped. */
export function oklchToLinear([L, C, H]) {
    const h = (H * Math.PI) / 180;
    const a = C * Math.cos(h);
    const b = C * Math.sin(h);
    const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
    const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
    const s = (L - 0.0894841775 * a - 1.291485548 * b) ** 3;
    return [
        4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
        -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
        -0.0041960863 * l - 0.7034186147 * m + 1.707614701 * s,
    ];
}

const clip = (rgb) => rgb.map((x) => Math.min(1, Math.max(0, x)));
const inGamut = (rgb) => rgb.every((x) => x >= -1e-4 && x <= 1 + 1e-4);
const encode = (x) => (x <= 0.0031308 ? 12.92 * x : 1.055 * x ** (1 / 2.4) - 0.055);
const decode = (x) => (x <= 0.04045 ? x / 12.92 : ((x + 0.055) / 1.055) ** 2.4);

/** The colour as the screen shows it: linear sRGB, out-of-gamut values clipped. */
export const shown = (lch) => clip(oklchToLinear(lch));

export const luminance = ([r, g, b]) => 0.2126 * r + 0.7152 * g + 0.0722 * b;

export function contrast(a, b) {
    const [x, y] = [luminance(a), luminance(b)];
    return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}

/** `fg` at `alpha` over an opaque `bg`, blended as browsers blend: in gamma-encoded sRGB. */
export function over(fg, bg, alpha) {
    return fg.map((x, i) => decode(encode(x) * alpha + encode(bg[i]) * (1 - alpha)));
}

/** The same lightness and hue with the chroma lowered until the colour fits sRGB. */
function fitted([L, C, H]) {
    if (inGamut(oklchToLinear([L, C, H]))) return [L, C, H];
    let [low, high] = [0, C];
    for (let i = 0; i < 24; i++) {
        const mid = (low + high) / 2;
        if (inGamut(oklchToLinear([L, mid, H]))) low = mid;
        else high = mid;
    }
    return [L, low, H];
}

/**
 * `lch` moved in lightness, away from the grounds, until it reaches `target`
 * against every ground (colours in OKLCH); null when even black or white
 * does not.
 */
function reach(lch, grounds, target, direction) {
    const passes = (c) => grounds.every((g) => contrast(shown(c), shown(g)) >= target);
    if (passes(lch)) return lch;
    for (let L = lch[0]; L >= 0 && L <= 1; L += direction * 0.0025) {
        const candidate = fitted([L, lch[1], lch[2]]);
        if (passes(candidate)) return candidate;
    }
    const end = [direction > 0 ? 1 : 0, 0, lch[2]];
    return passes(end) ? end : null;
}

/** `bg` moved in lightness until `fg` reaches the target on it, also when it is pressed. */
function reachPressed(bg, fg, direction) {
    for (let L = bg[0]; L >= 0 && L <= 1; L += direction * 0.0025) {
        const candidate = fitted([L, bg[1], bg[2]]);
        const grounds = [candidate, mixOklab([0, 0, 0], candidate, 0.07)];
        if (grounds.every((g) => contrast(shown(fg), shown(g)) >= TEXT_TARGET)) return candidate;
    }
    return null;
}

/** The lowest share of `fg` over each ground that reaches `target`, at least `floor`. */
function share(fg, grounds, target, floor) {
    for (let a = floor; a < 1; a += 0.01) {
        const alpha = Math.round(a * 100) / 100;
        if (grounds.every((g) => contrast(over(shown(fg), shown(g), alpha), shown(g)) >= target)) return alpha;
    }
    return 1;
}

// ---- The themes ----

/** A theme's colour scheme and its colours, in OKLCH, as daisyUI defines them. */
export function readTheme(name) {
    const css = readFileSync(join(THEME_DIR, `${name}.css`), "utf8");
    const colours = {};
    for (const [, key, value] of css.matchAll(/--color-([\w-]+):\s*oklch\(([^)]*)\)/g)) {
        const [L, C, H] = value.trim().split(/\s+/);
        colours[key] = [L.endsWith("%") ? parseFloat(L) / 100 : Number(L), Number(C), Number(H)];
    }
    return { scheme: /color-scheme:\s*dark/.test(css) ? "dark" : "light", colours };
}

/**
 * What a theme needs: the colours it changes, each ink (a status colour as
 * text on the base surfaces) and the shares of the text colour for dimmed
 * text and for dimmed symbols.
 */
export function adjustTheme({ scheme, colours }) {
    const c = structuredClone(colours);
    const changed = new Set();
    const away = scheme === "dark" ? 1 : -1;
    // The base surfaces, and a button's ground under the pointer or pressed: base-200 with 7 % black.
    const bases = [...BASES.map((b) => c[b]), mixOklab([0, 0, 0], c["base-200"], 0.07)];

    const content = reach(c["base-content"], bases, TEXT_TARGET, away);
    if (content && content !== c["base-content"]) {
        c["base-content"] = content;
        changed.add("base-content");
    }

    for (const name of PAIRED) {
        const [bg, fg] = [c[name], c[`${name}-content`]];
        const direction = fg[0] >= bg[0] ? 1 : -1;
        // The colour as it is, and under the pointer or pressed (7 % black).
        const pressed = (colour) => [colour, mixOklab([0, 0, 0], colour, 0.07)];
        const text = reach(fg, pressed(bg), TEXT_TARGET, direction);
        if (text) {
            if (text !== fg) {
                c[`${name}-content`] = text;
                changed.add(`${name}-content`);
            }
            continue;
        }
        // The text is black or white already: the ground moves instead.
        const end = [direction > 0 ? 1 : 0, 0, fg[2]];
        c[`${name}-content`] = end;
        changed.add(`${name}-content`);
        const ground = reachPressed(bg, end, -direction);
        if (ground) {
            c[name] = ground;
            changed.add(name);
        }
    }

    const inks = {};
    for (const name of INKS) {
        // Also on the soft ground of an alert: 8 % of the colour over base-100.
        const soft = mixOklab(c[name], c["base-100"], 0.08);
        inks[name] = reach(c[name], [...bases, soft], TEXT_TARGET, away) ?? [away > 0 ? 1 : 0, 0, 0];
    }
    const muted = share(c["base-content"], bases, TEXT_TARGET, MUTED_FLOOR);
    const faint = share(c["base-content"], bases, SYMBOL_TARGET, FAINT_FLOOR);
    return { colours: c, changed: [...changed], inks, muted, faint };
}

/** color-mix(in oklab, a share, b) in OKLCH terms. */
export function mixOklab(a, b, share) {
    const lab = ([L, C, H]) => [L, C * Math.cos((H * Math.PI) / 180), C * Math.sin((H * Math.PI) / 180)];
    const [x, y] = [lab(a), lab(b)];
    const [L, A, B] = x.map((v, i) => v * share + y[i] * (1 - share));
    return [L, Math.hypot(A, B), ((Math.atan2(B, A) * 180) / Math.PI + 360) % 360];
}

const oklch = ([L, C, H]) => `oklch(${(L * 100).toFixed(2)}% ${C.toFixed(4)} ${H.toFixed(2)})`;

/** The sheet as committed. */
export const committed = () => readFileSync(OUTPUT, "utf8");

export function generate() {
    const lines = [
        "/* Generated by scripts/theme-contrast.mjs from daisyUI's themes; do not edit. Each theme's",
        "   text colours moved in lightness until text reaches 4.5:1 on its ground, its inks (status",
        "   colours written on the base surfaces) and the shares of the text colour for dimmed text",
        "   (4.5:1) and dimmed symbols (3:1). */",
    ];
    for (const name of THEME_NAMES) {
        const { colours, changed, inks, muted, faint } = adjustTheme(readTheme(name));
        lines.push(`[data-theme="${name}"] {`);
        for (const key of changed) lines.push(`    --color-${key}: ${oklch(colours[key])};`);
        for (const [key, value] of Object.entries(inks)) lines.push(`    --ink-${key}: ${oklch(value)};`);
        lines.push(`    --muted-share: ${Math.round(muted * 100)}%;`);
        lines.push(`    --faint-share: ${Math.round(faint * 100)}%;`);
        lines.push("}");
    }
    return lines.join("\n") + "\n";
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
    const text = generate();
    if (process.argv.includes("--check")) {
        if (committed() !== text) {
            console.error("styles/theme-contrast.css is out of date: run node scripts/theme-contrast.mjs");
            process.exit(1);
        }
    } else {
        writeFileSync(OUTPUT, text);
    }
}
