// What the end-to-end tests drive the window with: the same calls the page
// makes, and a mark once the page is up. The page's script context can reach
// the bridge anyway, so this adds no capability.

import { emit, invoke, listen } from "./backend";

export function exposeAutomationHooks(): void {
    (globalThis as unknown as { tarnwick: unknown }).tarnwick = { invoke, listen, emit };
    document.documentElement.dataset.ready = "true";
}
