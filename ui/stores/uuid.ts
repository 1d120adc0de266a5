// Identifiers the front end makes: random version 4 UUIDs in lower case.

export function generateUUID(): string {
    const c = globalThis.crypto;
    if (c?.randomUUID) return c.randomUUID();
    const digit = (): number => {
        if (c?.getRandomValues) return c.getRandomValues(new Uint8Array(1))[0] & 15;
        return Math.floor(Math.random() * 16);
    };
    return "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx".replace(/[xy]/g, (ch) =>
        (ch === "x" ? digit() : (digit() & 3) | 8).toString(16),
    );
}
