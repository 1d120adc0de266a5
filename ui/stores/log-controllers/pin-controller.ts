// Pins. As with markers, the backend's next window carries the change.

import { errorText, invoke } from "../backend";
import { log } from "../logger";
import type { ActiveState } from "./active-state";

export class PinController {
    constructor(private readonly active: ActiveState) {}

    private state() {
        const state = this.active();
        if (!state) log.error("[PinController] No active state!");
        return state;
    }

    togglePinLog(logId: string): Promise<void> {
        if (!logId) return Promise.resolve();
        const state = this.state();
        if (!state) return Promise.resolve();
        return invoke("toggle_tab_pin", { tabId: state.tabId, logId }).then(
            () => {},
            (error) => log.error(`[PinController] Failed to toggle pin: ${errorText(error)}`),
        );
    }

    clearAllPins(): Promise<void> {
        const state = this.state();
        if (!state) return Promise.resolve();
        return invoke("clear_tab_pins", { tabId: state.tabId }).then(
            () => {},
            (error) => log.error(`[PinController] Failed to clear all pins: ${errorText(error)}`),
        );
    }

    scrollToPinnedLog(logId: string, scrollToIndex: (index: number) => void): void {
        const state = this.state();
        if (!state || state.pinnedLogs.size === 0) return;
        const index = state.logs.findIndex((i) => i.id === logId);
        if (index < 0) return;
        // The jump is the user's: the view stops following before it scrolls.
        state.autoScroll = false;
        if (state.scrollTimeout !== null) clearTimeout(state.scrollTimeout);
        state.scrollTimeout = null;
        scrollToIndex(index);
    }
}
