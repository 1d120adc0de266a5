// The four page paths are answered with one shell: the router shows the page
// of the window's path. Writes the shell under each page's name.
import { copyFileSync, existsSync } from "node:fs";
import { join } from "node:path";

const out = process.env.TARNWICK_UI_OUT ?? "build";
const shell = join(out, "index.html");
if (!existsSync(shell)) {
    console.error(`page-shells: ${shell} is missing; the front-end build produced no shell`);
    process.exit(1);
}
for (const page of ["pipeline-config", "pipeline-editor", "processor-editor"]) {
    copyFileSync(shell, join(out, `${page}.html`));
}
