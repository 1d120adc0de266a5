import { describe, expect, test } from "vitest";
import { settle, freshWindowEachTest } from "../../fake-backend";
import { CUSTOM_MODEL_CALL, storeCustomProvider } from "../../custom-model";

const fake = freshWindowEachTest({ clearStorage: true });

async function detector() {
    const { userFormatDetector } = await import("$stores/main-page/parser-info.svelte");
    const { autoDetect } = await import("$stores/auto-detect.svelte");
    return { detector: userFormatDetector(autoDetect), autoDetect };
}

describe("the parser detail dialog's detection", () => {
    test("is the page's detector, and with a configured provider it sends the model's settings", async () => {
        storeCustomProvider();
        const { llmSettings } = await import("$stores/llm-settings.svelte");
        llmSettings.loadFromPersistence();
        fake.on("trigger_auto_detect", { success: true, processorName: "Worker jobs", matchSource: "ai_generated" });
        const { ParserInfoDialog } = await import("$stores/main-page/parser-info.svelte");
        const dialog = new ParserInfoDialog(() => null);
        expect(dialog.detector.llmConfigured()).toBe(true);
        const result = await dialog.detector.start("t1");
        expect(result).toEqual({ success: true, processorName: "Worker jobs", matchSource: "ai_generated" });
        expect(fake.callsOf("trigger_auto_detect").map((c) => c.args)).toEqual([
            { tabId: "t1", parserType: null, llmConfig: CUSTOM_MODEL_CALL },
        ]);
    });

    test("without a configured provider it tries the stored definitions only and says so", async () => {
        fake.on("trigger_auto_detect", { success: false, error: "No existing pipeline/processor matched." });
        const { detector: d } = await detector();
        await d.refresh?.();
        expect(d.llmConfigured()).toBe(false);
        await d.start("t1");
        expect(fake.callsOf("trigger_auto_detect")[0].args.llmConfig).toBeNull();
    });

    test("a key kept in the key ring counts once the dialog has refreshed", async () => {
        fake.keyring.set("llm-api-key-anthropic", "sk-test");
        const { detector: d } = await detector();
        expect(d.llmConfigured()).toBe(false);
        await d.refresh?.();
        expect(d.llmConfigured()).toBe(true);
    });

    test("runs while the store triggers for the tab or reports it analysing, not while it only collects samples", async () => {
        const { detector: d, autoDetect } = await detector();
        expect(d.isRunning("t1")).toBe(false);
        autoDetect.handleStatusChanged({ tabId: "t1", status: { type: "collecting", sampleCount: 3 } });
        expect(d.isRunning("t1")).toBe(false);
        autoDetect.handleStatusChanged({ tabId: "t1", status: { type: "analyzing" } });
        expect([d.isRunning("t1"), d.isRunning("t2")]).toEqual([true, false]);
        autoDetect.handleStatusChanged({ tabId: "t1", status: { type: "idle" } });
        let answer: (v: unknown) => void = () => {};
        fake.on("trigger_auto_detect", () => new Promise((r) => (answer = r)));
        const run = d.start("t1");
        await settle();
        expect(d.isRunning("t1")).toBe(true);
        answer({ success: true });
        await run;
        expect(d.isRunning("t1")).toBe(false);
    });
});
