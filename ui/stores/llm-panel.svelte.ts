// The LLM section of the settings dialog: the provider, one API key per
// provider, the custom endpoint and a test request. Keys go to the credential
// store through the LLM settings store and nowhere else; the backend sees a
// key only inside the test request.

import { errorText, invoke } from "./backend";
import {
    cleanApiKey,
    LlmSettings,
    llmSettings,
    LLM_PROVIDERS,
    type CustomApiFormat,
    type LlmProvider,
} from "./llm-settings.svelte";
import { SaveStatuses } from "./save-status.svelte";

export const PROVIDER_LABELS: Record<LlmProvider, string> = {
    anthropic: "Anthropic",
    openai: "OpenAI",
    gemini: "Gemini",
    custom: "Custom",
};

/** The prefixes with which the cloud providers issue their keys. */
export const KEY_PREFIXES: Record<Exclude<LlmProvider, "custom">, string> = {
    anthropic: "sk-ant-",
    openai: "sk-",
    gemini: "AIza",
};

/** Where each cloud provider hands out keys. */
export const KEY_PAGES: Record<Exclude<LlmProvider, "custom">, { label: string; url: string }> = {
    anthropic: { label: "Anthropic Console", url: "https://console.anthropic.com/settings/keys" },
    openai: { label: "OpenAI Platform", url: "https://platform.openai.com/api-keys" },
    gemini: { label: "Google AI Studio", url: "https://aistudio.google.com/app/apikey" },
};

/** An empty key is never valid; a cloud key must start with its provider's prefix; any custom key will do. */
export function keyFormatValid(provider: LlmProvider, key: string): boolean {
    if (key === "") return false;
    return provider === "custom" || key.startsWith(KEY_PREFIXES[provider]);
}

export const TYPING_SAVE_MS = 500;

type CustomField = "baseUrl" | "model";
type Keys = Record<LlmProvider, string>;

export class LlmPanel {
    provider = $state<LlmProvider>("anthropic");
    keys = $state.raw<Keys>({ anthropic: "", openai: "", gemini: "", custom: "" });
    baseUrl = $state("");
    model = $state("");
    apiFormat = $state<CustomApiFormat>("openai");
    showKey = $state.raw<Record<LlmProvider, boolean>>({
        anthropic: false,
        openai: false,
        gemini: false,
        custom: false,
    });
    verifying = $state(false);
    verification = $state.raw<{ success: boolean; message: string } | null>(null);
    readonly statuses = new SaveStatuses();

    currentKey = $derived(this.keys[this.provider]);
    currentKeyValid = $derived(
        this.provider === "custom"
            ? this.currentKey !== "" || this.baseUrl !== ""
            : keyFormatValid(this.provider, this.currentKey),
    );
    canVerify = $derived(
        this.provider === "custom"
            ? this.baseUrl !== "" && this.model !== ""
            : keyFormatValid(this.provider, this.currentKey),
    );

    private keyAtFocus = "";
    private timers = new Map<CustomField, ReturnType<typeof setTimeout>>();
    private saved = { baseUrl: "", model: "" };

    constructor(private readonly store: LlmSettings = llmSettings) {
        this.follow();
    }

    /** Takes the provider, the endpoint and the keys the store knows. */
    private follow(): void {
        this.provider = this.store.provider;
        const custom = this.store.customConfig;
        this.baseUrl = custom.baseUrl;
        this.model = custom.model;
        this.apiFormat = custom.apiFormat;
        this.saved = { baseUrl: custom.baseUrl, model: custom.model };
        this.keys = Object.fromEntries(LLM_PROVIDERS.map((p) => [p, this.store.providers[p].apiKey])) as Keys;
    }

    /** Opening the panel reads every provider's key from the credential store. */
    async open(): Promise<void> {
        this.follow();
        const before = this.keys;
        await this.store.loadAllApiKeys();
        // A key typed while the store was being read stays as typed.
        this.keys = Object.fromEntries(
            LLM_PROVIDERS.map((p) => [p, this.keys[p] === before[p] ? this.store.providers[p].apiKey : this.keys[p]]),
        ) as Keys;
    }

    configured(provider: LlmProvider): boolean {
        const key = this.keys[provider];
        if (provider === "custom") return (key !== "" || this.baseUrl !== "") && this.model !== "";
        return keyFormatValid(provider, key);
    }

    chooseProvider(provider: LlmProvider): void {
        this.provider = provider;
        this.verification = null;
        void this.statuses.run("provider", () => this.store.setProvider(provider)).catch(() => {});
    }

    setKeyText(text: string): void {
        this.keys = { ...this.keys, [this.provider]: text };
    }

    toggleShowKey(): void {
        this.showKey = { ...this.showKey, [this.provider]: !this.showKey[this.provider] };
    }

    keyFocused(): void {
        this.keyAtFocus = this.currentKey;
    }

    /** A key changed since the input got the focus is stored (an empty one removes the stored key). */
    async keyBlurred(): Promise<void> {
        if (this.currentKey === this.keyAtFocus) return;
        const provider = this.provider;
        // The field shows, and a verification sends, the key as it is stored.
        const key = cleanApiKey(this.currentKey);
        this.keys = { ...this.keys, [provider]: key };
        this.keyAtFocus = key;
        await this.statuses.run("apiKey", () => this.store.setApiKeyForProvider(provider, key)).catch(() => {});
    }

    async clearKey(): Promise<void> {
        const provider = this.provider;
        this.keys = { ...this.keys, [provider]: "" };
        this.keyAtFocus = "";
        this.verification = null;
        await this.statuses.run("apiKey", () => this.store.clearApiKeyForProvider(provider)).catch(() => {});
    }

    /** Typing in the endpoint fields saves once, 500 ms after the last keystroke. */
    typeCustom(field: CustomField, value: string): void {
        this[field] = value;
        const old = this.timers.get(field);
        if (old) clearTimeout(old);
        this.timers.set(
            field,
            setTimeout(() => this.saveCustom(field), TYPING_SAVE_MS),
        );
    }

    /** Leaving a field with an unsaved change saves at once. */
    blurCustom(field: CustomField): void {
        if (this[field] === this.saved[field]) return;
        this.saveCustom(field);
    }

    setApiFormat(format: CustomApiFormat): void {
        this.apiFormat = format;
        this.saveCustom("apiFormat");
    }

    private saveCustom(field: CustomField | "apiFormat"): void {
        // Every save writes all three values, so no typing save is left to run.
        for (const timer of this.timers.values()) clearTimeout(timer);
        this.timers.clear();
        this.saved = { baseUrl: this.baseUrl, model: this.model };
        const { baseUrl, model, apiFormat } = this;
        void this.statuses.run(field, () => this.store.setCustomConfig(baseUrl, model, apiFormat)).catch(() => {});
    }

    /** A test request with the current values; nothing is stored by it. */
    async verify(): Promise<void> {
        this.verification = null;
        this.verifying = true;
        const custom = this.provider === "custom";
        try {
            await invoke<string>("verify_llm_connection", {
                llmConfig: {
                    apiKey: this.currentKey || null,
                    provider: this.provider,
                    customBaseUrl: custom ? this.baseUrl : null,
                    customModel: custom ? this.model : null,
                    customApiFormat: custom ? this.apiFormat : null,
                },
            });
            this.verification = { success: true, message: "Connection successful" };
        } catch (error) {
            this.verification = { success: false, message: errorText(error) };
        } finally {
            this.verifying = false;
        }
    }

    dispose(): void {
        for (const timer of this.timers.values()) clearTimeout(timer);
        this.timers.clear();
        this.statuses.dispose();
    }
}
