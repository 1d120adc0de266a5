// The controllers of the main page act on whatever tab is active when they run.

import type { TabState } from "../tab-log-state.svelte";

export type ActiveState = () => TabState | null;
