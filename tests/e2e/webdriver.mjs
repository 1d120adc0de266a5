// A minimal WebDriver client over HTTP: enough to start the application
// under WebKitWebDriver, run scripts in its windows and read them.
import { spawn } from "node:child_process";
import { writeFileSync } from "node:fs";
import { createServer } from "node:net";

async function freePort() {
    return new Promise((resolve, reject) => {
        const server = createServer();
        server.listen(0, "127.0.0.1", () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
        server.on("error", reject);
    });
}

async function waitFor(check, timeoutMs, what) {
    const deadline = Date.now() + timeoutMs;
    for (;;) {
        try {
            const value = await check();
            if (value) return value;
        } catch {
            // not yet
        }
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
        await new Promise((r) => setTimeout(r, 50));
    }
}

export class Session {
    /// Starts the driver, which starts the application; `env` is added to
    /// the environment both inherit.
    static async start({ binary, args = ["--automation"], env = {} }) {
        const port = await freePort();
        const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
            stdio: ["ignore", "pipe", "pipe"],
            env: { ...process.env, ...env },
        });
        // The application's output (its console messages among them) passes
        // through the driver; it is kept for the tests and shown on stderr.
        const output = [];
        for (const stream of [driver.stdout, driver.stderr]) {
            let rest = "";
            stream.on("data", (chunk) => {
                const lines = (rest + chunk).split("\n");
                rest = lines.pop();
                for (const line of lines) {
                    output.push(line);
                    if (process.env.TARNWICK_E2E_VERBOSE || stream === driver.stderr) process.stderr.write(line + "\n");
                }
            });
        }
        const base = `http://127.0.0.1:${port}`;
        await waitFor(async () => (await fetch(`${base}/status`)).ok, 10000, "the driver");
        const response = await fetch(`${base}/session`, {
            method: "POST",
            headers: { "content-type": "application/json" },
            body: JSON.stringify({
                capabilities: {
                    alwaysMatch: { "webkitgtk:browserOptions": { binary, args } },
                },
            }),
        });
        const body = await response.json();
        if (!response.ok) {
            driver.kill();
            throw new Error(`new session failed: ${JSON.stringify(body)}`);
        }
        return new Session(driver, base, body.value.sessionId, output);
    }

    constructor(driver, base, id, output) {
        this.driver = driver;
        this.url = `${base}/session/${id}`;
        this.output = output;
    }

    /// Console errors the pages wrote since the session started.
    consoleErrors() {
        return this.output.filter((line) => /\bCONSOLE (\w+ )?ERROR\b/.test(line));
    }

    /// Saves a PNG of the current window's page.
    async screenshot(path) {
        const data = await this.command("GET", "/screenshot");
        writeFileSync(path, Buffer.from(data, "base64"));
    }

    async command(method, path, body) {
        const response = await fetch(`${this.url}${path}`, {
            method,
            headers: body ? { "content-type": "application/json" } : {},
            body: body ? JSON.stringify(body) : undefined,
        });
        const reply = await response.json();
        if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(reply.value)}`);
        return reply.value;
    }

    /// Runs `script` (the body of an async function) in the current window;
    /// its last argument is the callback that returns a value.
    executeAsync(script, args = []) {
        return this.command("POST", "/execute/async", { script, args });
    }

    execute(script, args = []) {
        return this.command("POST", "/execute/sync", { script, args });
    }

    windowHandles() {
        return this.command("GET", "/window/handles");
    }

    switchTo(handle) {
        return this.command("POST", "/window", { handle });
    }

    /// Waits until the page has started in the current window.
    async ready(timeoutMs = 10000) {
        await waitFor(
            () => this.execute("return document.documentElement.dataset.ready === 'true'"),
            timeoutMs,
            "the page",
        );
    }

    async stop() {
        try {
            await fetch(this.url, { method: "DELETE" });
        } finally {
            this.driver.kill();
        }
    }
}

export { waitFor };
