// What the auto-detection indicator shows for a tab's detection status: only
// collecting, analyzing and a failure are worth a place in the window.

import type { DetectionStatus } from "./auto-detect.svelte";

export interface DetectionIndicator {
    kind: "Collecting" | "Analyzing" | "Failed";
    /** The status colour's name: "info", "warning" or "error". */
    colour: "info" | "warning" | "error";
    icon: string;
    label: string;
    title: string;
    /** Collecting and analyzing pulse. */
    busy: boolean;
    /** The failure's text, shown in the popup. */
    error?: string;
}

export function detectionIndicator(status: DetectionStatus): DetectionIndicator | null {
    switch (status.type) {
        case "Collecting":
            return {
                kind: "Collecting",
                colour: "info",
                icon: "magnifyingglass",
                label: `Collecting (${status.sampleCount})`,
                title: `Collecting log samples (${status.sampleCount} unique samples)`,
                busy: true,
            };
        case "Analyzing":
            return {
                kind: "Analyzing",
                colour: "warning",
                icon: "sparkles",
                label: "Analyzing...",
                title: "Analyzing log format...",
                busy: true,
            };
        case "Failed":
            return {
                kind: "Failed",
                colour: "error",
                icon: "exclamationmark.triangle",
                label: "Detection failed",
                title: "Click for details",
                busy: false,
                error: status.error,
            };
        default:
            return null;
    }
}
