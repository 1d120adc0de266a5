import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, waitFor, within } from "@testing-library/svelte";
import { installFakeBackend, type FakeBackend } from "../../fake-backend";
import SettingsModal from "$views/dialogs/SettingsModal.svelte";
import FeedbackModal from "$views/dialogs/FeedbackModal.svelte";
import McpIndicator from "$views/log/McpIndicator.svelte";
import { mcpStore } from "$stores/mcp.svelte";
import { updateStore } from "$stores/updates.svelte";

let fake: FakeBackend;
beforeEach(() => {
    fake = installFakeBackend();
    localStorage.clear();
    fake.on("is_appstore_build", false);
    fake.on("get_settings_file_path", "/home/u/.local/share/co.quillmere.tarnwick/settings.json");
    fake.on("list_monospace_fonts", [{ name: "'Fira Code', monospace", family: "Fira Code" }]);
    fake.on("open_path", null);
    fake.on("get_mcp_server_status", { running: false, client_count: 0 });
    fake.on("plugin:app|version", "1.0.3");
});
afterEach(() => vi.useRealTimers());

const props = (extra: Record<string, unknown> = {}) => ({
    isOpen: true,
    onClose: vi.fn(),
    fontSize: 13,
    fontFamily: "monospace",
    saveWindowSize: true,
    syncFrequency: 100,
    saveSettings: vi.fn(),
    onExportSettings: vi.fn(),
    onImportSettings: vi.fn(),
    ...extra,
});

const nav = () => within(screen.getByRole("navigation", { name: "Settings sections" }));

describe("the settings dialog", () => {
    test("a section asked for is shown, and stays chosen when the dialog opens again without one", async () => {
        const view = render(SettingsModal, props({ initialTab: "mcp" }));
        expect(await screen.findByText("Model Context Protocol (MCP)")).toBeTruthy();
        await view.rerender(props({ isOpen: false, initialTab: null }));
        await view.rerender(props({ isOpen: true, initialTab: null }));
        expect(await screen.findByText("Model Context Protocol (MCP)")).toBeTruthy();
        expect(nav().getByText("MCP").closest("button")?.getAttribute("aria-current")).toBe("true");
        await fireEvent.click(nav().getByText("General"));
        expect(await screen.findByText("General Settings")).toBeTruthy();
    });

    test("a general value saves all four values together; the settings folder opens with its final slash", async () => {
        const saveSettings = vi.fn();
        render(SettingsModal, props({ initialTab: "general", saveSettings }));
        await screen.findByText("1 monospace fonts detected on your system");
        const slider = screen.getByLabelText(/Font Size/) as HTMLInputElement;
        await fireEvent.input(slider, { target: { value: "17" } });
        await fireEvent.change(slider);
        await waitFor(() => expect(saveSettings).toHaveBeenCalledWith(17, "monospace", true, 100));
        await waitFor(() => expect(screen.getByText("Saved")).toBeTruthy());
        await fireEvent.click(screen.getByText("Open folder"));
        await waitFor(() =>
            expect(fake.callsOf("open_path")[0]?.args).toEqual({ path: "/home/u/.local/share/co.quillmere.tarnwick/" }),
        );
    });

    test("the Updates entry carries a badge while a downloaded update waits", async () => {
        updateStore.downloaded = true;
        render(SettingsModal, props({ initialTab: "updates" }));
        expect(await screen.findByText("Update Ready")).toBeTruthy();
        expect(nav().getByLabelText("Update ready")).toBeTruthy();
        expect(screen.getByText("Install & Restart")).toBeTruthy();
        updateStore.reset();
    });

    test("a port out of range is refused with its message; the old port stays", async () => {
        mcpStore.enabled = true;
        render(SettingsModal, props({ initialTab: "mcp" }));
        const port = (await screen.findByLabelText(/^Port/)) as HTMLInputElement;
        await fireEvent.input(port, { target: { value: "80" } });
        await fireEvent.change(port);
        expect(await screen.findByText("Port must be between 1024 and 65535")).toBeTruthy();
        expect(screen.getByText("Error")).toBeTruthy();
        expect(mcpStore.port).toBe(3100);
        mcpStore.enabled = false;
    });

    test("the test client cannot connect while the server is stopped", async () => {
        render(SettingsModal, props({ initialTab: "mcp" }));
        await fireEvent.click(await screen.findByRole("tab", { name: "MCP Client" }));
        expect((screen.getByRole("button", { name: "Connect" }) as HTMLButtonElement).disabled).toBe(true);
        expect(
            screen.getByText("MCP Server is not running. Please start the server in the Server tab first."),
        ).toBeTruthy();
    });

    test("export and import hand the chosen path to the page; a cancelled dialog does nothing", async () => {
        const onExportSettings = vi.fn();
        const onImportSettings = vi.fn();
        fake.on("plugin:dialog|save", "/tmp/settings.json");
        fake.on("plugin:dialog|open", null);
        render(SettingsModal, props({ initialTab: "export-import", onExportSettings, onImportSettings }));
        await fireEvent.click(await screen.findByText("Export Settings"));
        await waitFor(() => expect(onExportSettings).toHaveBeenCalledWith("/tmp/settings.json"));
        await fireEvent.click(screen.getByText("Import Settings"));
        await waitFor(() => expect(fake.callsOf("plugin:dialog|open")).toHaveLength(1));
        expect(onImportSettings).not.toHaveBeenCalled();
    });

    test("the LLM section shows the key's format and keeps it out of browser storage", async () => {
        render(SettingsModal, props({ initialTab: "llm" }));
        const input = (await screen.findByLabelText(/API Key/)) as HTMLInputElement;
        expect(input.type).toBe("password");
        await fireEvent.focus(input);
        await fireEvent.input(input, { target: { value: "sk-wrong" } });
        expect(screen.getByText("Invalid format. Should start with sk-ant-")).toBeTruthy();
        await fireEvent.input(input, { target: { value: "sk-ant-SENTINEL" } });
        await fireEvent.blur(input);
        await waitFor(() => expect(fake.keyring.get("llm-api-key-anthropic")).toBe("sk-ant-SENTINEL"));
        expect(screen.getByText("Valid format")).toBeTruthy();
        expect(screen.getByText("Your API key is stored securely in your system's keychain")).toBeTruthy();
        expect(JSON.stringify({ ...localStorage })).not.toContain("SENTINEL");
        await fireEvent.click(screen.getByTitle("Show API key"));
        expect(input.type).toBe("text");
    });
});

describe("the status bar's MCP indicator", () => {
    test("its popup reads the server's state every 2 seconds and opens the MCP settings", async () => {
        vi.useFakeTimers();
        fake.on("get_mcp_server_status", { running: true, client_count: 3 });
        const openMcpSettings = vi.fn();
        render(McpIndicator, { openMcpSettings });
        await fireEvent.click(screen.getByTitle("MCP Server not running"));
        await vi.advanceTimersByTimeAsync(10);
        expect(screen.getByText("3 connected")).toBeTruthy();
        expect(screen.getByText("Running")).toBeTruthy();
        expect(screen.getByText("127.0.0.1:3100")).toBeTruthy();
        await vi.advanceTimersByTimeAsync(4000);
        expect(fake.callsOf("get_mcp_server_status")).toHaveLength(3);
        await fireEvent.click(screen.getByTitle("Open MCP settings"));
        expect(openMcpSettings).toHaveBeenCalled();
        expect(screen.queryByText("3 connected")).toBeNull();
        await vi.advanceTimersByTimeAsync(4000);
        expect(fake.callsOf("get_mcp_server_status")).toHaveLength(3);
        mcpStore.isRunning = false;
    });
});

describe("the feedback dialog", () => {
    test("Enter without Meta writes a line break; Meta+Enter (Control+Enter here) sends once a category and text are there", async () => {
        fake.on("plugin:app|name", "Tarnwick");
        fake.on("get_system_info", { arch: "x86_64", os: "linux", build_number: "1", build_commit: "c0ffee" });
        fake.on("plugin:opener|open_url", null);
        const onClose = vi.fn();
        render(FeedbackModal, { isOpen: true, onClose });
        const open = screen.getByText("Open Email").closest("button") as HTMLButtonElement;
        const text = screen.getByPlaceholderText("Describe your feedback in detail...");
        await fireEvent.keyDown(text, { key: "Enter", metaKey: true });
        expect(fake.callsOf("plugin:opener|open_url")).toEqual([]);
        await fireEvent.click(screen.getByText("Bug Report"));
        await fireEvent.input(text, { target: { value: "   " } });
        expect(open.disabled).toBe(true);
        await fireEvent.input(text, { target: { value: "It froze" } });
        expect(open.disabled).toBe(false);
        await fireEvent.keyDown(text, { key: "Enter" });
        expect(fake.callsOf("plugin:opener|open_url")).toEqual([]);
        await fireEvent.keyDown(text, { key: "Enter", ctrlKey: true });
        await waitFor(() => expect(onClose).toHaveBeenCalled());
        expect(decodeURIComponent(String(fake.callsOf("plugin:opener|open_url")[0].args.url))).toContain(
            "[Tarnwick Feedback] Bug Report",
        );
    });

    test("a mail program that cannot be opened leaves the dialog open with its text", async () => {
        fake.on("plugin:app|name", "Tarnwick");
        fake.on("get_system_info", { arch: "x86_64", os: "linux", build_number: "1", build_commit: "c0ffee" });
        fake.fail("plugin:opener|open_url", "no mail program");
        const onClose = vi.fn();
        render(FeedbackModal, { isOpen: true, onClose, initialCategory: "question", initialMessage: "Why?" });
        await fireEvent.click(screen.getByText("Open Email"));
        await waitFor(() => expect(fake.logLines().some((l) => l.includes("no mail program"))).toBe(true));
        expect(onClose).not.toHaveBeenCalled();
        expect((screen.getByPlaceholderText("Describe your feedback in detail...") as HTMLTextAreaElement).value).toBe(
            "Why?",
        );
        expect((screen.getByText("Open Email").closest("button") as HTMLButtonElement).disabled).toBe(false);
    });
});
