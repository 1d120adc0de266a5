// Addresses outside the program open in the desktop's own browser or mail
// program: the window itself never navigates away from the program's pages.

import { errorText, plugin } from "./backend";
import { log } from "./logger";

export async function openExternal(url: string): Promise<void> {
    try {
        await plugin("opener", "open_url", { url });
    } catch (error) {
        log.error(`Failed to open ${url}: ${errorText(error)}`);
    }
}
