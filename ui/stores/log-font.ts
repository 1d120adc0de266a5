// The page-wide style variables the log views and the JSON views take their
// font from; every change of the log font goes through here.

export function applyLogFontSize(size: number): void {
    document.documentElement.style.setProperty("--log-font-size", `${size}px`);
}

export function applyLogFontFamily(family: string): void {
    document.documentElement.style.setProperty("--font-family", family);
}

export function applyLogFont(size: number, family: string): void {
    applyLogFontSize(size);
    applyLogFontFamily(family);
}
