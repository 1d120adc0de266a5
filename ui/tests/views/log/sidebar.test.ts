import { describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen } from "@testing-library/svelte";
import Sidebar from "$views/log/Sidebar.svelte";

function props(extra: Record<string, unknown> = {}) {
    const handlers = {
        onToggleExpanded: vi.fn(),
        onWidthChange: vi.fn(),
        onJumpToMarker: vi.fn(),
        onEditMarker: vi.fn(),
        onDeleteMarker: vi.fn(),
        onJumpToPinned: vi.fn(),
        onUnpin: vi.fn(),
        onClearPins: vi.fn(),
        onToggleFilter: vi.fn(),
        onClearFieldFilters: vi.fn(),
        onToggleFavorite: vi.fn(),
        onToggleHidden: vi.fn(),
    };
    return {
        width: 280,
        expanded: true,
        markers: [],
        pinnedIds: [],
        aggregation: new Map([
            [
                "req.headers.host",
                new Map([
                    ["a", 2],
                    ["b", 1],
                ]),
            ],
            ["env", new Map([["prod", 3]])],
        ]),
        includes: new Map(),
        excludes: new Map([["req.headers.host", new Set(["a"])]]),
        favourites: new Set<string>(),
        hidden: new Set<string>(),
        ...handlers,
        ...extra,
    };
}

describe("the sidebar", () => {
    test("without markers or pins those panels are absent; without fields the fields panel too", () => {
        render(Sidebar, props({ aggregation: new Map() }));
        expect(screen.queryByText("Markers")).toBeNull();
        expect(screen.queryByText("Pinned Logs")).toBeNull();
        expect(screen.queryByText("Parsed Fields")).toBeNull();
    });

    test("a nested name dims its parent part; an excluded value is marked and its exclude button reports clear", async () => {
        const p = props();
        render(Sidebar, p);
        expect(screen.getByText("req.headers.").className).toContain("text-base-muted");
        await fireEvent.click(screen.getByText("host"));
        const value = screen.getByTitle("a");
        expect(value.className).toContain("text-error-ink");
        const excludes = screen.getAllByTitle("Exclude this value");
        await fireEvent.click(excludes[0]);
        expect(p.onToggleFilter).toHaveBeenCalledWith("req.headers.host", "a", "clear");
        expect(screen.getByText("Single Values (1)")).toBeTruthy();
    });

    test("collapsed, it offers to open itself", async () => {
        const p = props({ expanded: false });
        render(Sidebar, p);
        await fireEvent.click(screen.getByTitle(/^Open sidebar/));
        expect(p.onToggleExpanded).toHaveBeenCalled();
    });
});
