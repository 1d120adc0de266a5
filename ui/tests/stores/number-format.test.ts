import { describe, expect, test } from "vitest";
import { formatCount, numberLocale } from "$stores/number-format";

describe("counts in the reader's number format", () => {
    test.each([
        ["the POSIX locale of LANG=C writes English groups", "en-US-u-va-posix", "en-US"],
        ["a real locale is kept", "de-DE", undefined],
        ["English is kept", "en-GB", undefined],
    ])("%s", (_, resolved, expected) => {
        expect(numberLocale(resolved)).toBe(expected);
    });

    test("a count is grouped", () => {
        expect(formatCount(50000)).toBe(new Intl.NumberFormat(numberLocale()).format(50000));
        expect(new Intl.NumberFormat(numberLocale("en-US-u-va-posix")).format(50000)).toBe("50,000");
    });
});
