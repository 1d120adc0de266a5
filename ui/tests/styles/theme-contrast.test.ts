import { describe, expect, test } from "vitest";
import { DARK_THEMES, LIGHT_THEMES } from "$stores/theme";

type Lch = [number, number, number];
// A plain script of the build, run by Node; the type check leaves it alone.
const script = "../../scripts/theme-contrast.mjs";
const c = (await import(/* @vite-ignore */ script)) as {
    committed(): string;
    THEME_NAMES: string[];
    TEXT_TARGET: number;
    generate(): string;
    readTheme(name: string): { scheme: string; colours: Record<string, Lch> };
    adjustTheme(theme: { scheme: string; colours: Record<string, Lch> }): {
        colours: Record<string, Lch>;
        inks: Record<string, Lch>;
        muted: number;
    };
    shown(lch: Lch): [number, number, number];
    over(fg: number[], bg: number[], alpha: number): number[];
    contrast(a: number[], b: number[]): number;
    mixOklab(a: Lch, b: Lch, share: number): Lch;
};

describe("the themes' text colours", () => {
    test("the themes adjusted are the ones the theme settings offer", () => {
        expect([...c.THEME_NAMES].sort()).toEqual([...LIGHT_THEMES, ...DARK_THEMES].sort());
    });

    test("the committed sheet is what the script writes from the installed themes", () => {
        expect(c.committed()).toBe(c.generate());
    });

    test.each(c.THEME_NAMES)(
        "%s: text, dimmed text and inks reach 4.5:1 on the base surfaces; paired text on its colour",
        (name) => {
            const { colours, inks, muted } = c.adjustTheme(c.readTheme(name));
            const on = (fg: Lch, bg: Lch, alpha = 1) =>
                c.contrast(c.over(c.shown(fg), c.shown(bg), alpha), c.shown(bg));
            // A button's ground under the pointer or pressed: 7 % black.
            const pressed = (colour: Lch) => c.mixOklab([0, 0, 0], colour, 0.07);
            const grounds: Record<string, Lch> = {
                "base-100": colours["base-100"],
                "base-200": colours["base-200"],
                "base-300": colours["base-300"],
                "pressed base-200": pressed(colours["base-200"]),
            };
            const low: string[] = [];
            for (const [base, ground] of Object.entries(grounds)) {
                if (on(colours["base-content"], ground) < 4.5) low.push(`text on ${base}`);
                if (on(colours["base-content"], ground, muted) < 4.5) low.push(`muted text on ${base}`);
                for (const [ink, value] of Object.entries(inks))
                    if (on(value, ground) < 4.5) low.push(`${ink} ink on ${base}`);
            }
            for (const pair of ["primary", "secondary", "accent", "neutral", "info", "success", "warning", "error"])
                for (const ground of [colours[pair], pressed(colours[pair])])
                    if (on(colours[`${pair}-content`], ground) < 4.5) low.push(`${pair}-content on ${pair}`);
            expect(low).toEqual([]);
        },
    );
});
