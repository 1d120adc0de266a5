// Which fields the active tab shows and how: hidden and favourite fields, the
// fields in each row's header, and the table's column order and widths. Each
// change is saved with the view settings.

import { errorText, invoke } from "../backend";
import type { ActiveState } from "../log-controllers/active-state";
import { log } from "../logger";
import { toast } from "../toast";

export interface FieldDisplayPage {
    active: ActiveState;
    activeTabId(): string | null;
    saveUiSnapshot(): void;
    requestQuerySync(immediate: boolean): void;
}

export class FieldDisplay {
    constructor(private readonly page: FieldDisplayPage) {}

    toggleHidden(field: string): void {
        const state = this.page.active();
        const tabId = this.page.activeTabId();
        if (!state || !tabId) return;
        state.toggleHidden(field);
        this.page.saveUiSnapshot();
        invoke("set_hidden_fields", { tabId, fields: [...state.hiddenFields] }).then(
            () => this.page.requestQuerySync(true),
            (error) => log.error(`Failed to update hidden fields in backend: ${errorText(error)}`),
        );
    }

    toggleFavorite(field: string): void {
        const state = this.page.active();
        if (!state) return;
        state.toggleFavorite(field);
        this.page.saveUiSnapshot();
    }

    displayInHeader(path: string): void {
        const state = this.page.active();
        if (!state) return;
        state.visibleFields = new Set([...state.visibleFields, path]);
        if (!state.fieldOrder.includes(path)) state.fieldOrder = [...state.fieldOrder, path];
        this.page.saveUiSnapshot();
        toast.success(`Added "${path}" to header display`);
    }

    removeFromDisplay(field: string): void {
        const state = this.page.active();
        if (!state) return;
        const visible = new Set(state.visibleFields);
        visible.delete(field);
        state.visibleFields = visible;
        state.fieldOrder = state.fieldOrder.filter((f) => f !== field);
        this.page.saveUiSnapshot();
        toast.success(`Removed "${field}" from header display`);
    }

    reorderColumns(ids: string[]): void {
        const state = this.page.active();
        if (!state) return;
        state.fieldOrder = [...ids];
        this.page.saveUiSnapshot();
    }

    resizeColumn(id: string, width: number): void {
        this.page.active()?.setColumnWidth(id, width);
    }
}
