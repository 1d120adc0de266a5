// New releases: checked when the application starts, downloaded in the
// background, installed on the user's word, then the program restarts.
// Checking, downloading, verifying and installing are the updater service's.

import { errorText, listen, plugin } from "./backend";
import { log } from "./logger";
import type { UpdaterDownloadEvent } from "./types";

export interface AvailableUpdate {
    version: string;
    body: string;
    date: string | null;
}

/** What the updater service answers for a newer release. */
interface UpdateHandle {
    rid: number;
    currentVersion?: string;
    version: string;
    date?: string | null;
    body?: string | null;
}

export class UpdateStore {
    currentVersion = $state("");
    /** Whether this build names an update source; null until the updater has said. */
    configured = $state<boolean | null>(null);
    /** The last check reached the source and found nothing newer. */
    upToDate = $state(false);
    available = $state.raw<AvailableUpdate | null>(null);
    checking = $state(false);
    downloading = $state(false);
    progress = $state.raw({ downloaded: 0, total: 0 });
    downloaded = $state(false);
    installing = $state(false);
    error = $state<string | null>(null);

    hasUpdate = $derived(this.available !== null);
    readyToInstall = $derived(this.downloaded && !this.installing);
    progressPercent = $derived(
        this.progress.total === 0 ? 0 : Math.round((this.progress.downloaded / this.progress.total) * 100),
    );

    private handle: UpdateHandle | null = null;

    async initialize(): Promise<void> {
        try {
            this.currentVersion = await plugin<string>("app", "version");
            log.debug(`App version: ${this.currentVersion}`);
        } catch (error) {
            log.error(`Failed to get app version: ${errorText(error)}`);
        }
        await this.learnConfigured();
    }

    /** Asks the updater once whether there is a source to check; an unanswered question leaves the check offered. */
    private async learnConfigured(): Promise<void> {
        if (this.configured !== null) return;
        try {
            this.configured = (await plugin<boolean>("updater", "configured")) === true;
        } catch (error) {
            log.error(`Failed to ask whether updates are configured: ${errorText(error)}`);
        }
    }

    /** The release found, or null; a check or download already under way answers null at once. */
    async checkForUpdates(): Promise<AvailableUpdate | null> {
        if (this.checking || this.downloading) return null;
        this.checking = true;
        this.error = null;
        try {
            await this.learnConfigured();
            // Without a source a check would ask no one, and its "nothing found" would mean nothing.
            if (this.configured === false) {
                log.debug("Updates are not configured for this build");
                return null;
            }
            log.debug("Checking for updates...");
            this.upToDate = false;
            const found = await plugin<UpdateHandle | null>("updater", "check");
            if (!found) {
                log.debug("No updates available");
                this.upToDate = true;
                return null;
            }
            log.info(`Update available: ${found.version}`);
            this.handle = found;
            this.downloaded = false;
            this.available = { version: found.version, body: found.body ?? "", date: found.date ?? null };
            return this.available;
        } catch (error) {
            this.error = errorText(error);
            log.error(`Failed to check for updates: ${this.error}`);
            return null;
        } finally {
            this.checking = false;
        }
    }

    async downloadUpdate(): Promise<boolean> {
        const handle = this.handle;
        if (!handle || this.downloading || this.downloaded) return false;
        this.downloading = true;
        this.error = null;
        this.progress = { downloaded: 0, total: 0 };
        let stop: (() => void) | null = null;
        try {
            log.info(`Downloading update ${handle.version}...`);
            stop = await listen("updater-download-progress", ({ payload }) => this.onProgress(payload));
            await plugin("updater", "download", { rid: handle.rid });
            this.downloaded = true;
            log.info("Update downloaded successfully");
            return true;
        } catch (error) {
            this.error = errorText(error);
            log.error(`Failed to download update: ${this.error}`);
            return false;
        } finally {
            stop?.();
            this.downloading = false;
        }
    }

    onProgress(event: UpdaterDownloadEvent): void {
        if (event.event === "Started") {
            const total = event.data?.contentLength ?? 0;
            this.progress = { downloaded: 0, total };
            log.debug(`Download started: ${total} bytes`);
        } else if (event.event === "Progress") {
            this.progress = { ...this.progress, downloaded: this.progress.downloaded + event.data.chunkLength };
        } else if (event.event === "Finished") {
            log.debug("Download finished");
        }
    }

    async installUpdate(): Promise<void> {
        const handle = this.handle;
        if (!handle || !this.downloaded || this.installing) return;
        this.installing = true;
        this.error = null;
        try {
            log.info("Installing update...");
            await plugin("updater", "install", { rid: handle.rid });
            log.info("Update installed, relaunching...");
            await plugin("process", "restart");
        } catch (error) {
            this.error = errorText(error);
            log.error(`Failed to install update: ${this.error}`);
            this.installing = false;
        }
    }

    async checkAndDownload(): Promise<void> {
        if (await this.checkForUpdates()) await this.downloadUpdate();
    }

    clearError(): void {
        this.error = null;
    }

    reset(): void {
        this.handle = null;
        this.currentVersion = "";
        this.configured = null;
        this.upToDate = false;
        this.available = null;
        this.checking = false;
        this.downloading = false;
        this.progress = { downloaded: 0, total: 0 };
        this.downloaded = false;
        this.installing = false;
        this.error = null;
    }
}

/** Sizes of the download: binary units, at most one decimal, "0 B" for nothing. */
export function formatDownloadSize(bytes: number): string {
    if (!(bytes > 0)) return "0 B";
    const units = ["B", "KB", "MB", "GB"];
    let value = bytes;
    let unit = 0;
    while (value >= 1024 && unit < units.length - 1) {
        value /= 1024;
        unit++;
    }
    const text = (Math.round(value * 10) / 10).toFixed(1).replace(/\.0$/, "");
    return `${text} ${units[unit]}`;
}

export const updateStore = new UpdateStore();

/** At the main window's start: the version, then a check that downloads what it finds; nothing waits for it. */
export function startUpdateCheck(store: UpdateStore = updateStore): void {
    void store.initialize().then(() => store.checkAndDownload());
}
