// Writing text to the clipboard: the page's clipboard where it is allowed,
// else the desktop's clipboard service.

import { plugin } from "./backend";

export async function copyText(text: string): Promise<boolean> {
    try {
        await navigator.clipboard.writeText(text);
        return true;
    } catch {
        try {
            await plugin("clipboard-manager", "write_text", { text });
            return true;
        } catch {
            return false;
        }
    }
}
