import { beforeEach, describe, expect, test } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";

let fake: FakeBackend;
beforeEach(async () => {
    fake = await freshWindow();
    fake.on("plugin:app|version", "1.0.3");
    fake.on("plugin:updater|configured", true);
});

const RELEASE = {
    rid: 7,
    currentVersion: "1.0.3",
    version: "1.1.0",
    date: "2026-12-01T10:00:00Z",
    body: "Fixes",
    rawJson: {},
};

async function store() {
    const { UpdateStore } = await import("$stores/updates.svelte");
    return new UpdateStore();
}

/** A download that reports the given events, then ends as `end` says. */
function downloadReporting(events: unknown[], end: "ok" | string = "ok") {
    fake.on("plugin:updater|download", () => {
        for (const e of events) fake.emitEvent("updater-download-progress", e);
        return new Promise((resolve, reject) => setTimeout(() => (end === "ok" ? resolve(null) : reject(end)), 0));
    });
}

describe("the update store", () => {
    test("a build without an update source checks nothing and is never up to date", async () => {
        fake.on("plugin:updater|configured", false);
        fake.on("plugin:updater|check", null);
        const s = await store();
        await s.initialize();
        await s.checkAndDownload();
        expect(await s.checkForUpdates()).toBeNull();
        expect(s.currentVersion).toBe("1.0.3");
        expect([s.configured, s.upToDate, s.hasUpdate, s.checking, s.error]).toEqual([
            false,
            false,
            false,
            false,
            null,
        ]);
        expect(fake.callsOf("plugin:updater|check")).toEqual([]);
        expect(fake.callsOf("plugin:updater|configured")).toHaveLength(1);
        expect(fake.logLines()).toEqual(
            expect.arrayContaining(["App version: 1.0.3", "Updates are not configured for this build"]),
        );
    });

    test("up to date only after a check that reached the source", async () => {
        let answer: (v: unknown) => void = () => {};
        fake.on("plugin:updater|check", () => new Promise((r) => (answer = r)));
        const s = await store();
        await s.initialize();
        expect([s.configured, s.upToDate]).toEqual([true, false]);
        const check = s.checkForUpdates();
        await settle();
        expect(s.upToDate).toBe(false);
        answer(null);
        await check;
        expect(s.upToDate).toBe(true);
        expect(fake.logLines()).toEqual(expect.arrayContaining(["Checking for updates...", "No updates available"]));

        // A check that fails says nothing about being up to date.
        fake.fail("plugin:updater|check", "Could not fetch https://updates.example/tarnwick/latest.json: timed out");
        await s.checkForUpdates();
        expect([s.upToDate, s.error]).toEqual([
            false,
            "Could not fetch https://updates.example/tarnwick/latest.json: timed out",
        ]);
    });

    test("an updater that cannot say whether it is configured still offers the check", async () => {
        fake.fail("plugin:updater|configured", "Command configured not found");
        fake.on("plugin:updater|check", null);
        const s = await store();
        await s.initialize();
        expect(s.configured).toBeNull();
        await s.checkForUpdates();
        expect(s.upToDate).toBe(true);
    });

    test("a check while one runs answers none without a second request", async () => {
        let answer: (v: unknown) => void = () => {};
        fake.on("plugin:updater|check", () => new Promise((r) => (answer = r)));
        const s = await store();
        const first = s.checkForUpdates();
        expect(await s.checkForUpdates()).toBeNull();
        await settle();
        answer(RELEASE);
        expect(await first).toEqual({ version: "1.1.0", body: "Fixes", date: "2026-12-01T10:00:00Z" });
        expect(fake.callsOf("plugin:updater|check")).toHaveLength(1);
    });

    test("a release found is downloaded with its progress, then is ready to install", async () => {
        fake.on("plugin:updater|check", RELEASE);
        downloadReporting([
            { event: "Started", data: { contentLength: 2048 } },
            { event: "Progress", data: { chunkLength: 1024 } },
            { event: "Progress", data: { chunkLength: 512 } },
        ]);
        const s = await store();
        const seen: number[] = [];
        const done = s.checkAndDownload();
        await settle();
        seen.push(s.progressPercent);
        await done;
        expect(seen).toEqual([75]);
        expect(fake.callsOf("plugin:updater|download")[0].args).toEqual({ rid: 7 });
        expect([s.downloaded, s.downloading, s.readyToInstall, s.progress]).toEqual([
            true,
            false,
            true,
            { downloaded: 1536, total: 2048 },
        ]);
        // Once downloaded, a second download changes nothing.
        expect(await s.downloadUpdate()).toBe(false);
        expect(fake.callsOf("plugin:updater|download")).toHaveLength(1);
        expect(fake.subscribedTo("updater-download-progress")).toBe(false);
    });

    test("a download without a length keeps the total at 0 and shows 0 %", async () => {
        fake.on("plugin:updater|check", RELEASE);
        downloadReporting([
            { event: "Started", data: { contentLength: null } },
            { event: "Progress", data: { chunkLength: 4096 } },
        ]);
        const s = await store();
        await s.checkAndDownload();
        expect([s.progress, s.progressPercent]).toEqual([{ downloaded: 4096, total: 0 }, 0]);
    });

    test("a refused package sets the error, keeps the store usable and nothing is installed", async () => {
        fake.on("plugin:updater|check", RELEASE);
        downloadReporting([], "The update package was refused: the signature does not match the update package");
        const s = await store();
        await s.checkAndDownload();
        expect([s.downloaded, s.downloading]).toEqual([false, false]);
        expect(s.error).toBe("The update package was refused: the signature does not match the update package");
        await s.installUpdate();
        expect(fake.callsOf("plugin:updater|install")).toEqual([]);
        s.clearError();
        expect(s.error).toBeNull();
        expect(await s.checkForUpdates()).not.toBeNull();
    });

    test("installing installs the downloaded release, then restarts; a failure clears the flag", async () => {
        fake.on("plugin:updater|check", RELEASE);
        downloadReporting([]);
        fake.on("plugin:updater|install", null);
        fake.on("plugin:process|restart", null);
        const s = await store();
        await s.checkAndDownload();
        await s.installUpdate();
        expect(fake.calls.map((c) => c.cmd).filter((c) => /install|restart/.test(c))).toEqual([
            "plugin:updater|install",
            "plugin:process|restart",
        ]);

        // A restarting program keeps its flag; another one whose installation fails clears it.
        expect(s.installing).toBe(true);
        fake.fail(
            "plugin:updater|install",
            "Cannot install the update: /usr/bin/tarnwick belongs to the system's packages",
        );
        const other = await store();
        await other.checkAndDownload();
        await other.installUpdate();
        expect([other.installing, other.error]).toEqual([
            false,
            "Cannot install the update: /usr/bin/tarnwick belongs to the system's packages",
        ]);
    });

    test("a failed check sets the error; reset returns to the start", async () => {
        fake.fail("plugin:updater|check", "Failed to fetch the manifest");
        const s = await store();
        expect(await s.checkForUpdates()).toBeNull();
        expect([s.error, s.checking]).toEqual(["Failed to fetch the manifest", false]);
        s.reset();
        expect([s.error, s.available, s.currentVersion]).toEqual([null, null, ""]);
        expect(await s.downloadUpdate()).toBe(false);
    });

    test.each([
        [0, "0 B"],
        [512, "512 B"],
        [1024, "1 KB"],
        [1536, "1.5 KB"],
        [10 * 1024 * 1024, "10 MB"],
        [1.26 * 1024 * 1024 * 1024, "1.3 GB"],
    ])("%d bytes are written %j", async (bytes, text) => {
        const { formatDownloadSize } = await import("$stores/updates.svelte");
        expect(formatDownloadSize(bytes)).toBe(text);
    });
});
