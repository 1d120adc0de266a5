// Texts about tabs that several views share.

import { formatCount } from "./number-format";

/** The close confirmation's message for a tab holding `count` logs. */
export function closeTabMessage(count: number): string {
    if (count === 0) return "Close this tab?";
    return `Close this tab? It contains ${formatCount(count)} log ${count === 1 ? "entry" : "entries"} that will be lost.`;
}

/** How long ago a tab was closed: "just now", "{m}m ago", "{h}h ago", else its date. */
export function closedAgo(deletedAt: string, now: number = Date.now()): string {
    const then = Date.parse(deletedAt);
    const ms = now - then;
    const minutes = Math.floor(ms / 60000);
    const hours = Math.floor(ms / 3600000);
    if (minutes < 1) return "just now";
    if (minutes < 60) return `${minutes}m ago`;
    if (hours < 24) return `${hours}h ago`;
    return new Date(then).toLocaleDateString();
}
