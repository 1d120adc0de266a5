import { sveltekit } from "@sveltejs/kit/vite";
import tailwindcss from "@tailwindcss/vite";
import { svelteTesting } from "@testing-library/svelte/vite";
import { defineConfig } from "vitest/config";

export default defineConfig({
    plugins: [tailwindcss(), sveltekit(), svelteTesting()],
    // Unit tests read the shared table of lines beside the backend's tests.
    server: { fs: { allow: [".", "../tests/data"] } },
    build: {
        // Each module is checked against a size budget by the build test.
        chunkSizeWarningLimit: 900,
        reportCompressedSize: false,
    },
    test: {
        environment: "jsdom",
        include: ["tests/**/*.test.ts"],
        setupFiles: ["tests/setup.ts"],
        restoreMocks: true,
        // Loaded CI machines: a slow test is not a failing one.
        testTimeout: 20000,
        benchmark: { include: ["tests/**/*.bench.ts"] },
    },
});
