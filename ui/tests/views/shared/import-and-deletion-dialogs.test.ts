import { beforeEach, describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, waitFor } from "@testing-library/svelte";
import { installFakeBackend } from "../../fake-backend";
import DependentsDialog from "$views/shared/DependentsDialog.svelte";
import ImportAnalysisDialog from "$views/shared/ImportAnalysisDialog.svelte";
import type { ImportAction, PendingImport } from "$stores/import-analysis";

beforeEach(() => {
    installFakeBackend();
});

const pending = (actions: ImportAction[]): PendingImport => ({
    path: "/tmp/exports/nginx.pipeline.json",
    content: "{}",
    analysis: {
        fileType: "pipeline",
        items: actions.map((action, i) => ({
            itemType: i === actions.length - 1 ? "pipeline" : "processor",
            name: `item ${i}`,
            action,
        })),
        warnings: [],
    },
});

describe("the import analysis", () => {
    test.each([
        [{ type: "create" }, "New", "Created under its own name", "1 new"],
        [
            { type: "use_existing", existing_id: "x" },
            "Reused",
            "An identical definition exists and is used",
            "1 reused",
        ],
        [
            { type: "create_with_rename", new_name: "item 0 (2)" },
            "Renamed",
            'Name taken: created as "item 0 (2)"',
            "1 renamed",
        ],
        [{ type: "skip", reason: "Not supported" }, "Skipped", "Not supported", "1 skipped"],
    ] as const)("an item planned as %j shows %s", async (action, badge, detail, summary) => {
        render(ImportAnalysisDialog, { pending: pending([action]), onImport: vi.fn(), onCancel: vi.fn() });
        expect(screen.getByText(badge)).toBeTruthy();
        expect(screen.getByText(detail)).toBeTruthy();
        expect(screen.getByText(new RegExp(`a pipeline export\\. ${summary}\\.`))).toBeTruthy();
        expect(screen.getByText("nginx.pipeline.json")).toBeTruthy();
    });

    test("Import carries it out; a failure is shown and the dialog stays", async () => {
        const onImport = vi.fn().mockRejectedValueOnce("Processor name cannot be empty").mockResolvedValueOnce(null);
        render(ImportAnalysisDialog, {
            pending: pending([{ type: "create" }, { type: "create" }]),
            onImport,
            onCancel: vi.fn(),
        });
        await fireEvent.click(screen.getByRole("button", { name: "Import" }));
        expect(await screen.findByText("Import failed: Processor name cannot be empty")).toBeTruthy();
        await fireEvent.click(screen.getByRole("button", { name: "Import" }));
        await waitFor(() => expect(onImport).toHaveBeenCalledTimes(2));
    });

    test("a warning of the file is shown; Cancel imports nothing", async () => {
        const p = pending([{ type: "create" }]);
        p.analysis.warnings = ["Export version 2 is newer than supported version 1"];
        const onImport = vi.fn();
        const onCancel = vi.fn();
        render(ImportAnalysisDialog, { pending: p, onImport, onCancel });
        expect(screen.getByText("Export version 2 is newer than supported version 1")).toBeTruthy();
        await fireEvent.click(screen.getByRole("button", { name: "Cancel" }));
        expect([onCancel.mock.calls.length, onImport.mock.calls.length]).toEqual([1, 0]);
    });
});

describe("the dependents dialog", () => {
    test("a pattern pack used by one processor asks to force the deletion; names link when asked", async () => {
        const onNavigate = vi.fn();
        const onConfirm = vi.fn();
        render(DependentsDialog, {
            isOpen: true,
            itemType: "pattern",
            itemName: "Web",
            dependents: [{ type: "processor", item: { name: "nginx access" } }],
            onConfirm,
            onCancel: vi.fn(),
            onNavigate,
        });
        expect(screen.getByText("Delete Pattern Pack?")).toBeTruthy();
        expect(screen.getByText(/is used by 1 processor\. Deleting it may cause errors\./)).toBeTruthy();
        expect(screen.getByText("Used by:")).toBeTruthy();
        await fireEvent.click(screen.getByRole("button", { name: "nginx access" }));
        expect(onNavigate).toHaveBeenCalledWith({ type: "processor", item: { name: "nginx access" } });
        await fireEvent.click(screen.getByRole("button", { name: "Force Delete" }));
        expect(onConfirm).toHaveBeenCalled();
    });

    test.each([
        ["processor", [], "Delete Processor?", "Delete"],
        [
            "pipeline",
            [
                { type: "tab", item: { name: "A" } },
                { type: "tab", item: { name: "B" } },
            ],
            "Delete Pipeline?",
            "Force Delete",
        ],
    ] as const)("a %s with %j dependents", async (itemType, dependents, title, confirm) => {
        const onCancel = vi.fn();
        render(DependentsDialog, {
            isOpen: true,
            itemType,
            itemName: "X",
            dependents: [...dependents],
            onConfirm: vi.fn(),
            onCancel,
        });
        expect(screen.getByText(title)).toBeTruthy();
        expect(screen.getByRole("button", { name: confirm })).toBeTruthy();
        if (dependents.length === 0) expect(screen.getByText(/Are you sure you want to delete/)).toBeTruthy();
        else expect(screen.getByText(/is used by 2 tabs\./)).toBeTruthy();
        await fireEvent.keyDown(window, { key: "Escape" });
        expect(onCancel).toHaveBeenCalled();
    });
});
