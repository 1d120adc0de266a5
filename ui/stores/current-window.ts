// The window this page runs in.

import { errorText, plugin } from "./backend";
import { log } from "./logger";

export function closeCurrentWindow(): void {
    plugin("window", "close").catch((error) => log.error(`[Window] Failed to close the window: ${errorText(error)}`));
}
