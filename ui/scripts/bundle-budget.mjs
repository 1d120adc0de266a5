// Keeps every script module of the build under its compressed-size budget,
// so that no page waits on one oversized download. Prints the figures with
// --report.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { brotliCompressSync } from "node:zlib";

const BUDGET = 300 * 1024;
const out = process.env.TARNWICK_UI_OUT ?? "build";

function files(dir) {
    return readdirSync(dir).flatMap((name) => {
        const path = join(dir, name);
        return statSync(path).isDirectory() ? files(path) : [path];
    });
}

const all = files(out).map((path) => ({
    path: relative(out, path),
    size: brotliCompressSync(readFileSync(path)).length,
}));
const scripts = all.filter((f) => f.path.endsWith(".js")).sort((a, b) => b.size - a.size);
const over = scripts.filter((f) => f.size > BUDGET);
if (process.argv.includes("--report")) {
    const total = all.reduce((n, f) => n + f.size, 0);
    console.log(`${all.length} files, ${total} bytes compressed; largest scripts:`);
    for (const f of scripts.slice(0, 5)) console.log(`  ${f.size}\t${f.path}`);
}
if (over.length > 0) {
    for (const f of over) console.error(`bundle-budget: ${f.path} is ${f.size} bytes compressed, over ${BUDGET}`);
    process.exit(1);
}
