// A "custom" model provider stored as the settings dialog stores it, and the model settings that a
// backend call then carries, for the tests of what sends them.

/** An address nothing answers on, a model and the request format. */
export const CUSTOM_MODEL = { baseUrl: "http://127.0.0.1:9/v1", model: "m", apiFormat: "openai" } as const;

/** Chooses the custom provider with `config` as its stored settings. */
export function storeCustomProvider(config: Record<string, unknown> = CUSTOM_MODEL): void {
    localStorage.setItem("llm-settings", JSON.stringify({ provider: "custom" }));
    localStorage.setItem("llm-custom-config", JSON.stringify(config));
}

/** The `llmConfig` of a call made with CUSTOM_MODEL and no key stored. */
export const CUSTOM_MODEL_CALL = {
    provider: "custom",
    apiKey: null,
    customBaseUrl: CUSTOM_MODEL.baseUrl,
    customModel: CUSTOM_MODEL.model,
    customApiFormat: CUSTOM_MODEL.apiFormat,
} as const;
