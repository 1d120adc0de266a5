// What a deletion asks when other definitions or tabs use the item. Until
// the dependents dialog exists, the question's warning is shown and the
// item stays.

import { dependentsWarning, type DependentItem, type DependentsItemType } from "$stores/dependents";
import { toast } from "$stores/toast";

/** True when the user confirmed deleting an item that others use. */
export async function confirmDeletion(
    _itemType: DependentsItemType,
    itemName: string,
    dependents: DependentItem[],
): Promise<boolean> {
    toast.warning(dependentsWarning(itemName, dependents), 5000);
    return false;
}
