// Opening the front end's child windows through the backend.

import { invoke } from "./backend";

export interface ChildWindow {
    label: string;
    url: string;
    title: string;
    width?: number;
    height?: number;
}

/** Focuses the open window of that label, or opens one at that route; the backend's error reaches the caller. */
export function openChildWindow({ label, url, title, width = 1200, height = 800 }: ChildWindow): Promise<void> {
    return invoke<void>("open_child_window", { label, url, title, width, height });
}

export function openPipelineConfig(id?: string, tabId?: string): Promise<void> {
    const parts: string[] = [];
    if (id) parts.push(`id=${encodeURIComponent(id)}`);
    if (tabId) parts.push(`tabId=${encodeURIComponent(tabId)}`);
    const text = parts.join("&");
    return openChildWindow({
        label: "pipeline-config",
        url: text ? `/pipeline-config?${text}` : "/pipeline-config",
        title: "Pipeline Configuration",
        width: 1400,
        height: 900,
    });
}
