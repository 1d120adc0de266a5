import { fireEvent, render, screen } from "@testing-library/svelte";
import { flushSync } from "svelte";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { installFakeBackend, settle, type FakeBackend } from "../../fake-backend";
import JsonTreeView from "$views/log/JsonTreeView.svelte";
import LogDetailBody from "$views/log/LogDetailBody.svelte";
import LogView from "$views/log/LogView.svelte";
import MarkerListRow from "$views/log/MarkerListRow.svelte";
import ParserInfoModal from "$views/log/ParserInfoModal.svelte";
import TableHeader from "$views/log/TableHeader.svelte";
import ConfirmDialog from "$views/shared/ConfirmDialog.svelte";
import { tabsStore } from "$stores/tabs.svelte";
import { toast } from "$stores/toast";
import type { StoredLogEntry } from "$stores/types";

// Components share the test file's runtime, so the window is not made afresh:
// each test gets a new fake backend and the tabs it creates itself.
let fake: FakeBackend;
beforeEach(() => {
    fake = installFakeBackend();
});
afterEach(() => vi.useRealTimers());

const json = (id: string, value: Record<string, unknown>): StoredLogEntry => ({
    id,
    Json: { raw: JSON.stringify(value), value: value as never },
});
const noop = () => {};

describe("the log view", () => {
    test("without items it shows only the empty message and reports the bottom and the top", async () => {
        const view = render(LogView, {
            filteredLogs: [],
            pinnedLogs: new Set<string>(),
            expandedLogs: new Set<string>(),
            visibleFields: new Set<string>(),
            togglePinLog: noop,
            toggleExpandLog: noop,
            removeMarker: noop,
            onStartMarkerEdit: noop,
        });
        expect(screen.getByText("No logs match your filter criteria")).toBeTruthy();
        expect(view.container.querySelector(".virtual-list")).toBeNull();
        const handle = view.component as unknown as {
            isAtBottom(): boolean;
            getScrollTop(): number;
            isReady(): boolean;
        };
        expect([handle.isAtBottom(), handle.getScrollTop(), handle.isReady()]).toEqual([true, 0, false]);
    });

    test("rows show log text as text, markers between them, and a click expands a row without focusing it twice", async () => {
        const toggle = vi.fn();
        const focus = vi.fn();
        render(LogView, {
            filteredLogs: [
                json("a", { msg: "<img src=x onerror=alert(1)>", level: "error" }),
                {
                    id: "m",
                    Marker: {
                        label: "Deploy",
                        createdAt: "2024-01-15T09:05:03Z",
                        color: "#f00",
                        insertedAfterLogId: "a",
                    },
                },
                { id: "b", Plain: "\x1b[31mred\x1b[0m plain" },
            ],
            pinnedLogs: new Set(["b"]),
            expandedLogs: new Set<string>(),
            visibleFields: new Set<string>(),
            togglePinLog: noop,
            toggleExpandLog: toggle,
            removeMarker: noop,
            onStartMarkerEdit: noop,
            onFocusLog: focus,
        });
        flushSync();
        const rows = [...document.querySelectorAll("[data-log-id], [data-marker-id]")].map(
            (r) => (r as HTMLElement).dataset.logId ?? "marker",
        );
        expect(rows).toEqual(["a", "marker", "b"]);
        expect(document.querySelector("img")).toBeNull();
        expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
        expect(document.querySelector(".ansi-fg-red")?.textContent).toBe("red");
        expect(screen.getByTitle("Unpin log")).toBeTruthy();
        await fireEvent.click(screen.getByText("<img src=x onerror=alert(1)>"));
        expect(focus).toHaveBeenCalledWith(0);
        expect(toggle).toHaveBeenCalledWith("a");
    });

    // The test window has no height: the list renders the first item and the overscan, six rows.
    // Pages of an array of 600 drawn in jsdom: about 4 s at rest, 13 s at a load of 60.
    test(
        "a new window shows its entries in the row elements already there, in order; an open detail is its entry's own",
        { timeout: 50000 },
        async () => {
            const items = Array.from({ length: 600 }, (_, i) => i);
            const entries = (from: number, to: number) =>
                Array.from({ length: to - from + 1 }, (_, i) =>
                    json(`e${from + i}`, { msg: `entry ${from + i}`, items }),
                );
            const props = {
                filteredLogs: entries(0, 9),
                pinnedLogs: new Set<string>(),
                expandedLogs: new Set(["e1", "e7"]),
                visibleFields: new Set<string>(),
                togglePinLog: noop,
                toggleExpandLog: noop,
                removeMarker: noop,
                onStartMarkerEdit: noop,
            };
            const view = render(LogView, props);
            flushSync();
            const rows = () => [...document.querySelectorAll<HTMLElement>(".log-list [data-log-id]")];
            const same = (a: HTMLElement[], b: HTMLElement[]) => a.length === b.length && a.every((r, i) => r === b[i]);
            const button = (row: HTMLElement, text: RegExp) =>
                [...row.querySelectorAll("button")].find((b) => text.test(b.textContent ?? ""))!;
            const openItems = (row: HTMLElement) => fireEvent.click(button(row, /items:/));
            const before = rows();
            expect(before.map((r) => r.dataset.logId)).toEqual(["e0", "e1", "e2", "e3", "e4", "e5"]);
            // The detail of e1 shows its array past the first page.
            await openItems(before[1]);
            await fireEvent.click(button(before[1], /more/i));
            expect(before[1].textContent).toContain("[599]");

            // Every entry in view is new, so every element shows another entry; e7 takes the element of e1.
            await view.rerender({ ...props, filteredLogs: entries(6, 15) });
            flushSync();
            const after = rows();
            expect(after.map((r) => r.dataset.logId)).toEqual(["e6", "e7", "e8", "e9", "e10", "e11"]);
            expect(same(after, before)).toBe(true);
            expect(after.map((r) => r.querySelector(".log-summary")?.textContent)).toEqual([
                "entry 6",
                "entry 7",
                "entry 8",
                "entry 9",
                "entry 10",
                "entry 11",
            ]);
            expect(after.map((r) => r.dataset.expanded)).toEqual(["false", "true", "false", "false", "false", "false"]);
            // e7's array opens at its first page.
            await openItems(after[1]);
            expect(after[1].textContent).toContain("[499]");
            expect(after[1].textContent).not.toContain("[500]");

            // Two entries more: the four still in view keep their elements and only move up.
            await view.rerender({ ...props, filteredLogs: entries(8, 17) });
            flushSync();
            const moved = rows();
            expect(moved.map((r) => r.dataset.logId)).toEqual(["e8", "e9", "e10", "e11", "e12", "e13"]);
            expect(same(moved.slice(0, 4), after.slice(2))).toBe(true);
        },
    );
});

describe("the JSON tree", () => {
    async function tree(data: unknown) {
        const request = vi.fn();
        const view = render(JsonTreeView, { data, logId: `log-${Math.random()}`, onContextMenuRequest: request });
        return { view, request };
    }

    test("a field holding a JSON object's text is a node marked as an object; Expand all leaves it closed; its raw view is the text", async () => {
        const text = '{ "inner": 1 }';
        const { view } = await tree({ body: text, nested: { deep: { x: 1 } } });
        expect(screen.getByText('"{...}"').className).toContain("text-warning-ink");
        await fireEvent.click(screen.getByTitle("Expand all"));
        expect(screen.queryByText("deep:")).toBeTruthy();
        expect(screen.queryByText("inner:")).toBeNull();
        await fireEvent.click(screen.getByTitle("Show raw string"));
        expect(view.container.textContent).toContain(text);
        await fireEvent.click(screen.getByTitle("Show as tree"));
        expect(screen.getByText("inner:")).toBeTruthy();
    });

    test("clicking the third element of an array field sends the field key and the element's path", async () => {
        const { request } = await tree({ tags: ["a", "b", "c"] });
        await fireEvent.click(screen.getByText("tags:"));
        await fireEvent.click(screen.getByText('"c"'));
        expect(request).toHaveBeenCalledWith(
            expect.objectContaining({ value: "c", fieldKey: "tags", fieldPath: "tags[2]" }),
        );
    });

    test("an unreadable JSON text shows the error", async () => {
        await tree("{broken");
        expect(screen.getByText(/^Error parsing JSON: /)).toBeTruthy();
    });

    // A thousand nodes drawn in jsdom: about 4 s at rest, 15 s at a load of 60.
    test("ten thousand keys show in pages", { timeout: 50000 }, async () => {
        const wide = Object.fromEntries(Array.from({ length: 10000 }, (_, i) => [`k${i}`, i]));
        const { view } = await tree(wide);
        expect(view.container.querySelectorAll(".json-leaf").length).toBe(500);
        await fireEvent.click(screen.getByText("Show 500 more of 9500"));
        expect(view.container.querySelectorAll(".json-leaf").length).toBe(1000);
    });
});

describe("the detail body", () => {
    test.each([
        [0.856, "86% confident"],
        [0, null],
    ])("confidence %d shows %s", async (confidence, text) => {
        const entry: StoredLogEntry = {
            id: "s",
            Structured: { raw: "r", format: "grok", fields: { a: 1 }, confidence },
        };
        render(LogDetailBody, { entry, structuredFields: entry.Structured!.fields, logId: "s" });
        expect(screen.queryByText(/% confident/)?.textContent?.trim() ?? null).toBe(text);
    });

    test("a multi-line entry numbers its lines and shows its format", async () => {
        const entry: StoredLogEntry = { id: "m", Multiline: { lines: ["one", "two"], format: "java" } };
        const view = render(LogDetailBody, { entry, multilineLines: ["one", "two"], logId: "m" });
        expect(screen.getByText("2 lines")).toBeTruthy();
        expect(screen.getByText("java")).toBeTruthy();
        expect(view.container.textContent).toMatch(/1\s*one\s*2\s*two/);
    });
});

describe("the parser information dialog", () => {
    async function open(pipeline: unknown) {
        fake.on("create_tab", null).on("set_tab_order", null);
        const tab = await tabsStore.createTab("A");
        if (pipeline) tabsStore.updateTab(tab.id, { pipeline: pipeline as never });
        fake.calls = [];
        render(ParserInfoModal, {
            isOpen: true,
            onClose: noop,
            rawLog: "raw line",
            parsedFields: null,
            logId: "log-1",
        });
        flushSync();
        await settle();
    }

    test("a tab without pipeline offers the detection and asks the backend nothing", async () => {
        await open(null);
        expect(screen.getByText("Parse Info Unavailable")).toBeTruthy();
        expect(screen.getByText("No pipeline configured for this tab")).toBeTruthy();
        expect(screen.getByText("Auto-detect Format")).toBeTruthy();
        expect(fake.callsOf()).toEqual([]);
    });

    test("a pipeline whose steps all fail shows one No match block per step", async () => {
        fake.on("get_parse_detail", {
            raw: "raw line",
            parsed: null,
            matchedProcessorId: null,
            matchedProcessorName: null,
            totalDurationMs: 0.5,
            stepTraces: [1, 2].map((i) => ({
                processorId: `p${i}`,
                processorName: `P${i}`,
                processorType: "grok",
                matched: false,
                parsedFields: null,
                error: null,
                durationMs: 0.25,
                inputFromField: null,
                input: "raw line",
            })),
        });
        await open({ id: "x", name: "X", steps: [{ processorId: "p1", stopOnSuccess: true }], multilineRule: null });
        await vi.waitFor(() => expect(screen.getByText("No processor matched this log.")).toBeTruthy());
        expect(screen.getAllByText("No match")).toHaveLength(2);
        expect(screen.getByText("Processors Tried (2)")).toBeTruthy();
        expect(fake.callsOf("get_parse_detail")[0].args).toEqual({
            request: {
                rawLog: "raw line",
                pipeline: {
                    id: "x",
                    name: "X",
                    steps: [{ processorId: "p1", stopOnSuccess: true }],
                    multilineRule: null,
                },
            },
        });
    });

    test("a detection that matched an existing pipeline says so", async () => {
        fake.on("trigger_auto_detect", { success: true, processorName: "nginx", matchSource: "existing_pipeline" });
        await open(null);
        const shown = vi.spyOn(toast, "show");
        await fireEvent.click(screen.getByText("Auto-detect Format"));
        await vi.waitFor(() =>
            expect(shown).toHaveBeenCalledWith("Format detected (matched existing): nginx", "success", undefined),
        );
    });
});

describe("table header, markers and confirmation", () => {
    test("fixed columns cannot be removed; a removal needs a second click within 3 seconds", async () => {
        vi.useFakeTimers();
        const remove = vi.fn();
        render(TableHeader, {
            columns: [
                { id: "$severity", label: "", width: 50 },
                { id: "host", label: "host", width: 150 },
            ],
            onRemove: remove,
        });
        expect(screen.getAllByTitle("Remove column")).toHaveLength(1);
        await fireEvent.click(screen.getByTitle("Remove column"));
        vi.advanceTimersByTime(3000);
        flushSync();
        await fireEvent.click(screen.getByTitle("Remove column"));
        expect(remove).not.toHaveBeenCalled();
        await fireEvent.click(screen.getByTitle("Click again to confirm"));
        expect(remove).toHaveBeenCalledWith("host");
    });

    test("copying an empty marker label does nothing; editing offers the shown label", async () => {
        const edit = vi.fn();
        render(MarkerListRow, {
            marker: { id: "m", Marker: { label: "", createdAt: "", color: null, insertedAfterLogId: null } },
            onDelete: noop,
            onStartEdit: edit,
        });
        await fireEvent.click(screen.getByTitle("Copy label"));
        await settle();
        expect(fake.calls.filter((c) => c.cmd.includes("clipboard"))).toEqual([]);
        await fireEvent.click(screen.getByTitle("Edit label"));
        expect(edit).toHaveBeenCalledWith("m", "Marker");
    });

    test("Enter confirms the confirmation dialog wherever the focus is", async () => {
        const confirm = vi.fn();
        render(ConfirmDialog, { isOpen: true, message: "Close this tab?", onConfirm: confirm, onCancel: noop });
        await fireEvent.keyDown(document.body, { key: "Enter" });
        expect(confirm).toHaveBeenCalledTimes(1);
        expect(screen.getByText("Close this tab?")).toBeTruthy();
    });
});
