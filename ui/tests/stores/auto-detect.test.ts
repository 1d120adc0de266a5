import { describe, expect, test } from "vitest";
import { settle, freshWindowEachTest } from "../fake-backend";
import { CUSTOM_MODEL, CUSTOM_MODEL_CALL, storeCustomProvider } from "../custom-model";

const fake = freshWindowEachTest({ clearStorage: true });

async function stores() {
    const { autoDetect } = await import("$stores/auto-detect.svelte");
    const { llmSettings } = await import("$stores/llm-settings.svelte");
    const backend = await import("$stores/backend");
    return { autoDetect, llmSettings, backend };
}

describe("the auto-detection store follows the backend's events", () => {
    test.each([
        ["idle", { type: "idle" }, { type: "Idle" }],
        [
            "collecting",
            { type: "collecting", sampleCount: 7, startedAt: "2026-01-01T00:00:00Z" },
            { type: "Collecting", sampleCount: 7, startedAt: "2026-01-01T00:00:00Z" },
        ],
        ["collecting without a count", { type: "collecting" }, { type: "Collecting", sampleCount: 0, startedAt: "" }],
        ["analyzing", { type: "analyzing" }, { type: "Analyzing" }],
        [
            "completed",
            { type: "completed", processorName: "Nginx", createdAt: "2026-01-01T00:00:00Z" },
            { type: "Completed", processorName: "Nginx", createdAt: "2026-01-01T00:00:00Z" },
        ],
        [
            "completed without fields",
            { type: "completed" },
            { type: "Completed", processorName: "Unknown", createdAt: "" },
        ],
        [
            "failed",
            { type: "failed", error: "No match", canRetry: true },
            { type: "Failed", error: "No match", canRetry: true },
        ],
        ["failed without fields", { type: "failed" }, { type: "Failed", error: "Unknown error", canRetry: false }],
        ["disabled", { type: "disabled" }, { type: "Disabled" }],
        ["an unknown type", { type: "sleeping" }, { type: "Idle" }],
        ["not an object", "collecting", { type: "Idle" }],
        ["null", null, { type: "Idle" }],
    ])("auto-detect-status-changed with %s", async (_, status, expected) => {
        const { autoDetect, backend } = await stores();
        const stop = await backend.listen("auto-detect-status-changed", ({ payload }) =>
            autoDetect.handleStatusChanged(payload),
        );
        fake.emitEvent("auto-detect-status-changed", { tabId: "t1", status: { type: "analyzing" } });
        await settle();
        fake.emitEvent("auto-detect-status-changed", { tabId: "t1", status });
        await settle();
        expect(autoDetect.getStatus("t1")).toEqual(expected);
        expect(autoDetect.getStatus("other")).toEqual({ type: "Idle" });
        stop();
    });

    test("an unknown status type is logged at debug level", async () => {
        const { autoDetect } = await stores();
        autoDetect.handleStatusChanged({ tabId: "t1", status: { type: "sleeping" } });
        expect(fake.logLines()).toContain('[AutoDetect] Unknown status type: {"type":"sleeping"}');
    });

    test.each([
        ["Collecting", { type: "collecting", sampleCount: 1 }, true],
        ["Analyzing", { type: "analyzing" }, true],
        ["Completed", { type: "completed" }, false],
        ["Failed", { type: "failed" }, false],
    ])("a tab that is %s counts as detecting: %s", async (_, status, detecting) => {
        const { autoDetect } = await stores();
        autoDetect.handleStatusChanged({ tabId: "t", status });
        expect(autoDetect.isDetecting("t")).toBe(detecting);
    });

    test("each status change replaces the map, so views redraw", async () => {
        const { autoDetect } = await stores();
        const before = autoDetect.statuses;
        autoDetect.handleStatusChanged({ tabId: "t", status: { type: "idle" } });
        expect(autoDetect.statuses).not.toBe(before);
    });

    test("auto-detect-completed gives the result as it came and stores nothing", async () => {
        const { autoDetect } = await stores();
        const sent = {
            success: true,
            processorId: "p",
            pipelineId: "q",
            processorName: "Nginx",
            matchSource: "existing",
            matchRate: 90,
        } as const;
        expect(autoDetect.handleCompleted({ tabId: "t1", result: { ...sent } })).toEqual(sent);
        expect(autoDetect.handleCompleted({ tabId: "t1", result: { success: false, error: "x" } })).toEqual({
            success: false,
            error: "x",
        });
        expect(autoDetect.statuses.size).toBe(0);
    });
});

describe("starting a detection", () => {
    test("a second trigger while the first runs fails at once; the first goes on", async () => {
        const { autoDetect } = await stores();
        let answer: (v: unknown) => void = () => {};
        fake.on("trigger_auto_detect", () => new Promise((r) => (answer = r)));
        const first = autoDetect.trigger("t1");
        await settle();
        expect(autoDetect.isTriggering("t1")).toBe(true);
        await expect(autoDetect.trigger("t1")).rejects.toThrow("Detection already in progress");
        answer({ success: true, processorName: "X" });
        expect(await first).toEqual({ success: true, processorName: "X" });
        expect(autoDetect.isTriggering("t1")).toBe(false);
        expect(fake.callsOf("trigger_auto_detect")).toHaveLength(1);
    });

    test("the custom provider with an address and model but no key sends apiKey null", async () => {
        // No request format stored: the default one is sent.
        storeCustomProvider({ baseUrl: CUSTOM_MODEL.baseUrl, model: CUSTOM_MODEL.model });
        const { autoDetect, llmSettings } = await stores();
        llmSettings.loadFromPersistence();
        fake.on("trigger_auto_detect", { success: false, error: "none" });
        await autoDetect.trigger("t1", "grok");
        expect(fake.callsOf("trigger_auto_detect")[0].args).toEqual({
            tabId: "t1",
            parserType: "grok",
            llmConfig: CUSTOM_MODEL_CALL,
        });
    });

    test("with a stored key the configuration carries it, and no log line does", async () => {
        fake.keyring.set("llm-api-key-openai", "sk-sentinel-123");
        localStorage.setItem("llm-settings", JSON.stringify({ provider: "openai" }));
        const { autoDetect, llmSettings } = await stores();
        llmSettings.loadFromPersistence();
        fake.on("trigger_auto_detect", { success: true });
        await autoDetect.trigger("t1");
        expect(fake.callsOf("trigger_auto_detect")[0].args.llmConfig).toEqual({
            provider: "openai",
            apiKey: "sk-sentinel-123",
            customBaseUrl: null,
            customModel: null,
            customApiFormat: null,
        });
        expect(fake.logLines().join("\n")).not.toContain("sk-sentinel-123");
    });

    test("an unconfigured provider, or a detection the program starts itself, sends no configuration", async () => {
        fake.keyring.set("llm-api-key-anthropic", "key");
        const { autoDetect } = await stores();
        fake.on("trigger_auto_detect", { success: true });
        await autoDetect.trigger("t1", null, { useLlm: false });
        fake.keyring.clear();
        await autoDetect.trigger("t2");
        expect(fake.callsOf("trigger_auto_detect").map((c) => c.args.llmConfig)).toEqual([null, null]);
    });

    test("a failing call is logged with its tab and passed on; the tab leaves the triggering set", async () => {
        const { autoDetect } = await stores();
        fake.fail("trigger_auto_detect", "No unparsed log samples available");
        await expect(autoDetect.trigger("t1")).rejects.toBe("No unparsed log samples available");
        expect(autoDetect.isTriggering("t1")).toBe(false);
        expect(fake.logLines()).toContain(
            "[AutoDetect] Detection failed for tab t1: No unparsed log samples available",
        );
    });

    test("unparsed logs and the enabled switch are asked for with the tab's id", async () => {
        const { autoDetect } = await stores();
        fake.on("get_unparsed_logs", ["a".repeat(120), "b"]);
        fake.on("set_auto_detect_enabled", null);
        expect(await autoDetect.getUnparsedLogs("t1")).toHaveLength(2);
        await autoDetect.setEnabled("t1", false);
        expect(fake.callsOf("get_unparsed_logs")[0].args).toEqual({ tabId: "t1", limit: 20 });
        expect(fake.callsOf("set_auto_detect_enabled")[0].args).toEqual({ tabId: "t1", enabled: false });
        expect(fake.logLines()).toContain(`[AutoDetect] First sample: ${"a".repeat(100)}...`);
        fake.fail("get_unparsed_logs", "Tab t9 not found");
        await expect(autoDetect.getUnparsedLogs("t9", 5)).rejects.toBe("Tab t9 not found");
    });
});

describe("one detection per cycle", () => {
    // Each step: an event of the backend, or the user asking; then how many
    // detections have been asked of the backend in all.
    type Step = ["ready"] | ["status", string] | ["ask"];
    test.each<[string, Step[], number]>([
        ["the reports for samples 10 to 20 start one detection", Array.from({ length: 11 }, (): Step => ["ready"]), 1],
        [
            "reports while the detection runs and after it ended start nothing",
            [["ready"], ["status", "analyzing"], ["ready"], ["status", "completed"], ["ready"]],
            1,
        ],
        [
            "a failed detection is not run again on the next report",
            [["ready"], ["status", "failed"], ["ready"], ["ready"]],
            1,
        ],
        [
            "a reset to idle (new pipeline, cancel, cleared history) starts a new cycle",
            [["ready"], ["status", "failed"], ["status", "idle"], ["status", "collecting"], ["ready"], ["ready"]],
            2,
        ],
        [
            "switching detection off and on again starts a new cycle",
            [["ready"], ["status", "disabled"], ["status", "idle"], ["ready"]],
            2,
        ],
        ["a detection the user asks for counts as the cycle's", [["ask"], ["ready"], ["ready"]], 1],
        [
            "the user may ask again (a retry) after the cycle's detection",
            [["ready"], ["status", "failed"], ["ask"], ["ready"]],
            2,
        ],
    ])("%s", async (_, steps, detections) => {
        const { autoDetect } = await stores();
        fake.on("trigger_auto_detect", { success: true, processorName: "JSON" });
        for (const step of steps) {
            if (step[0] === "ready") void autoDetect.triggerOnReady("t1")?.catch(() => {});
            else if (step[0] === "ask") await autoDetect.trigger("t1").catch(() => {});
            else autoDetect.handleStatusChanged({ tabId: "t1", status: { type: step[1] } });
            await settle();
        }
        expect(fake.callsOf("trigger_auto_detect")).toHaveLength(detections);
    });

    test("the automatic trigger sends no LLM configuration, and each tab has its own cycle", async () => {
        localStorage.setItem("llm-settings", JSON.stringify({ provider: "openai" }));
        fake.keyring.set("llm-api-key-openai", "sk-x");
        const { autoDetect, llmSettings } = await stores();
        llmSettings.loadFromPersistence();
        fake.on("trigger_auto_detect", { success: true });
        await autoDetect.triggerOnReady("t1");
        await autoDetect.triggerOnReady("t2");
        expect(autoDetect.triggerOnReady("t1")).toBeNull();
        expect(fake.callsOf("trigger_auto_detect").map((c) => [c.args.tabId, c.args.llmConfig])).toEqual([
            ["t1", null],
            ["t2", null],
        ]);
    });

    test("a closed tab is forgotten, the others kept", async () => {
        const { autoDetect } = await stores();
        fake.on("trigger_auto_detect", { success: true });
        for (const tabId of ["t1", "t2"]) {
            autoDetect.handleStatusChanged({ tabId, status: { type: "collecting", sampleCount: 10 } });
            await autoDetect.triggerOnReady(tabId);
        }
        autoDetect.keepOnly(new Set(["t2"]));
        expect([...autoDetect.statuses.keys()]).toEqual(["t2"]);
        expect(autoDetect.triggerOnReady("t1")).not.toBeNull();
        expect(autoDetect.triggerOnReady("t2")).toBeNull();
    });
});

describe("the on-device assistant", () => {
    test("availability is asked once per window and stays false here", async () => {
        fake.on("check_apple_intelligence_available", {
            available: false,
            reason: "Apple Intelligence is currently disabled",
        });
        const { appleIntelligence } = await import("$stores/apple-intelligence.svelte");
        expect(await appleIntelligence.checkAvailability()).toBe(false);
        expect(await appleIntelligence.checkAvailability()).toBe(false);
        expect(fake.callsOf("check_apple_intelligence_available")).toHaveLength(1);
        expect(appleIntelligence.reason).toBe("Apple Intelligence is currently disabled");
        expect(appleIntelligence.shouldUse).toBe(false);
        await expect(appleIntelligence.inferGrokPattern(["x"])).rejects.toThrow("Apple Intelligence is not available");
    });

    test("a failed check counts as not available", async () => {
        fake.fail("check_apple_intelligence_available", "gone");
        const { appleIntelligence } = await import("$stores/apple-intelligence.svelte");
        expect(await appleIntelligence.checkAvailability()).toBe(false);
        expect(appleIntelligence.reason).toBe("Failed to check availability");
        expect(appleIntelligence.checked).toBe(true);
    });
});
