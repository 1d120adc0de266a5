// Field statistics of the tabs for the sidebar and the query completion.

import { errorText, invoke, listen } from "../backend";
import { log } from "../logger";
import type { TabStateManager } from "../tab-log-state.svelte";
import type { FieldValueCount } from "../types";
import type { ActiveState } from "./active-state";

export class AggregationController {
    constructor(
        private readonly active: ActiveState,
        private readonly manager: Pick<TabStateManager, "states">,
    ) {}

    /** Fetches the active tab's fields, then follows "fields-aggregated"; resolves with the disposer. */
    async init(): Promise<() => void> {
        const state = this.active();
        if (state) {
            invoke<Record<string, FieldValueCount[]>>("aggregate_fields", {
                tabId: state.tabId,
                messageField: "message",
                query: null,
            }).then(
                (fields) => state.updateFieldAggregation(fields ?? {}),
                (error) => log.error(`[Aggregation] Failed to fetch initial aggregation: ${errorText(error)}`),
            );
        }
        return listen("fields-aggregated", ({ payload }) => {
            if (!payload) return;
            const target = payload.tabId === null ? this.active() : (this.manager.states.get(payload.tabId) ?? null);
            target?.updateFieldAggregation(payload.fields ?? {});
        });
    }

    setAggregationInterval(seconds: number): Promise<void> {
        return invoke("set_aggregation_interval", { seconds }).then(
            () => {},
            (error) => log.error(`[Aggregation] Failed to set aggregation interval: ${errorText(error)}`),
        );
    }
}
