// The real window under WebKitWebDriver: the page and its policy, the
// command bridge, permissions, events between windows, the store, the key
// ring, single-instance launch and the geometry saved on close.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { after, before, describe, test } from "node:test";

import { binary, invoke, openChildWindow, scratchDirs } from "./app.mjs";
import { Session, waitFor } from "./webdriver.mjs";

/// The script files the build embedded: the front end's build output beside the binary.
function embeddedScriptCount() {
    const root = join(dirname(binary), "ui");
    const count = (dir) =>
        readdirSync(dir, { withFileTypes: true }).reduce(
            (n, e) => n + (e.isDirectory() ? count(join(dir, e.name)) : e.name.endsWith(".js") ? 1 : 0),
            0,
        );
    return count(root);
}

describe("the main window", () => {
    let session;
    let dirs;
    before(async () => {
        dirs = scratchDirs();
        session = await Session.start({ binary, env: dirs.env });
        await session.ready();
    });
    after(async () => session?.stop());

    test("shows the root page of the application origin", async () => {
        assert.equal(await session.execute("return location.href"), "tarnwick://localhost/");
        assert.equal(await session.execute("return document.title"), "Tarnwick");
        const size = await session.execute("return [window.innerWidth, window.innerHeight]");
        assert.equal(size[0], 1024);
        assert.ok(size[1] > 600 && size[1] <= 768, `height ${size[1]}`);
    });

    test("pages carry the policy with a hash for every script and block other inline scripts", async () => {
        const policy = await session.executeAsync(
            `const done = arguments[0];
             fetch("/pipeline-config?id=1").then((r) => done([r.headers.get("content-security-policy"),
               r.headers.get("content-type"), r.headers.get("access-control-allow-origin")]));`,
        );
        const [csp, type, origin] = policy;
        assert.equal(type, "text/html");
        assert.equal(origin, "tarnwick://localhost");
        const scriptSrc = csp.split("; ").find((d) => d.startsWith("script-src "));
        const hashes = scriptSrc.split(" ").filter((s) => s.startsWith("'sha256-"));
        assert.equal(hashes.length, embeddedScriptCount() + 1, csp);
        const blocked = await session.executeAsync(
            `const done = arguments[0];
             document.addEventListener("securitypolicyviolation", () => done(window.__injected ?? "blocked"));
             const s = document.createElement("script");
             s.textContent = "window.__injected = 'ran'";
             document.head.append(s);
             setTimeout(() => done(window.__injected ?? "silent"), 1000);`,
        );
        assert.equal(blocked, "blocked");
    });

    test("a service command makes the round trip", async () => {
        assert.deepEqual(await invoke(session, "plugin:app|version"), { ok: "1.0.3" });
        assert.deepEqual(await invoke(session, "plugin:app|name"), { ok: "Tarnwick" });
    });

    test("an application command makes the round trip through the dispatcher", async () => {
        assert.deepEqual(await invoke(session, "get_pinned_ids"), { ok: [] });
    });

    test("an unknown application command is not found", async () => {
        assert.deepEqual(await invoke(session, "no_such_command"), {
            error: "Command no_such_command not found",
        });
    });

    test("refusals carry their exact texts and run nothing", async () => {
        assert.deepEqual(await invoke(session, "plugin:window|set_title", { title: "x" }), {
            error: "Command plugin:window|set_title not allowed by ACL",
        });
        assert.equal(await session.execute("return document.title"), "Tarnwick");
        assert.deepEqual(await invoke(session, "plugin:tray|new"), { error: "Command new not found" });
        assert.deepEqual(await invoke(session, "plugin:opener|open_url", { url: "file:///etc/passwd" }), {
            error: "Not allowed to open url file:///etc/passwd",
        });
        assert.deepEqual(await invoke(session, "plugin:event|listen", { event: 5 }), {
            error: "invalid args `event` for command `listen`: expected a string",
        });
        const malformed = await session.executeAsync(
            `const done = arguments[0];
             window.webkit.messageHandlers.tarnwick.postMessage("{not json").then((r) => done(JSON.parse(r)));`,
        );
        assert.match(malformed.error, /^Malformed command message: /);
    });

    test("the store service keeps one image per file and writes it on save", async () => {
        const rid = (await invoke(session, "plugin:store|load", { path: "settings.json" })).ok;
        assert.equal(typeof rid, "number");
        assert.deepEqual(await invoke(session, "plugin:store|get", { rid, key: "uiState" }), {
            ok: [null, false],
        });
        await invoke(session, "plugin:store|set", { rid, key: "uiState", value: { fontSize: 14 } });
        assert.equal(existsSync(dirs.settingsFile), false);
        assert.deepEqual(await invoke(session, "plugin:store|save", { rid }), { ok: null });
        assert.deepEqual(JSON.parse(readFileSync(dirs.settingsFile, "utf8")), {
            uiState: { fontSize: 14 },
        });
        const other = (await invoke(session, "plugin:store|load", { path: "settings.json" })).ok;
        assert.deepEqual(await invoke(session, "plugin:store|get", { rid: other, key: "uiState" }), {
            ok: [{ fontSize: 14 }, true],
        });
        assert.deepEqual(await invoke(session, "plugin:store|load", { path: "../escape.json" }), {
            error: "Invalid store path: ../escape.json",
        });
    });

    test("the key ring stores, reads and deletes a password", async () => {
        const key = { service: "co.quillmere.tarnwick", user: "llm-api-key-openai" };
        assert.deepEqual(await invoke(session, "plugin:keyring|set_password", { ...key, password: "s3cret" }), {
            ok: null,
        });
        assert.deepEqual(await invoke(session, "plugin:keyring|get_password", key), { ok: "s3cret" });
        assert.deepEqual(await invoke(session, "plugin:keyring|delete_password", key), { ok: null });
        assert.deepEqual(await invoke(session, "plugin:keyring|get_password", key), { ok: null });
    });

    test("an event reaches every window, the sender included", async () => {
        const mainHandle = (await session.windowHandles())[0];
        await session.execute(
            `window.__got = []; tarnwick.listen("theme-changed", (e) => window.__got.push(e.payload));`,
        );
        assert.deepEqual(
            await invoke(session, "open_child_window", {
                label: "pipeline-config", url: "/pipeline-config?id=p1&tabId=t1",
                title: "Pipeline Configuration", width: 1400, height: 900,
            }),
            { ok: null },
        );
        const child = await waitFor(async () => {
            const handles = await session.windowHandles();
            return handles.find((h) => h !== mainHandle);
        }, 10000, "the child window");
        await session.switchTo(child);
        await session.ready();
        assert.equal(await session.execute("return location.pathname + location.search"),
            "/pipeline-config?id=p1&tabId=t1");
        await session.executeAsync(
            `const done = arguments[0]; window.__got = [];
             tarnwick.listen("theme-changed", (e) => window.__got.push(e.payload)).then(() => done());`,
        );
        assert.deepEqual(await invoke(session, "plugin:event|emit", {
            event: "theme-changed", payload: { themeName: "dark" },
        }), { ok: null });
        await waitFor(() => session.execute("return window.__got.length === 1"), 5000, "the child's event");
        assert.deepEqual(await session.execute("return window.__got"), [{ themeName: "dark" }]);
        // A second open only focuses the window.
        assert.deepEqual(await invoke(session, "open_child_window", {
            label: "pipeline-config", url: "/elsewhere", title: "x", width: 10, height: 10,
        }), { ok: null });
        assert.equal(await session.execute("return location.pathname"), "/pipeline-config");

        await session.switchTo(mainHandle);
        await waitFor(() => session.execute("return window.__got.length === 1"), 5000, "the main window's event");
        assert.deepEqual(await session.execute("return window.__got"), [{ themeName: "dark" }]);
        assert.deepEqual(await invoke(session, "close_child_window", { label: "pipeline-config" }), { ok: null });
        await waitFor(async () => (await session.windowHandles()).length === 1, 5000, "the child to close");
    });

    test("tab updates that arrive faster than the page takes them are coalesced", async () => {
        const got = await session.executeAsync(`
            const done = arguments[0];
            const seen = [];
            tarnwick.listen("tab-window-updated", (e) => {
                seen.push(e.payload.window);
                const until = performance.now() + 20; // a slow page
                while (performance.now() < until);
            }).then(async () => {
                const sent = [];
                for (let i = 0; i < 20; i++)
                    sent.push(tarnwick.emit("tab-window-updated", { tabId: "t1", window: i }));
                await Promise.all(sent);
                const deadline = performance.now() + 3000;
                while (seen.at(-1) !== 19 && performance.now() < deadline)
                    await new Promise((r) => setTimeout(r, 20));
                done(seen);
            });`);
        assert.equal(got.at(-1), 19, JSON.stringify(got));
        assert.ok(got.length < 20, JSON.stringify(got));
        assert.deepEqual([...got].sort((a, b) => a - b), got, "in order");
    });

    test("a window under an ungranted label gets no service but every app command", async () => {
        const mainHandle = (await session.windowHandles())[0];
        assert.deepEqual(await invoke(session, "open_child_window", {
            label: "scratch", url: "/processor-editor?id=x", title: "Scratch", width: 400, height: 300,
        }), { ok: null });
        const child = await waitFor(async () => (await session.windowHandles()).find((h) => h !== mainHandle),
            10000, "the scratch window");
        await session.switchTo(child);
        await session.ready();
        assert.deepEqual(await invoke(session, "plugin:app|version"), {
            error: "Command plugin:app|version not allowed by ACL",
        });
        assert.deepEqual(await invoke(session, "focus_child_window", { label: "nobody" }), { ok: null });
        await session.switchTo(mainHandle);
        await invoke(session, "close_child_window", { label: "scratch" });
        await waitFor(async () => (await session.windowHandles()).length === 1, 5000, "the scratch window to close");
    });

    test("navigation away from the application and new windows are refused", async () => {
        await session.execute(`location.href = "http://127.0.0.1:9/"`);
        await new Promise((r) => setTimeout(r, 500));
        assert.equal(await session.execute("return location.href"), "tarnwick://localhost/");
        assert.equal(await session.execute(`return window.open("/pipeline-config") === null`), true);
        assert.equal((await session.windowHandles()).length, 1);
    });

    test("a child window's own path is refused as a remote page", async () => {
        assert.deepEqual(await invoke(session, "open_child_window", {
            label: "evil", url: "https://example.com/", title: "x", width: 100, height: 100,
        }), { error: "Failed to create window: the URL must be a path of the application" });
    });

    test("the front end's own geometry commands centre, save and restore the window", async () => {
        assert.deepEqual(await invoke(session, "restore_window_state"), { ok: false });
        // The main page keeps the window at least 800 by 600, so the ratio stays above that.
        assert.deepEqual(await invoke(session, "center_window", { widthRatio: 0.7, heightRatio: 0.7 }), { ok: null });
        await waitFor(async () => (await session.execute("return window.outerWidth")) === 896, 5000, "the resize");
        assert.deepEqual(await invoke(session, "save_window_state"), { ok: null });
        const file = join(dirs.env.XDG_DATA_HOME, "co.quillmere.tarnwick", "window_state.json");
        const saved = JSON.parse(readFileSync(file, "utf8"));
        assert.deepEqual(Object.keys(saved), ["x", "y", "width", "height", "maximized"]);
        assert.equal(saved.width, 896);
        assert.deepEqual(await invoke(session, "restore_window_state"), { ok: true });
        // Back to the configured size for the tests that follow.
        await invoke(session, "plugin:window|set_size", { width: 1024, height: 768 });
    });

    test("menu items send their events to every window; predefined ones send none", async () => {
        await session.executeAsync(
            `const done = arguments[0]; window.__menu = [];
             const names = ["menu-switch-tab", "menu-next-tab", "menu-settings"];
             Promise.all(names.map((n) => tarnwick.listen(n, (e) => window.__menu.push([e.event, e.payload]))))
               .then(() => done());`,
        );
        // GtkApplication exports each window's actions on the session bus: the
        // menu's own road. The menu's action is the main window's, the first one.
        for (const item of ["switch_tab_5", "predefined:copy", "next_tab", "toggle_fullscreen", "toggle_fullscreen", "settings"]) {
            await new Promise((resolve, reject) => {
                const call = spawn("gdbus", ["call", "--session", "--dest", "co.quillmere.tarnwick",
                    "--object-path", "/co/quillmere/tarnwick/window/1", "--method", "org.gtk.Actions.Activate",
                    "menu", `[<'${item}'>]`, "{}"], { stdio: "ignore" });
                call.on("exit", (code) => (code === 0 ? resolve() : reject(new Error(`gdbus ${code}`))));
            });
        }
        await waitFor(() => session.execute("return window.__menu.length === 3"), 5000, "the menu events");
        assert.deepEqual(await session.execute("return window.__menu"), [
            ["menu-switch-tab", 5], ["menu-next-tab", null], ["menu-settings", null],
        ]);
    });

    test("a second launch ends at once and the first carries on", async () => {
        const second = spawn(binary, [], { env: { ...process.env, ...dirs.env }, stdio: "ignore" });
        const code = await new Promise((resolve) => second.on("exit", resolve));
        assert.equal(code, 0);
        assert.deepEqual(await invoke(session, "plugin:app|version"), { ok: "1.0.3" });
        const handles = await session.windowHandles();
        assert.equal(handles.length, 1, JSON.stringify(handles));
    });
});

describe("closing the main window", () => {
    test("saves the geometry of the windows", async () => {
        const dirs = scratchDirs();
        const session = await Session.start({ binary, env: dirs.env });
        try {
            await session.ready();
            // Closed a moment later, so that the driver has the script's answer before the page goes.
            await session.execute("setTimeout(() => tarnwick.invoke('plugin:window|close'), 200)");
            await waitFor(() => existsSync(dirs.geometryFile), 10000, "the geometry file");
            const saved = JSON.parse(readFileSync(dirs.geometryFile, "utf8"));
            assert.equal(saved.main.width, 1024);
            assert.ok(saved.main.height > 600);
        } finally {
            await session.stop().catch(() => {});
        }
    });

    // A child window keeps the program running once the main window is gone,
    // so what the close request itself wrote is seen before the exit save.
    async function closeMainBesideAChild(dirs) {
        const session = await Session.start({ binary, env: dirs.env });
        try {
            await session.ready();
            const main = (await session.windowHandles())[0];
            const child = await openChildWindow(session, main, "pipeline-config", "/pipeline-config");
            await session.switchTo(main);
            // Closed a moment later, so that the driver has the script's answer before the page goes.
            await session.execute("setTimeout(() => tarnwick.invoke('plugin:window|close'), 200)");
            await waitFor(async () => !(await session.windowHandles()).includes(main), 10000, "the main window to close");
            await session.switchTo(child);
            assert.equal((await invoke(session, "plugin:app|version")).ok, "1.0.3", "the program runs on");
            return existsSync(dirs.geometryFile);
        } finally {
            await session.stop().catch(() => {});
        }
    }

    test("by default the close request writes the geometry at once", async () => {
        assert.equal(await closeMainBesideAChild(scratchDirs()), true);
    });

    test("with saveWindowSize false writes nothing on the close request", async () => {
        const dirs = scratchDirs();
        mkdirSync(join(dirs.env.XDG_DATA_HOME, "co.quillmere.tarnwick"), { recursive: true });
        writeFileSync(dirs.settingsFile, JSON.stringify({ "app.settings.v1": { saveWindowSize: false } }));
        assert.equal(await closeMainBesideAChild(dirs), false);
        // The exit save still records the windows, whatever the setting says.
        if (existsSync(dirs.geometryFile)) {
            const saved = JSON.parse(readFileSync(dirs.geometryFile, "utf8"));
            assert.ok("main" in saved);
        }
    });
});
