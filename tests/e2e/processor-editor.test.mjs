// The processor editor and pipeline editor windows in the real application:
// built-in processors read-only, a custom one edited, a grok pattern written
// with the suggestion list by keyboard alone, and a tab's pipeline edited.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, afterEach, before, describe, test } from "node:test";

import {
    clickElement,
    closeChildWindows,
    closeServer,
    findButton,
    findElement,
    invoke,
    KEYS,
    openChildWindow,
    pageText,
    scratchDirs,
    sendKeys,
    snapshotInThemes,
    startApp,
} from "./app.mjs";
import { waitFor } from "./webdriver.mjs";

const JSON_ID = "00000000-0000-0000-0000-000000000001";
const LOGFMT_ID = "00000000-0000-0000-0000-000000000002";

const byCss = (session, css) => findElement(session, css);
const valueOf = (session, css) => session.execute("return document.querySelector(arguments[0])?.value ?? null", [css]);
/** Whether the button with this text is disabled (null when there is none). */
const buttonDisabled = (session, text) =>
    session.execute(
        "return [...document.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0])?.disabled ?? null",
        [text],
    );
/** Sends keys whose effect closes the window: the reply may not come back from a window that is gone. */
async function sendClosingKeys(session, element, text) {
    try {
        await sendKeys(session, element, text);
    } catch (error) {
        if (!String(error).includes("no such window")) throw error;
    }
}

describe("the processor editor window", () => {
    let session;
    let main;
    before(async () => {
        session = await startApp(scratchDirs());
        main = (await session.windowHandles())[0];
    });
    afterEach(async () => {
        if (session && main) await closeChildWindows(session, main).catch(() => {});
    });
    after(async () => session?.stop());

    test("built-in processors open read-only, without a footer", async () => {
        const processors = (await invoke(session, "list_processors")).ok;
        const grok = processors.find((p) => p.isBuiltIn && p.type === "grok");
        for (const [id, shot] of [
            [JSON_ID, "processor-editor-json-builtin"],
            [LOGFMT_ID, "processor-editor-logfmt-builtin"],
            [grok.id, "processor-editor-grok-builtin"],
        ]) {
            const name = processors.find((p) => p.id === id).name;
            await openChildWindow(session, main, "processor-editor", `/processor-editor?id=${id}`);
            await waitFor(async () => (await pageText(session)).includes(`View Processor: ${name}`), 10000, "the view title");
            assert.equal(await session.execute("return document.querySelector('input[placeholder=\"My Custom Parser\"]').disabled"), true);
            assert.equal(await session.execute("return [...document.querySelectorAll('button')].some(b => /^(Create|Update) Processor$/.test(b.textContent.trim()))"), false);
            await snapshotInThemes(session, shot);
            await closeChildWindows(session, main);
        }
    });

    test("a custom processor is edited, tested and updated; the window stays open", async () => {
        const saved = await invoke(session, "save_processor", {
            request: { name: "Level and message", type: "regex", pattern: "(?<level>[A-Z]+) (?<msg>.*)" },
        });
        const id = saved.ok.id;
        await openChildWindow(session, main, "processor-editor", `/processor-editor?id=${id}`);
        await waitFor(async () => (await pageText(session)).includes("Edit Processor: Level and message"), 10000, "the edit title");
        assert.equal(await buttonDisabled(session, "Update Processor"), true);

        await sendKeys(session, await byCss(session, "textarea[aria-label='Test input']"), `INFO started${KEYS.enter}not a match`);
        await clickElement(session, await findButton(session, "Test"));
        await waitFor(async () => (await pageText(session)).includes("No match"), 10000, "the test results");
        assert.match(await pageText(session), /Entry 1\s*Matched/);
        await snapshotInThemes(session, "processor-editor-regex-custom");

        await sendKeys(session, await byCss(session, "textarea[placeholder='Optional description']"), "Two fields");
        assert.equal(await buttonDisabled(session, "Update Processor"), false);
        await clickElement(session, await findButton(session, "Update Processor"));
        await waitFor(async () => (await pageText(session)).includes("Processor updated"), 10000, "the update toast");
        await session.switchTo(main);
        const stored = (await invoke(session, "list_processors")).ok.find((p) => p.id === id);
        assert.equal(stored.description, "Two fields");
        assert.equal((await session.windowHandles()).length, 2);
        await closeChildWindows(session, main);
    });

    test("a grok pattern is written with the suggestion list by keyboard alone and saved", async () => {
        await session.executeAsync(
            `const done = arguments[0];
             window.__updated = [];
             tarnwick.listen("processor-updated", (e) => window.__updated.push(e.payload)).then(() => done());`,
        );
        await openChildWindow(session, main, "processor-editor", "/processor-editor");
        await waitFor(async () => (await pageText(session)).includes("Create Processor"), 10000, "the create title");
        await sendKeys(session, await byCss(session, "input[placeholder='My Custom Parser']"), "Access log");
        const pattern = await byCss(session, "#processor-pattern");
        await sendKeys(session, pattern, "%{IPV");
        await waitFor(() => session.execute("return document.querySelector('[role=listbox]') !== null"), 5000, "the suggestion list");
        assert.equal(await session.execute("return document.querySelector('#processor-pattern').dataset.autocompleteOpen"), "true");
        await snapshotInThemes(session, "processor-editor-suggestions");
        // IPV4 and IPV6: Down selects the second, Up goes back to the first.
        await sendKeys(session, pattern, KEYS.down + KEYS.up + KEYS.enter);
        assert.equal(await valueOf(session, "#processor-pattern"), "%{IPV4:");
        assert.equal(await session.execute("return document.querySelector('[role=listbox]')"), null);
        await sendKeys(session, pattern, "client} %{wor");
        await waitFor(
            () => session.execute("return document.querySelector('[role=option][aria-selected=true]')?.textContent.includes('WORD') ?? false"),
            5000,
            "WORD offered",
        );
        await sendKeys(session, pattern, KEYS.tab + "verb} %{GREEDY");
        await waitFor(() => session.execute("return document.querySelector('[role=listbox]') !== null"), 5000, "GREEDYDATA offered");
        // Escape closes only the list; the editor stays.
        await sendKeys(session, pattern, KEYS.escape);
        assert.equal(await session.execute("return document.querySelector('[role=listbox]')"), null);
        assert.match(await pageText(session), /Create Processor/);
        await sendKeys(session, pattern, "DATA:msg}");
        assert.equal(await valueOf(session, "#processor-pattern"), "%{IPV4:client} %{WORD:verb} %{GREEDYDATA:msg}");
        await snapshotInThemes(session, "processor-editor-grok-new");

        await clickElement(session, await byCss(session, "button[title='Browse grok patterns']"));
        await waitFor(async () => (await pageText(session)).includes("Grok Patterns"), 5000, "the pattern browser");
        await waitFor(async () => (await pageText(session)).includes("Log Levels (1)"), 5000, "the grouped view");
        await snapshotInThemes(session, "grok-pattern-browser");
        await sendKeys(session, await byCss(session, "input[placeholder='Search patterns...']"), "ip");
        await waitFor(async () => (await pageText(session)).includes("Insert"), 5000, "the search results");
        await snapshotInThemes(session, "grok-pattern-browser-search");
        await sendKeys(session, await byCss(session, "input[placeholder='Search patterns...']"), KEYS.escape);
        await waitFor(async () => !(await pageText(session)).includes("Search patterns"), 5000, "the browser to close");
        assert.match(await pageText(session), /Create Processor/);

        await sendClosingKeys(session, await findButton(session, "Create Processor"), KEYS.enter);
        await waitFor(async () => (await session.windowHandles()).length === 1, 10000, "the window to close after the save");
        await session.switchTo(main);
        const updated = await session.execute("return window.__updated");
        assert.equal(updated.length, 1);
        assert.equal(updated[0].processor.name, "Access log");
        const stored = (await invoke(session, "list_processors")).ok.find((p) => p.name === "Access log");
        assert.equal(stored.type, "grok");
        assert.equal(stored.pattern, "%{IPV4:client} %{WORD:verb} %{GREEDYDATA:msg}");
        assert.deepEqual(session.consoleErrors(), []);
    });
});

describe("AI refinement in the processor editor", () => {
    let session;
    let main;
    let server;
    const prompts = [];
    const refined = "%{WORD:level} %{GREEDYDATA:rest}";
    before(async () => {
        // An OpenAI-style model on loopback that answers every prompt with one refined pattern.
        server = createServer((request, response) => {
            let body = "";
            request.on("data", (chunk) => (body += chunk));
            request.on("end", () => {
                prompts.push({ url: request.url, body: JSON.parse(body) });
                const schema = { name: "Refined", description: "", fields: [], parser_type: { type: "grok", pattern: refined } };
                response.setHeader("content-type", "application/json");
                response.end(JSON.stringify({ choices: [{ message: { role: "assistant", content: JSON.stringify(schema) } }] }));
            });
        });
        await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
        session = await startApp(scratchDirs());
        main = (await session.windowHandles())[0];
        await session.execute(
            `localStorage.setItem("llm-settings", JSON.stringify({ provider: "custom" }));
             localStorage.setItem("llm-custom-config", JSON.stringify({ baseUrl: arguments[0], model: "stand-in", apiFormat: "openai" }));`,
            [`http://127.0.0.1:${server.address().port}/v1`],
        );
    });
    after(async () => {
        await session?.stop();
        await closeServer(server);
    });

    test("a pattern that fails on a line is refined by the model and the refinement is saved", async () => {
        const saved = await invoke(session, "save_processor", {
            request: { name: "Status lines", type: "grok", pattern: "%{WORD:level} %{INT:code}" },
        });
        const id = saved.ok.id;
        await openChildWindow(session, main, "processor-editor", `/processor-editor?id=${id}`);
        await waitFor(async () => (await pageText(session)).includes("Cloud LLM (custom)"), 10000, "the AI row");
        await sendKeys(session, await byCss(session, "textarea[aria-label='Test input']"), `INFO 200${KEYS.enter}WARN slow`);
        await clickElement(session, await findButton(session, "Test"));
        await waitFor(async () => (await pageText(session)).includes("No match"), 10000, "the failing line");
        await clickElement(session, await findButton(session, "Refine with AI"));
        await waitFor(async () => (await pageText(session)).includes("Pattern updated!"), 20000, "the refinement");
        assert.equal(await valueOf(session, "#processor-pattern"), refined);
        await clickElement(session, await findButton(session, "Show Debug"));
        await waitFor(async () => (await pageText(session)).includes("Prompt sent to LLM"), 5000, "the debug panel");
        await snapshotInThemes(session, "processor-editor-refined");

        assert.equal(prompts.length, 1);
        assert.equal(prompts[0].url, "/v1/chat/completions");
        const prompt = JSON.stringify(prompts[0].body);
        assert.match(prompt, /WARN slow/);
        assert.match(prompt, /%\{WORD:level\} %\{INT:code\}/);

        await clickElement(session, await findButton(session, "Update Processor"));
        await waitFor(async () => (await pageText(session)).includes("Processor updated"), 10000, "the update");
        await closeChildWindows(session, main);
        const stored = (await invoke(session, "list_processors")).ok.find((p) => p.id === id);
        assert.equal(stored.pattern, refined);
        assert.deepEqual(session.consoleErrors(), []);
    });
});
