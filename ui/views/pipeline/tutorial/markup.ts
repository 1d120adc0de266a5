// The small markup of the tutorial's texts, read into blocks that the view
// draws as elements: no text ever becomes HTML.

export type Inline = { kind: "text" | "bold" | "code"; text: string };

export type Block =
    | { kind: "heading"; level: 1 | 2 | 3; inlines: Inline[] }
    | { kind: "paragraph"; inlines: Inline[] }
    | { kind: "list"; ordered: boolean; items: Inline[][] }
    | { kind: "table"; header: Inline[][]; rows: Inline[][][] }
    | { kind: "code"; text: string };

// Code is set aside first, so that nothing inside it is read as markup.
const MARK = "\u0000";

export function parseMarkup(source: string): Block[] {
    const codeBlocks: string[] = [];
    const inlineCode: string[] = [];
    let text = source.replace(/```([\s\S]*?)```/g, (_, body: string) => {
        codeBlocks.push(body.trim());
        return `\n\n${MARK}B${codeBlocks.length - 1}${MARK}\n\n`;
    });
    text = text.replace(/`([^`\n]+)`/g, (_, body: string) => {
        inlineCode.push(body);
        return `${MARK}C${inlineCode.length - 1}${MARK}`;
    });

    const inlines = (line: string): Inline[] => readInlines(line, inlineCode);
    const blocks: Block[] = [];
    let paragraph: string[] = [];
    let list: { ordered: boolean; items: Inline[][] } | null = null;
    const flush = () => {
        if (paragraph.length > 0) blocks.push({ kind: "paragraph", inlines: inlines(paragraph.join(" ")) });
        paragraph = [];
        if (list) blocks.push({ kind: "list", ...list });
        list = null;
    };

    const lines = text.split("\n");
    for (let i = 0; i < lines.length; i++) {
        const line = lines[i];
        const trimmed = line.trim();
        if (trimmed === "") {
            flush();
            continue;
        }
        const code = new RegExp(`^${MARK}B(\\d+)${MARK}$`).exec(trimmed);
        if (code) {
            flush();
            blocks.push({ kind: "code", text: codeBlocks[Number(code[1])] });
            continue;
        }
        if (isTableLine(trimmed) && i + 1 < lines.length && isTableLine(lines[i + 1].trim())) {
            flush();
            let end = i;
            while (end < lines.length && isTableLine(lines[end].trim())) end++;
            const run = lines.slice(i, end).map((l) => l.trim());
            const body = run.slice(2).filter((l) => !/^[|\-:\s]+$/.test(l));
            blocks.push({
                kind: "table",
                header: cells(run[0]).map(inlines),
                rows: body.map((row) => cells(row).map(inlines)),
            });
            i = end - 1;
            continue;
        }
        const heading = /^(#{1,3}) (.*)$/.exec(line);
        if (heading) {
            flush();
            blocks.push({ kind: "heading", level: heading[1].length as 1 | 2 | 3, inlines: inlines(heading[2]) });
            continue;
        }
        const bullet = /^- (.*)$/.exec(line);
        const numbered = /^\d+\. (.*)$/.exec(line);
        const item = bullet ?? numbered;
        if (item) {
            const ordered = numbered !== null && bullet === null;
            if (paragraph.length > 0 || (list && list.ordered !== ordered)) flush();
            list ??= { ordered, items: [] };
            list.items.push(inlines(item[1]));
            continue;
        }
        if (list) flush();
        paragraph.push(trimmed);
    }
    flush();
    return blocks;
}

function isTableLine(line: string): boolean {
    return line.length > 1 && line.startsWith("|") && line.endsWith("|");
}

function cells(line: string): string[] {
    return line
        .split("|")
        .map((c) => c.trim())
        .filter((c) => c !== "");
}

function readInlines(line: string, inlineCode: string[]): Inline[] {
    const out: Inline[] = [];
    const pattern = new RegExp(`\\*\\*(.+?)\\*\\*|${MARK}C(\\d+)${MARK}`, "g");
    let last = 0;
    for (let m = pattern.exec(line); m; m = pattern.exec(line)) {
        if (m.index > last) out.push({ kind: "text", text: line.slice(last, m.index) });
        if (m[1] !== undefined) out.push({ kind: "bold", text: m[1] });
        else out.push({ kind: "code", text: inlineCode[Number(m[2])] });
        last = m.index + m[0].length;
    }
    if (last < line.length) out.push({ kind: "text", text: line.slice(last) });
    return out;
}
