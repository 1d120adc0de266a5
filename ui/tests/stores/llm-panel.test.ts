import { afterEach, describe, expect, test, vi } from "vitest";
import { settle, freshWindowEachTest } from "../fake-backend";

const SECRET = "sk-ant-SENTINEL-0123456789";
const fake = freshWindowEachTest({ clearStorage: true });
afterEach(() => vi.useRealTimers());

async function panel() {
    const { LlmPanel } = await import("$stores/llm-panel.svelte");
    const { llmSettings } = await import("$stores/llm-settings.svelte");
    llmSettings.loadFromPersistence();
    const p = new LlmPanel(llmSettings);
    await p.open();
    return p;
}

async function typeKey(p: Awaited<ReturnType<typeof panel>>, key: string) {
    p.keyFocused();
    p.setKeyText(key);
    await p.keyBlurred();
}

/** Everything outside the credential store where a key could end up. */
function everywhereButTheKeyring(): string {
    return JSON.stringify([
        { ...localStorage },
        [...fake.file.entries()],
        fake.logLines(),
        fake.calls.filter((c) => !c.cmd.startsWith("plugin:keyring")),
    ]);
}

describe("the LLM settings panel", () => {
    test.each([
        ["anthropic", "sk-ant-abc", true],
        ["anthropic", "sk-abc", false],
        ["openai", "sk-proj-abc", true],
        ["openai", "abc", false],
        ["gemini", "AIzaSyAbc", true],
        ["gemini", "sk-abc", false],
        ["custom", "anything", true],
        ["custom", "", false],
    ] as const)("a %s key %j is of a valid format: %s", async (provider, key, valid) => {
        const { keyFormatValid } = await import("$stores/llm-panel.svelte");
        expect(keyFormatValid(provider, key)).toBe(valid);
    });

    test("opening reads every provider's key; each provider keeps its own key and badge", async () => {
        fake.keyring.set("llm-api-key-openai", "sk-openai-1");
        fake.keyring.set("llm-api-key-gemini", "not-a-gemini-key");
        const p = await panel();
        expect(fake.callsOf("plugin:keyring|get_password").map((c) => c.args.user)).toEqual(
            expect.arrayContaining([
                "llm-api-key-anthropic",
                "llm-api-key-openai",
                "llm-api-key-gemini",
                "llm-api-key-custom",
            ]),
        );
        expect(["anthropic", "openai", "gemini"].map((x) => p.configured(x as "anthropic"))).toEqual([
            false,
            true,
            false,
        ]);
        p.chooseProvider("openai");
        expect(p.currentKey).toBe("sk-openai-1");
        p.chooseProvider("anthropic");
        expect(p.currentKey).toBe("");
        expect(JSON.parse(localStorage.getItem("llm-settings")!).provider).toBe("anthropic");
    });

    test("a key typed while the key ring is still being read stays as typed", async () => {
        fake.keyring.set("llm-api-key-openai", "sk-stored");
        const answers: Array<() => void> = [];
        fake.on(
            "plugin:keyring|get_password",
            (a) => new Promise((r) => answers.push(() => r(fake.keyring.get(String(a.user)) ?? null))),
        );
        const { LlmPanel } = await import("$stores/llm-panel.svelte");
        const { llmSettings } = await import("$stores/llm-settings.svelte");
        const p = new LlmPanel(llmSettings);
        const opened = p.open();
        p.setKeyText("sk-ant-typed");
        while (answers.length > 0 || !(await Promise.race([opened.then(() => true), settle().then(() => false)])))
            answers.shift()?.();
        expect(p.currentKey).toBe("sk-ant-typed");
        expect(p.keys.openai).toBe("sk-stored");
    });

    test("a stored key is in the key ring only, never in browser storage, the settings file, a log line or another call", async () => {
        const p = await panel();
        await typeKey(p, SECRET);
        expect(fake.keyring.get("llm-api-key-anthropic")).toBe(SECRET);
        expect(p.statuses.of("apiKey")).toBe("success");
        p.chooseProvider("custom");
        p.typeCustom("baseUrl", "http://127.0.0.1:9/v1");
        p.blurCustom("baseUrl");
        await settle();
        expect(everywhereButTheKeyring()).not.toContain("SENTINEL");
    });

    test("a key without its provider's prefix is still saved, but cannot be verified", async () => {
        const p = await panel();
        p.chooseProvider("openai");
        await typeKey(p, "wrong-prefix");
        expect(fake.keyring.get("llm-api-key-openai")).toBe("wrong-prefix");
        expect([p.currentKeyValid, p.canVerify]).toEqual([false, false]);
    });

    test("an unchanged key is not saved again; clearing the input and leaving it removes the stored key", async () => {
        fake.keyring.set("llm-api-key-gemini", "AIzaOld");
        const p = await panel();
        p.chooseProvider("gemini");
        await typeKey(p, "AIzaOld");
        expect(fake.callsOf("plugin:keyring|set_password")).toEqual([]);
        await typeKey(p, "");
        expect(fake.keyring.has("llm-api-key-gemini")).toBe(false);
        expect(p.configured("gemini")).toBe(false);
    });

    test("a pasted key with a line break is stored, shown and verified without it", async () => {
        fake.on("verify_llm_connection", "OK");
        const p = await panel();
        await typeKey(p, "  sk-ant-pasted\n");
        expect([fake.keyring.get("llm-api-key-anthropic"), p.currentKey]).toEqual(["sk-ant-pasted", "sk-ant-pasted"]);
        await p.verify();
        expect(fake.callsOf("verify_llm_connection")[0].args).toMatchObject({ llmConfig: { apiKey: "sk-ant-pasted" } });
    });

    test("a key ring that refuses shows Error and keeps the text", async () => {
        fake.fail("plugin:keyring|set_password", "Failed to store the password: locked");
        const p = await panel();
        await typeKey(p, "sk-ant-new");
        expect([p.statuses.of("apiKey"), p.currentKey]).toEqual(["error", "sk-ant-new"]);
    });

    test("Clear empties the key and removes it from the key ring", async () => {
        fake.keyring.set("llm-api-key-anthropic", "sk-ant-x");
        const p = await panel();
        await p.clearKey();
        expect([p.currentKey, fake.keyring.has("llm-api-key-anthropic")]).toEqual(["", false]);
    });

    test("typing in the base URL saves once, 500 ms after the last keystroke", async () => {
        vi.useFakeTimers();
        const p = await panel();
        p.chooseProvider("custom");
        for (const text of ["h", "ht", "http://127.0.0.1:11434/v1"]) {
            p.typeCustom("baseUrl", text);
            vi.advanceTimersByTime(300);
        }
        expect(localStorage.getItem("llm-custom-config")).toBeNull();
        vi.advanceTimersByTime(200);
        expect(JSON.parse(localStorage.getItem("llm-custom-config")!)).toEqual({
            baseUrl: "http://127.0.0.1:11434/v1",
            model: "llama3.2",
            apiFormat: "openai",
        });
        p.dispose();
    });

    test("a custom endpoint needs a base URL and a model to be tested; an empty key is allowed", async () => {
        fake.on("verify_llm_connection", "OK");
        const p = await panel();
        p.chooseProvider("custom");
        p.typeCustom("model", "");
        expect(p.canVerify).toBe(false);
        p.typeCustom("model", "mistral");
        p.setApiFormat("anthropic");
        expect(p.canVerify).toBe(true);
        await p.verify();
        expect(fake.callsOf("verify_llm_connection")[0].args).toEqual({
            llmConfig: {
                apiKey: null,
                provider: "custom",
                customBaseUrl: p.baseUrl,
                customModel: "mistral",
                customApiFormat: "anthropic",
            },
        });
        expect(p.verification).toEqual({ success: true, message: "Connection successful" });
        p.dispose();
    });

    test("a provider that refuses the key shows its message and nothing is stored", async () => {
        fake.keyring.set("llm-api-key-anthropic", "sk-ant-bad");
        fake.fail("verify_llm_connection", "Invalid API key");
        const p = await panel();
        await p.verify();
        expect(fake.callsOf("verify_llm_connection")[0].args).toEqual({
            llmConfig: {
                apiKey: "sk-ant-bad",
                provider: "anthropic",
                customBaseUrl: null,
                customModel: null,
                customApiFormat: null,
            },
        });
        expect([p.verification, p.verifying]).toEqual([{ success: false, message: "Invalid API key" }, false]);
        expect(fake.callsOf("plugin:keyring|set_password")).toEqual([]);
        // Choosing a provider clears the last result.
        p.chooseProvider("openai");
        expect(p.verification).toBeNull();
    });
});
