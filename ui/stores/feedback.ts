// Feedback goes out as a mail the user's own mail program composes: the
// front end only builds the link, with the program's name, version, build and
// platform under the message.

import { invoke, plugin } from "./backend";
import { log } from "./logger";

/** Where feedback mails go. */
export const FEEDBACK_ADDRESS = "feedback@quillmere.co";

export type FeedbackCategoryId = "bug" | "feature" | "improvement" | "question" | "other";

export const FEEDBACK_CATEGORIES: ReadonlyArray<{ id: FeedbackCategoryId; label: string; icon: string }> = [
    { id: "bug", label: "Bug Report", icon: "bug" },
    { id: "feature", label: "Feature Request", icon: "lightbulb" },
    { id: "improvement", label: "Improvement", icon: "arrow.up.circle" },
    { id: "question", label: "Question", icon: "questionmark.circle" },
    { id: "other", label: "Other", icon: "ellipsis" },
];

export interface SystemInfo {
    arch: string;
    os: string;
    build_number: string;
    build_commit: string;
}

export interface AppFacts {
    name: string;
    version: string;
    system: SystemInfo;
}

export function canSendFeedback(category: string | null, message: string, sending: boolean): boolean {
    return category !== null && message.trim() !== "" && !sending;
}

export function platformText(system: Pick<SystemInfo, "os" | "arch">): string {
    const os = system.os === "macos" ? "macOS" : system.os.charAt(0).toUpperCase() + system.os.slice(1);
    const arch = system.arch === "aarch64" ? "ARM64" : system.arch;
    return `${os} (${arch})`;
}

export function categoryLabel(category: string): string {
    return FEEDBACK_CATEGORIES.find((c) => c.id === category)?.label ?? category;
}

/** The mail's subject and body, and the link that hands both to the mail program. */
export function feedbackMail(category: string, message: string, facts: AppFacts, address = FEEDBACK_ADDRESS) {
    const subject = `[Tarnwick Feedback] ${categoryLabel(category)}`;
    const body = [
        message.trim(),
        "",
        "---",
        `App: ${facts.name}`,
        `Version: ${facts.version}`,
        `Build: ${facts.system.build_number} (${facts.system.build_commit})`,
        `Platform: ${platformText(facts.system)}`,
    ].join("\n");
    const link = `mailto:${address}?subject=${encodeURIComponent(subject)}&body=${encodeURIComponent(body)}`;
    return { subject, body, link };
}

export async function appFacts(): Promise<AppFacts> {
    const [name, version, system] = await Promise.all([
        plugin<string>("app", "name"),
        plugin<string>("app", "version"),
        invoke<SystemInfo>("get_system_info"),
    ]);
    return { name, version, system };
}

/** Opens the mail program with the feedback; a failure reaches the caller. */
export async function sendFeedback(category: string, message: string): Promise<void> {
    const { link } = feedbackMail(category, message, await appFacts());
    await plugin("opener", "open_url", { url: link });
    log.info(`[Feedback] Opened email client for: ${categoryLabel(category)}`);
}
