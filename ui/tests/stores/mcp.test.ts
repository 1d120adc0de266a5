import { describe, expect, test } from "vitest";
import { settle, freshWindowEachTest } from "../fake-backend";

const fake = freshWindowEachTest({ clearStorage: true });

/** A backend whose server starts, stops and reports as the real one does. */
function serverBackend() {
    let running = false;
    fake.on("start_mcp_server", () => {
        if (running) throw "MCP server is already running";
        running = true;
        return null;
    });
    fake.on("stop_mcp_server", () => {
        if (!running) throw "MCP server is not running";
        running = false;
        return null;
    });
    fake.on("get_mcp_server_status", () => ({ running, client_count: running ? 2 : 0 }));
    return { running: () => running };
}

async function store(stored?: unknown) {
    if (stored !== undefined)
        localStorage.setItem("tarnwick_mcp_settings", typeof stored === "string" ? stored : JSON.stringify(stored));
    const { McpStore } = await import("$stores/mcp.svelte");
    return new McpStore();
}

const serverCalls = () => fake.calls.filter((c) => /_mcp_server$/.test(c.cmd)).map((c) => [c.cmd, c.args.port]);

describe("MCP settings", () => {
    test.each([
        ["a port", { port: 4000 }, { enabled: false, port: 4000, autoStart: false }],
        ["only the earlier ssePort", { ssePort: 4000 }, { enabled: false, port: 4000, autoStart: false }],
        [
            "a port that is no number, with ssePort",
            { port: "4000", ssePort: 4001 },
            { enabled: false, port: 4001, autoStart: false },
        ],
        ["flags of the wrong type", { enabled: "yes", autoStart: 1 }, { enabled: false, port: 3100, autoStart: false }],
        ["both flags", { enabled: true, autoStart: true }, { enabled: true, port: 3100, autoStart: true }],
        ["text that does not parse", "{nope", { enabled: false, port: 3100, autoStart: false }],
    ])("stored %s loads as expected", async (_, stored, expected) => {
        const s = await store(stored);
        expect({ enabled: s.enabled, port: s.port, autoStart: s.autoStart }).toEqual(expected);
    });

    test.each([80, 1023, 65536, 3100.5, Number.NaN])("port %s is refused before anything is stored", async (port) => {
        const s = await store({ port: 4000 });
        expect(() => s.setPort(port)).toThrow("Port must be between 1024 and 65535");
        expect(s.port).toBe(4000);
        expect(JSON.parse(localStorage.getItem("tarnwick_mcp_settings")!).port).toBe(4000);
    });

    test("the connection info names the loopback address while the server runs", async () => {
        serverBackend();
        const s = await store({ port: 4100, enabled: true });
        expect(s.connectionInfo).toBe("Not running");
        await s.startServer();
        expect(s.connectionInfo).toBe("http://127.0.0.1:4100");
    });
});

describe("the MCP server", () => {
    test("switching on starts it only when auto-start is set; switching off stops it", async () => {
        const server = serverBackend();
        const s = await store();
        await s.setEnabled(true);
        expect(server.running()).toBe(false);
        s.setAutoStart(true);
        expect(server.running()).toBe(false);
        await s.setEnabled(true);
        expect(server.running()).toBe(true);
        await s.setEnabled(false);
        expect(server.running()).toBe(false);
        expect(JSON.parse(localStorage.getItem("tarnwick_mcp_settings")!)).toEqual({
            enabled: false,
            port: 3100,
            autoStart: true,
        });
    });

    test("a new port restarts a running server on it; the same port restarts it too", async () => {
        serverBackend();
        const s = await store({ enabled: true, port: 4000 });
        await s.startServer();
        await s.setPort(4001);
        await s.setPort(4001);
        expect(serverCalls()).toEqual([
            ["start_mcp_server", 4000],
            ["stop_mcp_server", undefined],
            ["start_mcp_server", 4001],
            ["stop_mcp_server", undefined],
            ["start_mcp_server", 4001],
        ]);
    });

    test("a port saved right after switching off does not start the server again", async () => {
        const server = serverBackend();
        const s = await store({ enabled: true, autoStart: true });
        await s.startServer();
        // The settings panel saves all three values without waiting for the server.
        const off = s.setEnabled(false);
        const port = s.setPort(3200);
        await Promise.all([off, port]);
        expect(server.running()).toBe(false);
        expect(serverCalls()).toEqual([
            ["start_mcp_server", 3100],
            ["stop_mcp_server", undefined],
        ]);
    });

    test("starting twice only logs; stopping a stopped server only logs", async () => {
        serverBackend();
        const s = await store();
        await s.startServer();
        await s.startServer();
        await s.stopServer();
        await s.stopServer();
        expect(serverCalls().map((c) => c[0])).toEqual(["start_mcp_server", "stop_mcp_server"]);
        expect(fake.logLines()).toContain("[MCP] Server already running");
        expect(fake.logLines()).toContain("[MCP] Server not running");
    });

    test("a port in use reaches the caller and leaves the server stopped", async () => {
        fake.fail("start_mcp_server", "Failed to start MCP server: Address already in use (os error 98)");
        const s = await store();
        await expect(s.startServer()).rejects.toBe("Failed to start MCP server: Address already in use (os error 98)");
        expect(s.isRunning).toBe(false);
    });

    test.each([
        ["enabled with auto-start", { enabled: true, autoStart: true }, ["get_mcp_server_status", "start_mcp_server"]],
        ["enabled without auto-start", { enabled: true, autoStart: false }, ["get_mcp_server_status"]],
        ["auto-start without enabled", { enabled: false, autoStart: true }, ["get_mcp_server_status"]],
    ])("at start-up, %s", async (_, stored, calls) => {
        serverBackend();
        const s = await store(stored);
        await s.initialize();
        expect(fake.callsOf().map((c) => c.cmd)).toEqual(calls);
    });

    test("a failed auto-start is only logged", async () => {
        fake.on("get_mcp_server_status", { running: false, client_count: 0 });
        fake.fail("start_mcp_server", "Failed to start MCP server: busy");
        const s = await store({ enabled: true, autoStart: true });
        await s.initialize();
        expect(fake.logLines()).toContain("[MCP] Failed to auto-start server: Failed to start MCP server: busy");
    });

    test("a failed status read counts as stopped", async () => {
        serverBackend();
        const s = await store();
        await s.startServer();
        fake.fail("get_mcp_server_status", "gone");
        await s.refreshStatus();
        expect([s.isRunning, s.clientCount]).toEqual([false, 0]);
    });
});

describe("the MCP test client", () => {
    const tools = [
        {
            name: "get_logs",
            description: "Get logs",
            input_schema: {
                type: "object",
                properties: {
                    a: { type: "string", default: "x" },
                    b: { type: "number" },
                    c: { type: "boolean" },
                    d: { type: "array" },
                    e: { type: "object" },
                    f: { type: "integer" },
                },
            },
        },
        { name: "get_tabs", description: "Get tabs", input_schema: { type: "object", properties: {} } },
    ];

    async function client() {
        fake.on("connect_mcp_test_client", null);
        fake.on("disconnect_mcp_test_client", null);
        fake.on("get_mcp_test_client_status", {
            connected: true,
            server_url: "http://127.0.0.1:3100",
            server_info: { name: "tarnwick", version: "1.0.3" },
            tools,
        });
        fake.on("call_mcp_test_tool", { content: [{ type: "text", text: "[]" }], isError: false });
        const { mcpTestClientStore } = await import("$stores/mcp-test-client.svelte");
        return mcpTestClientStore;
    }

    test("each property starts from its default or its type's empty value; other types are left out", async () => {
        const { defaultToolArguments } = await import("$stores/mcp-test-client.svelte");
        expect(defaultToolArguments(tools[0].input_schema)).toBe(
            JSON.stringify({ a: "x", b: 0, c: false, d: [], e: {} }, null, 4),
        );
        expect(defaultToolArguments(null)).toBe("{}");
    });

    test("connecting uses the server's port and reads the status", async () => {
        const c = await client();
        const { mcpStore } = await import("$stores/mcp.svelte");
        mcpStore.port = 4321;
        await c.connect();
        expect(fake.callsOf("connect_mcp_test_client")[0].args).toEqual({ port: 4321 });
        expect(c.status.connected).toBe(true);
        expect(c.status.tools.map((t) => t.name)).toEqual(["get_logs", "get_tabs"]);
    });

    test("empty arguments are sent as null, others as the object; a tool's result is kept", async () => {
        const c = await client();
        await c.connect();
        c.selectTool(c.status.tools[1]);
        expect(c.toolArguments).toBe("{}");
        await c.callTool("get_tabs");
        c.selectTool(c.status.tools[0]);
        await c.callTool("get_logs");
        expect(fake.callsOf("call_mcp_test_tool").map((x) => x.args)).toEqual([
            { toolName: "get_tabs", arguments: null },
            { toolName: "get_logs", arguments: { a: "x", b: 0, c: false, d: [], e: {} } },
        ]);
        expect(c.lastResult?.content[0].text).toBe("[]");
    });

    test.each([
        ["text that is no JSON", "{oops"],
        ["JSON that is no object", "[1, 2]"],
    ])("%s is refused before anything is sent", async (_, text) => {
        const c = await client();
        c.setToolArguments(text);
        await expect(c.callTool("get_logs")).rejects.toThrow();
        expect(fake.callsOf("call_mcp_test_tool")).toEqual([]);
    });

    test("disconnecting returns to the defaults and forgets the tool and result", async () => {
        const c = await client();
        await c.connect();
        c.selectTool(c.status.tools[1]);
        await c.callTool("get_tabs");
        await c.disconnect();
        expect([c.status.connected, c.status.tools, c.selectedTool, c.lastResult]).toEqual([false, [], null, null]);
        await settle();
    });
});
