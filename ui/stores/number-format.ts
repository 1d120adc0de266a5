// Counts as the reader's locale writes them. A program started with LANG=C
// gives its web view the POSIX locale, whose numbers have no group separator
// ("50000"); English grouping ("50,000") is then what a reader expects.

/** The locale to write numbers in: the default one, unless that is POSIX. */
export function numberLocale(resolved = new Intl.NumberFormat().resolvedOptions().locale): string | undefined {
    return /-u-va-posix\b/i.test(resolved) ? "en-US" : undefined;
}

const formatter = new Intl.NumberFormat(numberLocale());

/** 50000 → "50,000" (or "50.000" and the like in other locales). */
export function formatCount(n: number): string {
    return formatter.format(n);
}
