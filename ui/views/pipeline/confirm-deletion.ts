// Deleting from a definition list: a deletion that others depend on asks
// first; any other takes a second click within 3 seconds.

import type { ArmedDelete } from "$stores/armed-delete.svelte";
import type { DependentItem, DependentsItemType } from "$stores/dependents";
import { deletionQuestion } from "$stores/deletion-question.svelte";
import { errorText } from "$stores/backend";
import { exportToFile, type ExportKind } from "$stores/definition-files";

/** True when the user confirmed, in the dependents dialog, deleting an item that others use. */
export function confirmDeletion(
    itemType: DependentsItemType,
    itemName: string,
    dependents: DependentItem[],
): Promise<boolean> {
    return deletionQuestion.ask(itemType, itemName, dependents);
}

export interface Deletion {
    armed: ArmedDelete;
    itemType: DependentsItemType;
    id: string;
    name: string;
    /** Who uses the item; a failed query deletes nothing. */
    dependents: () => Promise<DependentItem[]>;
    remove: () => Promise<unknown>;
}

/** A click on a delete button: asks, arms, or deletes. */
export async function deleteClicked(d: Deletion): Promise<void> {
    let dependents: DependentItem[];
    try {
        dependents = await d.dependents();
    } catch {
        return;
    }
    if (dependents.length > 0) {
        d.armed.disarm();
        if (!(await confirmDeletion(d.itemType, d.name, dependents))) return;
    } else if (!d.armed.click(d.id)) {
        return;
    }
    await d.remove();
}

const EXPORT_FAILURES: Record<ExportKind, string> = {
    processor: "Failed to export processor:",
    pipeline: "Failed to export pipeline:",
    "pattern-pack": "Failed to export pattern pack:",
};

/** An export from a list: a failure only reaches the console. */
export async function exportClicked(kind: ExportKind, id: string, name: string): Promise<void> {
    try {
        await exportToFile(kind, id, name);
    } catch (error) {
        console.error(EXPORT_FAILURES[kind], errorText(error));
    }
}
