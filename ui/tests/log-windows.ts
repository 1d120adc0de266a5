// Windows of stored entries as the backend sends them, for the tests of the stores and views that
// show them: the window holds all the entries given (unless more before are said to exist).

import type { StoredLogEntry, TabWindowUpdated, WindowedLogs } from "$stores/types";

/** A window of `logs`, with more before it when `moreBefore`. */
export function logWindow(logs: StoredLogEntry[], moreBefore = false): WindowedLogs {
    return {
        logs,
        has_more_before: moreBefore,
        has_more_after: false,
        total: logs.length,
        first_id: null,
        last_id: null,
    };
}

/** A "tab-window-updated" payload with the window of `logs`, no pins or markers; `extra` overrides. */
export function windowUpdate(
    tabId: string,
    logs: StoredLogEntry[],
    extra: Partial<TabWindowUpdated> & { moreBefore?: boolean } & Record<string, unknown> = {},
): TabWindowUpdated {
    const { moreBefore = false, ...rest } = extra;
    return {
        tabId,
        window: logWindow(logs, moreBefore),
        pinnedIds: [],
        markers: [],
        unfilteredTotal: logs.length,
        ...rest,
    };
}
