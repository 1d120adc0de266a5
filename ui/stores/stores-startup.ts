// The front-end stores the main window starts in its start-up order: the LLM
// settings, then the MCP server (which may start it), then, without waiting,
// the question whether an on-device assistant is there.

import { appleIntelligence } from "./apple-intelligence.svelte";
import { llmSettings } from "./llm-settings.svelte";
import { mcpStore } from "./mcp.svelte";

export async function initializeStores(): Promise<void> {
    llmSettings.loadFromPersistence();
    await mcpStore.initialize();
    void appleIntelligence.checkAvailability();
}
