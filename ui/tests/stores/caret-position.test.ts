import { afterEach, describe, expect, test } from "vitest";
import { measureCaret } from "$stores/caret-position";

afterEach(() => document.body.replaceChildren());

function field(value: string): HTMLTextAreaElement {
    const el = document.createElement("textarea");
    el.value = value;
    document.body.appendChild(el);
    return el;
}

describe("measureCaret", () => {
    test("lays its copies out in one hidden holder that stays, so the body's children change only once", () => {
        const el = field('level="error" AND us');
        const before = [...document.body.children];
        const first = measureCaret(el);
        const after = [...document.body.children];
        expect(after.slice(0, before.length)).toEqual(before);
        expect(after).toHaveLength(before.length + 1);
        const holder = after.at(-1) as HTMLElement;
        expect(holder.dataset.caretMeasure).toBe("");
        expect(holder.getAttribute("aria-hidden")).toBe("true");
        expect(holder.style.visibility).toBe("hidden");
        expect(holder.style.position).toBe("fixed");

        // Measured again, elsewhere in the text: no node added to or taken from the body, none left in the holder.
        for (const position of [0, 5, el.value.length]) {
            expect(measureCaret(el, position)).toEqual(expect.objectContaining({ top: expect.any(Number) }));
            expect([...document.body.children]).toEqual(after);
            expect(holder.childElementCount).toBe(0);
        }
        expect(first.height).toBeGreaterThan(0);
    });

    test("a holder the page took away is made again", () => {
        const el = field("abc");
        measureCaret(el);
        document.body.replaceChildren(el);
        measureCaret(el);
        expect(document.body.querySelectorAll("[data-caret-measure]")).toHaveLength(1);
    });
});
