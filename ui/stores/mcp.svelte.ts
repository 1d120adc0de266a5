// The built-in MCP server as the front end sees it: whether it is switched
// on, its port and auto-start (kept in browser storage), and whether it runs.
// The server listens on the loopback interface only.

import { errorText, invoke } from "./backend";
import { log } from "./logger";

export const MCP_SETTINGS_KEY = "tarnwick_mcp_settings";
export const DEFAULT_MCP_PORT = 3100;
export const MIN_MCP_PORT = 1024;
export const MAX_MCP_PORT = 65535;
export const PORT_RANGE_ERROR = "Port must be between 1024 and 65535";
/** The server binds this address; naming it, rather than "localhost", never sends a client to ::1. */
export const MCP_HOST = "127.0.0.1";

export function mcpBaseUrl(port: number): string {
    return `http://${MCP_HOST}:${port}`;
}

export function validMcpPort(port: number): boolean {
    return Number.isInteger(port) && port >= MIN_MCP_PORT && port <= MAX_MCP_PORT;
}

function storage(): Storage | null {
    try {
        return globalThis.localStorage ?? null;
    } catch {
        return null;
    }
}

export class McpStore {
    enabled = $state(false);
    port = $state(DEFAULT_MCP_PORT);
    autoStart = $state(false);
    isRunning = $state(false);
    clientCount = $state(0);

    baseUrl = $derived(mcpBaseUrl(this.port));
    connectionInfo = $derived(this.isRunning ? this.baseUrl : "Not running");

    // Server calls run one after another: a stop that is still on its way must
    // not be overtaken by the restart of a port change made just after it.
    private queue: Promise<unknown> = Promise.resolve();

    constructor() {
        this.loadFromPersistence();
    }

    loadFromPersistence(): void {
        const text = storage()?.getItem(MCP_SETTINGS_KEY);
        if (!text) return;
        try {
            const stored = JSON.parse(text) as Record<string, unknown>;
            if (typeof stored !== "object" || stored === null) return;
            if (typeof stored.enabled === "boolean") this.enabled = stored.enabled;
            if (typeof stored.autoStart === "boolean") this.autoStart = stored.autoStart;
            if (typeof stored.port === "number") this.port = stored.port;
            else if (typeof stored.ssePort === "number") this.port = stored.ssePort;
        } catch (error) {
            log.error(`[MCP] Failed to load settings: ${errorText(error)}`);
        }
    }

    private persist(): void {
        try {
            storage()?.setItem(
                MCP_SETTINGS_KEY,
                JSON.stringify({ enabled: this.enabled, port: this.port, autoStart: this.autoStart }),
            );
        } catch (error) {
            log.error(`[MCP] Failed to save settings: ${errorText(error)}`);
        }
    }

    /** Switching on starts the server when auto-start is set; switching off stops it. */
    setEnabled(flag: boolean): Promise<void> {
        this.enabled = flag;
        this.persist();
        if (flag && this.autoStart) return this.startServer();
        if (!flag) return this.stopServer();
        return Promise.resolve();
    }

    /**
     * Throws at once for a port outside 1024..65535 (nothing is stored);
     * otherwise stores it and restarts a running server.
     */
    setPort(port: number): Promise<void> {
        if (!validMcpPort(port)) throw new Error(PORT_RANGE_ERROR);
        this.port = port;
        this.persist();
        return this.enqueue(async () => {
            // A server switched off meanwhile stays off.
            if (this.isRunning && this.enabled) {
                await this.stop();
                await this.start();
            }
        });
    }

    setAutoStart(flag: boolean): void {
        this.autoStart = flag;
        this.persist();
    }

    startServer(): Promise<void> {
        return this.enqueue(() => this.start());
    }

    stopServer(): Promise<void> {
        return this.enqueue(() => this.stop());
    }

    restartServer(): Promise<void> {
        return this.enqueue(async () => {
            await this.stop();
            await this.start();
        });
    }

    async refreshStatus(): Promise<void> {
        try {
            const status = await invoke<{ running: boolean; client_count: number }>("get_mcp_server_status");
            this.isRunning = status.running === true;
            this.clientCount = typeof status.client_count === "number" ? status.client_count : 0;
        } catch (error) {
            log.error(`[MCP] Failed to get server status: ${errorText(error)}`);
            this.isRunning = false;
            this.clientCount = 0;
        }
    }

    /** At the main window's start: the server starts with the application only when enabled and auto-start are both set. */
    async initialize(): Promise<void> {
        await this.refreshStatus();
        if (this.enabled && this.autoStart && !this.isRunning) {
            await this.startServer().catch((error) =>
                log.error(`[MCP] Failed to auto-start server: ${errorText(error)}`),
            );
        }
    }

    private enqueue(operation: () => Promise<void>): Promise<void> {
        const next = this.queue.then(operation);
        this.queue = next.catch(() => {});
        return next;
    }

    private async start(): Promise<void> {
        if (this.isRunning) {
            log.info("[MCP] Server already running");
            return;
        }
        const port = this.port;
        try {
            await invoke("start_mcp_server", { port });
            this.isRunning = true;
            log.info(`[MCP] Server started on port ${port}`);
        } catch (error) {
            log.error(`[MCP] Failed to start server: ${errorText(error)}`);
            throw error;
        }
    }

    private async stop(): Promise<void> {
        if (!this.isRunning) {
            log.info("[MCP] Server not running");
            return;
        }
        try {
            await invoke("stop_mcp_server");
            this.isRunning = false;
            this.clientCount = 0;
            log.info("[MCP] Server stopped");
        } catch (error) {
            log.error(`[MCP] Failed to stop server: ${errorText(error)}`);
            throw error;
        }
    }
}

export const mcpStore = new McpStore();
