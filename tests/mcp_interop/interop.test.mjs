// Interoperability with the official MCP TypeScript SDK, against the real
// backend run by the headless harness: the SDK's clients against our server,
// and our test client against a server built with the SDK.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import net from "node:net";
import http from "node:http";

import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { SSEClientTransport } from "@modelcontextprotocol/sdk/client/sse.js";
import { StreamableHTTPClientTransport } from "@modelcontextprotocol/sdk/client/streamableHttp.js";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";

const harnessPath = process.env.TARNWICK_HARNESS;
if (!harnessPath) throw new Error("TARNWICK_HARNESS must name the tarnwick-harness binary");

let harness;
let home;
let nextId = 1;
const pending = new Map();

function command(cmd, args = {}) {
  const id = nextId++;
  harness.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`no reply to ${cmd}`)), 30_000);
    pending.set(id, (reply) => {
      clearTimeout(timer);
      if (reply.ok) resolve(reply.value);
      else reject(new Error(`${cmd}: ${reply.error}`));
    });
  });
}

function freePort() {
  return new Promise((resolve) => {
    const server = net.createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function until(check, what) {
  const deadline = Date.now() + 20_000;
  while (Date.now() < deadline) {
    if (await check()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error(`timed out waiting for ${what}`);
}

let mcpPort;

before(async () => {
  home = mkdtempSync(join(tmpdir(), "tarnwick-interop-"));
  harness = spawn(harnessPath, [], {
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_CACHE_HOME: join(home, "cache"),
    },
    stdio: ["pipe", "pipe", "inherit"],
  });
  createInterface({ input: harness.stdout }).on("line", (line) => {
    const message = JSON.parse(line);
    if (message.event) return;
    const resolve = pending.get(message.id);
    pending.delete(message.id);
    resolve?.(message);
  });

  await command("create_tab", { tabId: "t1", name: "api" });
  const tcpPort = await freePort();
  await command("add_tab_source", {
    tabId: "t1",
    sourceType: { type: "tcp", port: tcpPort, bind_address: "127.0.0.1" },
  });
  const socket = net.connect(tcpPort, "127.0.0.1");
  await new Promise((r) => socket.on("connect", r));
  for (let i = 0; i < 5; i++) socket.write(JSON.stringify({ level: "info", msg: `line ${i}` }) + "\n");
  socket.end();
  await until(async () => {
    const stats = await command("get_tab_stats", { tabId: "t1" }).catch(() => null);
    return (stats?.log_count ?? 0) >= 5;
  }, "five stored lines");

  mcpPort = await freePort();
  await command("start_mcp_server", { port: mcpPort });
});

after(async () => {
  await command("stop_mcp_server").catch(() => {});
  harness.stdin.end();
  await new Promise((r) => harness.on("exit", r));
  rmSync(home, { recursive: true, force: true });
});

// Errors the client meets beside its calls (an answer to a notification, a
// response for an unknown id, a broken stream) fail the test: a client that
// treats them as fatal must connect and work all the same.
async function exercise(transport) {
  const sideErrors = [];
  const client = new Client({ name: "interop", version: "1.0.0" });
  client.onerror = (error) => sideErrors.push(String(error));
  await client.connect(transport);
  assert.deepEqual(await client.ping(), {});
  const { tools } = await client.listTools();
  assert.deepEqual(
    tools.map((t) => t.name),
    ["get_tabs", "get_logs", "query_logs", "add_pin", "add_marker", "get_pins", "get_markers"],
  );
  const tabs = JSON.parse((await client.callTool({ name: "get_tabs", arguments: {} })).content[0].text);
  assert.equal(tabs.count, 1);
  assert.equal(tabs.tabs[0].tabId, "t1");
  const logs = JSON.parse(
    (await client.callTool({ name: "get_logs", arguments: { tabName: "api" } })).content[0].text,
  );
  assert.equal(logs.totalCount, 5);
  assert.equal(logs.logs[4].fields.msg, "line 4");
  assert.deepEqual(await client.ping(), {});
  assert.deepEqual(sideErrors, []);
  await client.close();
}

test("the SDK's SSE client connects without side errors, pings, lists the tools and reads the tab", async () => {
  await exercise(new SSEClientTransport(new URL(`http://127.0.0.1:${mcpPort}/sse`)));
});

test("the SDK's streamable HTTP client connects without side errors, pings, lists the tools and reads the tab", async () => {
  await exercise(new StreamableHTTPClientTransport(new URL(`http://127.0.0.1:${mcpPort}/`)));
});

test("our test client talks to a server built with the SDK", async () => {
  const server = http.createServer(async (req, res) => {
    const chunks = [];
    for await (const chunk of req) chunks.push(chunk);
    const body = JSON.parse(Buffer.concat(chunks).toString("utf8"));
    const mcp = new McpServer({ name: "sdk-server", version: "9.9.9" });
    mcp.tool("echo", "Echoes its text", async () => ({ content: [{ type: "text", text: "echoed" }] }));
    const transport = new StreamableHTTPServerTransport({ sessionIdGenerator: undefined, enableJsonResponse: true });
    await mcp.connect(transport);
    await transport.handleRequest(req, res, body);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const port = server.address().port;
  try {
    await command("connect_mcp_test_client", { port });
    const status = await command("get_mcp_test_client_status");
    assert.equal(status.connected, true);
    assert.deepEqual(status.server_info, { name: "sdk-server", version: "9.9.9" });
    assert.deepEqual(status.tools.map((t) => t.name), ["echo"]);
    const result = await command("call_mcp_test_tool", { toolName: "echo", arguments: null });
    assert.deepEqual(result.content, [{ type: "text", text: "echoed" }]);
    await command("disconnect_mcp_test_client");
  } finally {
    server.close();
  }
});
