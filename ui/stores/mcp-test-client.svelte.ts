// The built-in MCP test client: connects to this program's own server on the
// loopback interface, lists its tools and calls one with typed-in arguments.

import { errorText, invoke } from "./backend";
import { log } from "./logger";
import { mcpStore } from "./mcp.svelte";

export interface McpTool {
    name: string;
    description: string;
    input_schema: Record<string, unknown> | null;
}

export interface McpTestClientStatus {
    connected: boolean;
    server_url: string;
    server_info: { name: string; version: string } | null;
    tools: McpTool[];
}

export interface McpToolResult {
    content: Array<{ type: string; text?: string }>;
    isError?: boolean;
}

const DISCONNECTED: McpTestClientStatus = { connected: false, server_url: "", server_info: null, tools: [] };

function isObject(value: unknown): value is Record<string, unknown> {
    return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The properties of a tool's input schema, or none. */
export function schemaProperties(schema: unknown): Record<string, Record<string, unknown>> | null {
    if (!isObject(schema) || !isObject(schema.properties)) return null;
    const entries = Object.entries(schema.properties).filter((e): e is [string, Record<string, unknown>] =>
        isObject(e[1]),
    );
    return entries.length > 0 ? Object.fromEntries(entries) : null;
}

const EMPTY_BY_TYPE: Record<string, () => unknown> = {
    string: () => "",
    number: () => 0,
    boolean: () => false,
    array: () => [],
    object: () => ({}),
};

/** Arguments to start from: each property's default, else the empty value of its type (4-space JSON). */
export function defaultToolArguments(schema: unknown): string {
    const args: Record<string, unknown> = {};
    for (const [name, property] of Object.entries(schemaProperties(schema) ?? {})) {
        const empty = typeof property.type === "string" ? EMPTY_BY_TYPE[property.type] : undefined;
        if (!empty) continue;
        args[name] = "default" in property ? property.default : empty();
    }
    return JSON.stringify(args, null, 4);
}

export class McpTestClientStore {
    status = $state.raw<McpTestClientStatus>(DISCONNECTED);
    selectedTool = $state.raw<McpTool | null>(null);
    toolArguments = $state("{}");
    lastResult = $state.raw<McpToolResult | null>(null);

    async connect(): Promise<void> {
        try {
            await invoke("connect_mcp_test_client", { port: mcpStore.port });
        } catch (error) {
            log.error(`[MCP Test Client] Failed to connect: ${errorText(error)}`);
            throw error;
        }
        await this.refreshStatus();
    }

    async disconnect(): Promise<void> {
        try {
            await invoke("disconnect_mcp_test_client");
        } catch (error) {
            log.error(`[MCP Test Client] Failed to disconnect: ${errorText(error)}`);
            throw error;
        }
        this.status = DISCONNECTED;
        this.selectedTool = null;
        this.lastResult = null;
    }

    async refreshStatus(): Promise<void> {
        try {
            const status = await invoke<McpTestClientStatus>("get_mcp_test_client_status");
            this.status = {
                connected: status.connected === true,
                server_url: status.server_url ?? "",
                server_info: status.server_info ?? null,
                tools: Array.isArray(status.tools) ? status.tools : [],
            };
        } catch (error) {
            log.error(`[MCP Test Client] Failed to get status: ${errorText(error)}`);
            throw error;
        }
    }

    selectTool(tool: McpTool | null): void {
        this.selectedTool = tool;
        this.lastResult = null;
        this.toolArguments = tool ? defaultToolArguments(tool.input_schema) : "{}";
    }

    setToolArguments(text: string): void {
        this.toolArguments = text;
    }

    clearResult(): void {
        this.lastResult = null;
    }

    /** Arguments that do not parse, or that are no JSON object, are refused before anything is sent. */
    async callTool(name: string): Promise<McpToolResult> {
        const parsed: unknown = JSON.parse(this.toolArguments.trim() === "" ? "{}" : this.toolArguments);
        if (!isObject(parsed)) throw new Error("Arguments must be a JSON object");
        const args = Object.keys(parsed).length > 0 ? parsed : null;
        try {
            const result = await invoke<McpToolResult>("call_mcp_test_tool", { toolName: name, arguments: args });
            this.lastResult = result;
            return result;
        } catch (error) {
            log.error(`[MCP Test Client] Tool call failed: ${errorText(error)}`);
            throw error;
        }
    }
}

export const mcpTestClientStore = new McpTestClientStore();
