// Markers between entries. Nothing changes here: the backend's next window
// carries the new markers.

import { errorText, invoke } from "../backend";
import { isMarkerRow } from "../tab-log-state.svelte";
import { log } from "../logger";
import type { ActiveState } from "./active-state";

export class MarkerController {
    constructor(
        private readonly active: ActiveState,
        private readonly disableAutoScroll: () => void = () => {
            const state = active();
            if (state) state.autoScroll = false;
        },
    ) {}

    private state() {
        const state = this.active();
        if (!state) log.error("[MarkerController] No active state!");
        return state;
    }

    private add(insertedAfterLogId: string | undefined, failure: string): Promise<void> {
        const state = this.state();
        if (!state) return Promise.resolve();
        const args: Record<string, unknown> = {
            tabId: state.tabId,
            label: `Marker ${state.markers.size + 1}`,
            color: null,
        };
        if (insertedAfterLogId !== undefined) args.insertedAfterLogId = insertedAfterLogId;
        return invoke("add_tab_marker", args).then(
            () => {},
            (error) => log.error(`[MarkerController] ${failure}: ${errorText(error)}`),
        );
    }

    addMarkerBelow(logId: string): Promise<void> {
        return this.add(logId, "Failed to add marker below");
    }

    /** After the nearest earlier entry; before all logs when there is none. */
    addMarkerAbove(logId: string): Promise<void> {
        const state = this.active();
        let anchor: string | undefined;
        if (state) {
            const items = state.logs;
            const index = items.findIndex((i) => i.id === logId);
            for (let i = index - 1; index > 0 && i >= 0; i--) {
                if (!isMarkerRow(items[i])) {
                    anchor = items[i].id;
                    break;
                }
            }
        }
        return this.add(anchor, "Failed to add marker above");
    }

    updateMarkerLabel(markerId: string, label: string): Promise<void> {
        const state = this.state();
        if (!state) return Promise.resolve();
        return invoke("update_tab_marker", { tabId: state.tabId, markerId, label, color: null }).then(
            () => {},
            (error) => log.error(`[MarkerController] Failed to update marker: ${errorText(error)}`),
        );
    }

    removeMarker(markerId: string): Promise<void> {
        const state = this.state();
        if (!state) return Promise.resolve();
        return invoke("remove_tab_marker", { tabId: state.tabId, markerId }).then(
            () => {},
            (error) => log.error(`[MarkerController] Failed to remove marker: ${errorText(error)}`),
        );
    }

    jumpToMarker(markerId: string): void {
        const state = this.state();
        if (!state) return;
        log.info(`[MarkerController] jumpToMarker called: ${markerId}`);
        state.scrollToMarker(markerId);
        this.disableAutoScroll();
    }
}
