import { describe, expect, test } from "vitest";
import { freshWindowEachTest } from "../fake-backend";

const fake = freshWindowEachTest({ clearStorage: true });

async function settings() {
    const { LlmSettings } = await import("$stores/llm-settings.svelte");
    const s = new LlmSettings();
    s.loadFromPersistence();
    return s;
}

describe("LLM settings", () => {
    test.each([
        ["nothing stored", {}, "anthropic", true, 20],
        ["only autoDetectFormats false", { autoDetectFormats: false }, "anthropic", false, 20],
        ["a provider and sample size", { provider: "gemini", sampleSize: 50 }, "gemini", true, 50],
        ["a sample size of 0 means the default", { sampleSize: 0 }, "anthropic", true, 20],
        ["an unknown provider falls back to the default", { provider: "mystery" }, "anthropic", true, 20],
    ])("loading %s", async (_, stored, provider, autoDetect, sampleSize) => {
        if (Object.keys(stored).length) localStorage.setItem("llm-settings", JSON.stringify(stored));
        const s = await settings();
        expect([s.provider, s.autoDetectFormats, s.sampleSize]).toEqual([provider, autoDetect, sampleSize]);
    });

    test("unparsable stored text keeps the defaults with an error line", async () => {
        localStorage.setItem("llm-settings", "{nope");
        const s = await settings();
        expect(s.provider).toBe("anthropic");
        expect(fake.logLines().some((l) => l.startsWith("Failed to load LLM settings: "))).toBe(true);
    });

    test("the custom provider with a base URL and a model but no key counts as configured", async () => {
        localStorage.setItem("llm-settings", JSON.stringify({ provider: "custom" }));
        const s = await settings();
        expect(s.isConfigured).toBe(true);
        s.setCustomConfig("", "m", "openai");
        expect(s.isConfigured).toBe(false);
        expect(JSON.parse(localStorage.getItem("llm-custom-config")!)).toEqual({
            baseUrl: "",
            model: "m",
            apiFormat: "openai",
        });
    });

    test("a key lives in the credential store and in memory, never in browser storage", async () => {
        const s = await settings();
        await s.setApiKeyForProvider("anthropic", "sk-secret");
        expect(fake.keyring.get("llm-api-key-anthropic")).toBe("sk-secret");
        expect(s.isConfigured).toBe(true);
        s.setProvider("openai");
        expect(JSON.stringify({ ...localStorage })).not.toContain("sk-secret");
        expect(fake.logLines().join("\n")).not.toContain("sk-secret");
    });

    test("a pasted key is stored without the blanks and line breaks around it", async () => {
        const s = await settings();
        await s.setApiKeyForProvider("openai", " \tsk-pasted key\r\n");
        expect(fake.keyring.get("llm-api-key-openai")).toBe("sk-pasted key");
        expect(s.providers.openai.apiKey).toBe("sk-pasted key");
        expect(s.callConfig(s.providers.openai.apiKey).apiKey).toBe("sk-pasted key");
        await s.setApiKeyForProvider("openai", " \n ");
        expect(fake.keyring.has("llm-api-key-openai")).toBe(false);
    });

    test("setting an empty key for gemini deletes its account and leaves it unconfigured", async () => {
        fake.keyring.set("llm-api-key-gemini", "g");
        const s = await settings();
        await s.loadApiKeyForProvider("gemini");
        expect(s.isProviderConfigured("gemini")).toBe(true);
        await s.setApiKeyForProvider("gemini", "");
        expect(fake.keyring.has("llm-api-key-gemini")).toBe(false);
        expect(s.isProviderConfigured("gemini")).toBe(false);
    });

    test("an earlier single key moves to anthropic's account when custom is chosen; openai stays empty", async () => {
        fake.keyring.set("llm-api-key", "old-key");
        localStorage.setItem("llm-settings", JSON.stringify({ provider: "custom" }));
        const s = await settings();
        expect(await s.loadApiKeyForProvider("openai")).toBe("");
        expect(fake.keyring.get("llm-api-key-anthropic")).toBe("old-key");
        expect(fake.keyring.has("llm-api-key")).toBe(false);
        expect(s.providers.anthropic.apiKey).toBe("old-key");
    });

    test("a failing store write is passed to the caller and the key stays out of memory", async () => {
        fake.fail("plugin:keyring|set_password", "locked");
        const s = await settings();
        await expect(s.setApiKeyForProvider("openai", "k")).rejects.toBe("locked");
        expect(s.providers.openai.apiKey).toBe("");
    });
});
