import js from "@eslint/js";
import svelte from "eslint-plugin-svelte";
import globals from "globals";
import ts from "typescript-eslint";
import svelteConfig from "./svelte.config.js";

export default ts.config(
    { ignores: ["build/", ".svelte-kit/", "node_modules/", "stores/backend-contract.ts"] },
    js.configs.recommended,
    ...ts.configs.recommended,
    ...svelte.configs.recommended,
    {
        languageOptions: {
            globals: { ...globals.browser, ...globals.node },
            parserOptions: {
                projectService: true,
                extraFileExtensions: [".svelte"],
                tsconfigRootDir: import.meta.dirname,
            },
        },
        rules: {
            // A promise nobody awaits or catches loses its failure and races what follows.
            "@typescript-eslint/no-floating-promises": "error",
            "@typescript-eslint/no-misused-promises": "error",
            "@typescript-eslint/await-thenable": "error",
            // Stores replace their maps and sets under $state.raw rather than mutate reactive ones.
            "svelte/prefer-svelte-reactivity": "off",
            // A field the user edits starts from its prop and is set again by an effect on purpose.
            "svelte/prefer-writable-derived": "off",
        },
    },
    {
        // Build scripts and configuration run in Node outside the app's type project.
        files: ["*.js", "scripts/**/*.mjs"],
        ...ts.configs.disableTypeChecked,
    },
    {
        files: ["**/*.svelte", "**/*.svelte.ts", "**/*.svelte.js"],
        languageOptions: {
            parserOptions: { parser: ts.parser, svelteConfig },
        },
    },
);
