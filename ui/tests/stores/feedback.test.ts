import { beforeEach, describe, expect, test } from "vitest";
import { freshWindow, type FakeBackend } from "../fake-backend";

let fake: FakeBackend;
beforeEach(async () => {
    fake = await freshWindow();
    fake.on("plugin:app|name", "Tarnwick");
    fake.on("plugin:app|version", "1.0.3");
    fake.on("get_system_info", { arch: "x86_64", os: "linux", build_number: "42", build_commit: "abc1234" });
});

const FACTS = {
    name: "Tarnwick",
    version: "1.0.3",
    system: { arch: "x86_64", os: "linux", build_number: "42", build_commit: "abc1234" },
};

describe("feedback", () => {
    test("the mail carries the trimmed message and the program's facts", async () => {
        const { feedbackMail } = await import("$stores/feedback");
        const mail = feedbackMail("bug", "  It crashed & burned?\n", FACTS, "team@example.org");
        expect(mail.subject).toBe("[Tarnwick Feedback] Bug Report");
        expect(mail.body).toBe(
            "It crashed & burned?\n\n---\nApp: Tarnwick\nVersion: 1.0.3\nBuild: 42 (abc1234)\nPlatform: Linux (x86_64)",
        );
        expect(mail.link).toBe(
            `mailto:team@example.org?subject=${encodeURIComponent(mail.subject)}&body=${encodeURIComponent(mail.body)}`,
        );
        expect(mail.link).not.toMatch(/[ &?]burned/);
    });

    test.each([
        [{ os: "macos", arch: "aarch64" }, "macOS (ARM64)"],
        [{ os: "linux", arch: "aarch64" }, "Linux (ARM64)"],
        [{ os: "windows", arch: "x86_64" }, "Windows (x86_64)"],
    ])("platform %j reads %j", async (system, text) => {
        const { platformText } = await import("$stores/feedback");
        expect(platformText(system)).toBe(text);
    });

    test.each([
        ["no category", null, "text", false, false],
        ["a message of blanks", "bug", "  \n ", false, false],
        ["while sending", "bug", "text", true, false],
        ["a category and a message", "question", "text", false, true],
    ])("sending with %s: %s", async (_, category, message, sending, possible) => {
        const { canSendFeedback } = await import("$stores/feedback");
        expect(canSendFeedback(category, message, sending)).toBe(possible);
    });

    test("sending opens the mail link with the opener and logs the category", async () => {
        fake.on("plugin:opener|open_url", null);
        const { sendFeedback } = await import("$stores/feedback");
        await sendFeedback("feature", "More colours");
        const url = String(fake.callsOf("plugin:opener|open_url")[0].args.url);
        expect(url.startsWith("mailto:")).toBe(true);
        expect(decodeURIComponent(url)).toContain("Platform: Linux (x86_64)");
        expect(fake.logLines()).toContain("[Feedback] Opened email client for: Feature Request");
    });
});
