// Cuts a line of pretty-printed JSON into coloured tokens.

export type JsonTokenKind = "key" | "string" | "number" | "boolean" | "null" | "punct";

export interface JsonToken {
    kind: JsonTokenKind;
    text: string;
}

export interface JsonLine {
    indent: number;
    tokens: JsonToken[];
}

export function tokenizeJsonLine(line: string): JsonLine {
    let i = 0;
    while (i < line.length && line[i] === " ") i++;
    const indent = i;
    const tokens: JsonToken[] = [];
    while (i < line.length) {
        const ch = line[i];
        if (ch === '"') {
            let j = i + 1;
            while (j < line.length && line[j] !== '"') j += line[j] === "\\" ? 2 : 1;
            const text = line.slice(i, Math.min(j + 1, line.length));
            let k = j + 1;
            while (k < line.length && line[k] === " ") k++;
            tokens.push({ kind: line[k] === ":" ? "key" : "string", text });
            i = j + 1;
        } else if (ch === "-" || (ch >= "0" && ch <= "9")) {
            let j = i + 1;
            while (j < line.length && /[-+.eE0-9]/.test(line[j])) j++;
            tokens.push({ kind: "number", text: line.slice(i, j) });
            i = j;
        } else if (line.startsWith("true", i) || line.startsWith("false", i)) {
            const text = line.startsWith("true", i) ? "true" : "false";
            tokens.push({ kind: "boolean", text });
            i += text.length;
        } else if (line.startsWith("null", i)) {
            tokens.push({ kind: "null", text: "null" });
            i += 4;
        } else {
            tokens.push({ kind: "punct", text: ch });
            i++;
        }
    }
    return { indent, tokens };
}

export function jsonLines(data: unknown, indent = 2): JsonLine[] {
    const text = JSON.stringify(data, null, indent) ?? "undefined";
    return text.split("\n").map(tokenizeJsonLine);
}
