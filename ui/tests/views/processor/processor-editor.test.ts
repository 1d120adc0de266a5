import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { installFakeBackend, settle, type FakeBackend } from "../../fake-backend";
import ProcessorEditor from "$views/processor/ProcessorEditor.svelte";
import type { LogProcessor } from "$stores/types";

let fake: FakeBackend;
beforeEach(() => {
    localStorage.clear();
    fake = installFakeBackend();
    fake.on("list_all_library_patterns", []);
    fake.on("list_grok_pattern_packs", []);
});
afterEach(() => vi.useRealTimers());

const custom: LogProcessor = {
    id: "c1",
    name: "Nginx access",
    type: "grok",
    pattern: "%{IP:ip}",
    isBuiltIn: false,
    createdAt: "2026-01-01T00:00:00Z",
};
const builtIn: LogProcessor = { ...custom, id: "b1", name: "JSON", type: "json", pattern: undefined, isBuiltIn: true };

async function show(props: Record<string, unknown> = {}) {
    const view = render(ProcessorEditor, props);
    await settle();
    flushSync();
    return view;
}
const footer = () => screen.queryByRole("button", { name: /^(Create|Update) Processor$/ }) as HTMLButtonElement | null;

describe("the processor editor", () => {
    test("a new processor: Create Processor is disabled until a name and a pattern are typed; json needs only a name", async () => {
        await show();
        expect(screen.getByRole("heading", { name: "Create Processor" })).toBeTruthy();
        expect(footer()!.disabled).toBe(true);
        await fireEvent.input(screen.getByPlaceholderText("My Custom Parser"), { target: { value: "Mine" } });
        flushSync();
        expect(footer()!.disabled).toBe(true);
        await fireEvent.change(screen.getByRole("combobox"), { target: { value: "json" } });
        flushSync();
        expect(footer()!.disabled).toBe(false);
        expect(screen.getByText("JSON processor automatically parses valid JSON objects.")).toBeTruthy();
    });

    test("an existing custom processor reads Edit Processor: name; its type is fixed and Update waits for a change", async () => {
        await show({ processor: custom });
        expect(screen.getByRole("heading", { name: "Edit Processor: Nginx access" })).toBeTruthy();
        expect((screen.getByRole("combobox") as HTMLSelectElement).disabled).toBe(true);
        expect(footer()!.textContent?.trim()).toBe("Update Processor");
        expect(footer()!.disabled).toBe(true);
        await fireEvent.input(screen.getByPlaceholderText("Optional description"), { target: { value: "x" } });
        flushSync();
        expect(footer()!.disabled).toBe(false);
    });

    test("a built-in processor reads View Processor: name with every field disabled, no examples and no footer", async () => {
        await show({ processor: builtIn });
        expect(screen.getByRole("heading", { name: "View Processor: JSON" })).toBeTruthy();
        expect((screen.getByPlaceholderText("My Custom Parser") as HTMLInputElement).disabled).toBe(true);
        expect((screen.getByPlaceholderText("Optional description") as HTMLTextAreaElement).disabled).toBe(true);
        expect(footer()).toBeNull();
        expect(screen.queryByText("Examples")).toBeNull();
        expect(screen.queryByTitle("Browse grok patterns")).toBeNull();
    });

    test("regex shows its warning and hint; grok its hint and the browse button", async () => {
        await show();
        expect(screen.getByText(/Use %\{PATTERN:field\} syntax/)).toBeTruthy();
        expect(screen.getByTitle("Browse grok patterns")).toBeTruthy();
        await fireEvent.change(screen.getByRole("combobox"), { target: { value: "regex" } });
        flushSync();
        expect(screen.getByText("Regex is slower than Grok. Use only when Grok can't parse the log.")).toBeTruthy();
        expect(screen.getByText("Use named capture groups: (?<fieldname>pattern)")).toBeTruthy();
        expect(screen.queryByTitle("Browse grok patterns")).toBeNull();
    });

    test("a pattern picked in the browser is appended to the pattern", async () => {
        const onPatternChange = vi.fn();
        await show({ processor: custom, onPatternChange });
        expect(onPatternChange).toHaveBeenCalledWith("%{IP:ip}", "grok", []);
        await fireEvent.click(screen.getByTitle("Browse grok patterns"));
        await settle();
        flushSync();
        await fireEvent.input(screen.getByPlaceholderText("Search patterns..."), { target: { value: "greedy" } });
        flushSync();
        await fireEvent.click(screen.getAllByRole("button", { name: "Insert" })[0]);
        flushSync();
        const pattern = document.getElementById("processor-pattern") as HTMLTextAreaElement;
        expect(pattern.value).toBe("%{IP:ip}%{GREEDYDATA:");
        expect(onPatternChange).toHaveBeenLastCalledWith("%{IP:ip}%{GREEDYDATA:", "grok", []);
        expect(footer()!.disabled).toBe(false);
    });

    test("Escape cancels the editor; with the suggestion list open it only closes the list", async () => {
        vi.useFakeTimers();
        const onCancel = vi.fn();
        await show({ onCancel });
        const pattern = document.getElementById("processor-pattern") as HTMLTextAreaElement;
        pattern.focus();
        pattern.value = "%{LOG";
        pattern.setSelectionRange(5, 5);
        await fireEvent.input(pattern);
        vi.advanceTimersByTime(150);
        await settle();
        flushSync();
        expect(screen.getByRole("option", { name: /LOGLEVEL/ })).toBeTruthy();
        await fireEvent.keyDown(pattern, { key: "Escape" });
        expect(onCancel).not.toHaveBeenCalled();
        await fireEvent.keyDown(pattern, { key: "Escape" });
        expect(onCancel).toHaveBeenCalledTimes(1);
    });

    test("the own test section runs a test and lists the results", async () => {
        fake.on("test_processor_pattern", (a) =>
            a.input === "10.0.0.1"
                ? { matched: true, parsed: { ip: "10.0.0.1" } }
                : { matched: false, error: "Pattern did not match" },
        );
        await show({ processor: custom });
        const input = screen.getByPlaceholderText("Paste sample log lines here...");
        await fireEvent.input(input, { target: { value: "10.0.0.1\nnope" } });
        flushSync();
        await fireEvent.click(screen.getByRole("button", { name: "Test" }));
        await settle();
        flushSync();
        expect(screen.getByText("Entry 1")).toBeTruthy();
        expect(screen.getByText("Matched")).toBeTruthy();
        expect(screen.getByText("No match")).toBeTruthy();
        expect(screen.getByText("Pattern did not match")).toBeTruthy();
        expect(localStorage.getItem("processor-test-input:c1")).toBe("10.0.0.1\nnope");
    });

    test("embedded, the host's test input is shown and changes go back to the host", async () => {
        const onTestInputChange = vi.fn();
        const onParseEachLineChange = vi.fn();
        await show({
            processor: custom,
            hideTestSection: true,
            externalTestInput: "from host",
            externalParseEachLine: false,
            onTestInputChange,
            onParseEachLineChange,
            tabId: "t1",
        });
        expect(screen.queryByText("Test Processor")).toBeNull();
        expect(screen.getByText("Test Input")).toBeTruthy();
        const area = screen.getByPlaceholderText("Paste sample log lines here...") as HTMLTextAreaElement;
        expect(area.value).toBe("from host");
        await fireEvent.input(area, { target: { value: "typed" } });
        expect(onTestInputChange).toHaveBeenCalledWith("typed");
        await fireEvent.click(screen.getByRole("checkbox", { name: "Parse each line" }));
        expect(onParseEachLineChange).toHaveBeenCalledWith(true);
        expect(screen.getByTitle("Fetch unparsed logs from active tab for testing")).toBeTruthy();
        expect(localStorage.getItem("processor-test-input:c1")).toBe("from host");
    });
});
