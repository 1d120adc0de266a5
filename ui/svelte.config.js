import adapter from "@sveltejs/adapter-static";
import { vitePreprocess } from "@sveltejs/vite-plugin-svelte";

// The project's build writes the output into its own build tree; a plain
// `npm run build` writes ui/build, where the embedder looks by default.
const out = process.env.TARNWICK_UI_OUT ?? "build";

/** @type {import('@sveltejs/kit').Config} */
export default {
    preprocess: vitePreprocess(),
    kit: {
        // One client-rendered shell for every path; the router picks the page.
        adapter: adapter({ pages: out, assets: out, fallback: "index.html", strict: false }),
        files: {
            routes: "pages",
            appTemplate: "pages/app.html",
            errorTemplate: "pages/error.html",
            assets: "static",
            lib: "stores",
            hooks: { client: "pages/hooks.client", server: "pages/hooks.server", universal: "pages/hooks" },
        },
        alias: { $stores: "stores", $views: "views", $styles: "styles" },
        // A fixed version keeps the shell, and so its script hash, the same
        // from build to build; the embedded files change only with the code.
        version: { name: "1003" },
        typescript: {
            config(config) {
                config.include = [
                    ...config.include.filter((p) => !p.includes("build")),
                    "../views/**/*.ts",
                    "../views/**/*.svelte",
                ];
                config.exclude = [...(config.exclude ?? []), "../build/**", "../node_modules/**"];
                return config;
            },
        },
    },
};
