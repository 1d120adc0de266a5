// The LLM provider, its custom endpoint and the options of format detection
// (browser storage), and one API key per provider (credential store only).
// The backend keeps none of it: every LLM command gets its configuration
// with the call.

import { errorText } from "./backend";
import { log } from "./logger";
import { deleteSecret, getSecret, setSecret } from "./secrets";

export type LlmProvider = "anthropic" | "openai" | "gemini" | "custom";
export type CustomApiFormat = "openai" | "anthropic";

export const LLM_PROVIDERS: readonly LlmProvider[] = ["anthropic", "openai", "gemini", "custom"];
export const LLM_SETTINGS_KEY = "llm-settings";
export const LLM_CUSTOM_CONFIG_KEY = "llm-custom-config";
const LEGACY_KEY_ACCOUNT = "llm-api-key";

export const DEFAULT_CUSTOM_BASE_URL = "http://127.0.0.1:11434/v1";
export const DEFAULT_CUSTOM_MODEL = "llama3.2";
export const DEFAULT_CUSTOM_API_FORMAT: CustomApiFormat = "openai";

export interface CustomProviderConfig {
    apiKey: string;
    baseUrl: string;
    model: string;
    apiFormat: CustomApiFormat;
}

export interface ProviderConfigs {
    anthropic: { apiKey: string };
    openai: { apiKey: string };
    gemini: { apiKey: string };
    custom: CustomProviderConfig;
}

/** The configuration an LLM command takes with each call. */
export interface LlmProviderParams {
    provider: LlmProvider;
    apiKey: string | null;
    customBaseUrl: string | null;
    customModel: string | null;
    customApiFormat: string | null;
}

export const accountFor = (provider: LlmProvider) => `llm-api-key-${provider}`;

/** A key as it is kept: without the blanks and line breaks a paste brings around it. */
export const cleanApiKey = (pasted: string) => pasted.trim();

function isProvider(value: unknown): value is LlmProvider {
    return typeof value === "string" && (LLM_PROVIDERS as readonly string[]).includes(value);
}

const nonEmpty = (value: unknown): value is string => typeof value === "string" && value !== "";

function storage(): Storage | null {
    try {
        return globalThis.localStorage ?? null;
    } catch {
        return null;
    }
}

function defaultProviders(): ProviderConfigs {
    return {
        anthropic: { apiKey: "" },
        openai: { apiKey: "" },
        gemini: { apiKey: "" },
        custom: {
            apiKey: "",
            baseUrl: DEFAULT_CUSTOM_BASE_URL,
            model: DEFAULT_CUSTOM_MODEL,
            apiFormat: DEFAULT_CUSTOM_API_FORMAT,
        },
    };
}

export class LlmSettings {
    provider = $state<LlmProvider>("anthropic");
    providers = $state.raw<ProviderConfigs>(defaultProviders());
    autoDetectFormats = $state(true);
    sampleSize = $state(20);

    customConfig = $derived(this.providers.custom);
    apiKey = $derived(this.providers[this.provider].apiKey);
    enabled = $derived(this.isProviderConfigured(this.provider));
    isConfigured = $derived(this.enabled);

    isProviderConfigured(provider: LlmProvider): boolean {
        if (provider === "custom")
            return nonEmpty(this.providers.custom.baseUrl) && nonEmpty(this.providers.custom.model);
        return nonEmpty(this.providers[provider].apiKey);
    }

    loadFromPersistence(): void {
        const store = storage();
        const settings = store?.getItem(LLM_SETTINGS_KEY);
        if (settings) {
            try {
                const value = JSON.parse(settings) as Record<string, unknown>;
                // A stored name that is none of the four falls back to the default provider.
                this.provider = isProvider(value.provider) ? value.provider : "anthropic";
                this.autoDetectFormats = "autoDetectFormats" in value ? Boolean(value.autoDetectFormats) : true;
                this.sampleSize =
                    typeof value.sampleSize === "number" && value.sampleSize !== 0 ? value.sampleSize : 20;
            } catch (error) {
                log.error(`Failed to load LLM settings: ${errorText(error)}`);
            }
        }
        const custom = store?.getItem(LLM_CUSTOM_CONFIG_KEY);
        if (custom) {
            try {
                const value = JSON.parse(custom) as Record<string, unknown>;
                this.providers = {
                    ...this.providers,
                    custom: {
                        ...this.providers.custom,
                        baseUrl: nonEmpty(value.baseUrl) ? value.baseUrl : DEFAULT_CUSTOM_BASE_URL,
                        model: nonEmpty(value.model) ? value.model : DEFAULT_CUSTOM_MODEL,
                        apiFormat: nonEmpty(value.apiFormat)
                            ? (value.apiFormat as CustomApiFormat)
                            : DEFAULT_CUSTOM_API_FORMAT,
                    },
                };
            } catch (error) {
                log.error(`Failed to load custom provider config: ${errorText(error)}`);
            }
        }
    }

    /** The provider's key, read from the credential store when it is not in memory yet. */
    async loadApiKeyForProvider(provider: LlmProvider): Promise<string> {
        const inMemory = this.providers[provider].apiKey;
        if (inMemory) return inMemory;
        try {
            const legacy = await getSecret(LEGACY_KEY_ACCOUNT);
            if (legacy) {
                log.info(`Migrating old LLM API key to provider: ${this.provider}`);
                const target: LlmProvider = this.provider === "custom" ? "anthropic" : this.provider;
                await setSecret(accountFor(target), legacy);
                await deleteSecret(LEGACY_KEY_ACCOUNT);
                this.setKeyInMemory(target, legacy);
                if (target === provider) return legacy;
            }
        } catch {
            // the earlier key stays where it is; the provider's own key is read next
        }
        try {
            const own = await getSecret(accountFor(provider));
            if (own) {
                this.setKeyInMemory(provider, own);
                return own;
            }
        } catch {
            // an unreadable store counts as an empty one
        }
        return "";
    }

    async loadAllApiKeys(): Promise<void> {
        for (const provider of LLM_PROVIDERS) await this.loadApiKeyForProvider(provider);
    }

    setProvider(provider: LlmProvider): void {
        this.provider = provider;
        this.write(LLM_SETTINGS_KEY, {
            provider,
            autoDetectFormats: this.autoDetectFormats,
            sampleSize: this.sampleSize,
        });
    }

    async setApiKeyForProvider(provider: LlmProvider, pasted: string): Promise<void> {
        const key = cleanApiKey(pasted);
        if (!key) return this.clearApiKeyForProvider(provider);
        try {
            await setSecret(accountFor(provider), key);
        } catch (error) {
            log.error(`Failed to save API key for ${provider}: ${errorText(error)}`);
            throw error;
        }
        this.setKeyInMemory(provider, key);
    }

    async clearApiKeyForProvider(provider: LlmProvider): Promise<void> {
        await deleteSecret(accountFor(provider)).catch(() => {});
        this.setKeyInMemory(provider, "");
    }

    setCustomConfig(baseUrl: string, model: string, apiFormat: CustomApiFormat): void {
        this.providers = { ...this.providers, custom: { ...this.providers.custom, baseUrl, model, apiFormat } };
        this.write(LLM_CUSTOM_CONFIG_KEY, { baseUrl, model, apiFormat });
    }

    /** The per-call configuration with the given key; the custom endpoint's fields only for "custom". */
    callConfig(apiKey: string): LlmProviderParams {
        const custom = this.provider === "custom" ? this.providers.custom : null;
        return {
            provider: this.provider,
            apiKey: apiKey || null,
            customBaseUrl: custom?.baseUrl || null,
            customModel: custom?.model || null,
            customApiFormat: custom?.apiFormat || null,
        };
    }

    private setKeyInMemory(provider: LlmProvider, apiKey: string): void {
        this.providers = { ...this.providers, [provider]: { ...this.providers[provider], apiKey } };
    }

    private write(key: string, value: unknown): void {
        try {
            storage()?.setItem(key, JSON.stringify(value));
        } catch (error) {
            log.error(`Failed to save ${key}: ${errorText(error)}`);
        }
    }
}

export const llmSettings = new LlmSettings();
