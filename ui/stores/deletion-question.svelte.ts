// The one open question before a definition that others use is deleted: the
// list that asks waits for the answer the dependents dialog gives.

import type { DependentItem, DependentsItemType } from "./dependents";

export interface PendingDeletion {
    itemType: DependentsItemType;
    itemName: string;
    dependents: DependentItem[];
}

export class DeletionQuestion {
    pending = $state.raw<PendingDeletion | null>(null);
    private resolve: ((confirmed: boolean) => void) | null = null;

    /** Opens the question; a question still open is answered "no" first. */
    ask(itemType: DependentsItemType, itemName: string, dependents: DependentItem[]): Promise<boolean> {
        this.answer(false);
        this.pending = { itemType, itemName, dependents };
        return new Promise((resolve) => (this.resolve = resolve));
    }

    answer(confirmed: boolean): void {
        const resolve = this.resolve;
        this.resolve = null;
        this.pending = null;
        resolve?.(confirmed);
    }
}

export const deletionQuestion = new DeletionQuestion();
