// The texts of the question asked before a definition that others use is
// deleted.

export type DependentType = "pipeline" | "processor" | "tab";
export type DependentsItemType = "processor" | "pipeline" | "pattern";

export interface DependentItem {
    type: DependentType;
    item: { name: string; id?: string };
}

/** "Delete Processor?", "Delete Pipeline?", "Delete Pattern Pack?". */
export function dependentsTitle(itemType: DependentsItemType): string {
    const word = itemType === "pattern" ? "Pattern Pack" : itemType.charAt(0).toUpperCase() + itemType.slice(1);
    return `Delete ${word}?`;
}

/** "is used by 2 pipelines.": the noun follows the first dependent's type. */
export function usedByText(dependents: DependentItem[]): string {
    const count = dependents.length;
    const noun = dependents[0]?.type ?? "item";
    return `is used by ${count} ${noun}${count === 1 ? "" : "s"}.`;
}

/** The whole warning as one line of text. */
export function dependentsWarning(itemName: string, dependents: DependentItem[]): string {
    return `${itemName} ${usedByText(dependents)} Deleting it may cause errors.`;
}
