// The main window's three context menus: of a log row, of a value in an
// entry's JSON tree, and of a field in a row's header. Each item runs a
// command of the window's registry and closes its menu; the menus themselves
// are drawn by the page.

import type { CommandRegistry } from "./command-registry";
import type { ContextMenuItem } from "./context-menu";

type MenuItem = ContextMenuItem;

export interface LogMenuState {
    visible: boolean;
    logId: string | null;
    x: number;
    y: number;
}

/** What the JSON tree of an entry hands to the page when a value is clicked. */
export interface JsonContextMenuRequest {
    x: number;
    y: number;
    value: unknown;
    fieldKey?: string;
    fieldPath?: string;
    isJsonString?: boolean;
    showingRaw?: boolean;
    onToggleRaw?: () => void;
}

export interface ValueMenuState {
    visible: boolean;
    x: number;
    y: number;
    value: unknown;
    fieldKey?: string;
    fieldPath?: string;
    isJsonString?: boolean;
    showingRaw?: boolean;
    onToggleRaw?: () => void;
}

export interface HeaderMenuState {
    visible: boolean;
    x: number;
    y: number;
    field: string;
    value: string;
}

/** A value as text: a string unchanged, anything else as JSON (indented for copying, compact for filters). */
export function valueText(value: unknown, indent?: number): string {
    return typeof value === "string" ? value : (JSON.stringify(value, null, indent) ?? String(value));
}

export class PageMenus {
    logMenu = $state<LogMenuState>({ visible: false, logId: null, x: 0, y: 0 });
    valueMenu = $state.raw<ValueMenuState>({ visible: false, x: 0, y: 0, value: undefined });
    headerMenu = $state<HeaderMenuState>({ visible: false, x: 0, y: 0, field: "", value: "" });

    constructor(private readonly commands: CommandRegistry) {}

    openLogMenu(logId: string, event: MouseEvent): void {
        event.preventDefault();
        this.logMenu = { visible: true, logId, x: event.clientX, y: event.clientY };
    }
    closeLogMenu(): void {
        this.logMenu = { visible: false, logId: null, x: 0, y: 0 };
    }

    logMenuItems(): MenuItem[] {
        const id = this.logMenu.logId;
        if (!this.logMenu.visible || !id) return [];
        const close = (run: () => void) => () => {
            run();
            this.closeLogMenu();
        };
        return [
            {
                label: "Parser Detail",
                icon: "document",
                action: close(() => this.commands.run("log.parserDetail", id)),
            },
            {
                label: "Add Marker Above",
                icon: "chevron.up",
                action: close(() => this.commands.run("log.addMarkerAbove", id)),
            },
            {
                label: "Add Marker Below",
                icon: "chevron.down",
                action: close(() => this.commands.run("log.addMarkerBelow", id)),
            },
        ];
    }

    openValueMenu(request: Omit<ValueMenuState, "visible">): void {
        this.valueMenu = { ...request, visible: true };
    }
    closeValueMenu(): void {
        this.valueMenu = { visible: false, x: 0, y: 0, value: undefined };
    }

    valueMenuItems(): MenuItem[] {
        const menu = this.valueMenu;
        if (!menu.visible) return [];
        const close = (run: () => void) => () => {
            run();
            this.closeValueMenu();
        };
        const items: MenuItem[] = [
            {
                label: "Copy value",
                icon: "clipboard",
                action: close(() => this.commands.run("value.copy", menu.value)),
            },
        ];
        if (menu.isJsonString && menu.onToggleRaw) {
            const toggle = close(() => this.commands.run("value.toggleRaw", menu.onToggleRaw));
            items.push(
                menu.showingRaw
                    ? { label: "Show as tree", icon: "list-tree", action: toggle }
                    : { label: "Show raw string", icon: "curlybraces", action: toggle },
            );
        }
        const key = menu.fieldKey;
        if (key) {
            const present = menu.value !== null && menu.value !== undefined;
            const text = present ? valueText(menu.value) : "";
            items.push(
                {
                    label: "Filter by this value",
                    icon: "equal",
                    action: close(() => present && this.commands.run("field.filterBy", { field: key, value: text })),
                },
                {
                    label: "Exclude this value",
                    icon: "equal-not",
                    action: close(() => present && this.commands.run("field.exclude", { field: key, value: text })),
                },
            );
        }
        const path = menu.fieldPath;
        if (path)
            items.push({
                label: "Display in header",
                icon: "plus",
                action: close(() => this.commands.run("field.displayInHeader", path)),
            });
        return items;
    }

    /** Opens the menu of a header field, or closes it when it is open for that field. */
    toggleHeaderMenu(field: string, value: string, event: MouseEvent | KeyboardEvent): void {
        if (this.headerMenu.visible && this.headerMenu.field === field) {
            this.closeHeaderMenu();
            return;
        }
        const at = event instanceof MouseEvent ? { x: event.clientX, y: event.clientY } : pointOf(event);
        this.headerMenu = { visible: true, ...at, field, value };
    }
    closeHeaderMenu(): void {
        this.headerMenu = { visible: false, x: 0, y: 0, field: "", value: "" };
    }

    headerMenuItems(): MenuItem[] {
        const { visible, field, value } = this.headerMenu;
        if (!visible) return [];
        const close = (run: () => void) => () => {
            run();
            this.closeHeaderMenu();
        };
        const items: MenuItem[] = [
            { label: "Copy value", icon: "clipboard", action: close(() => this.commands.run("value.copy", value)) },
        ];
        if (field && value) {
            items.push(
                {
                    label: "Filter by this value",
                    icon: "equal",
                    action: close(() => this.commands.run("field.filterBy", { field, value })),
                },
                {
                    label: "Exclude this value",
                    icon: "equal-not",
                    action: close(() => this.commands.run("field.exclude", { field, value })),
                },
            );
        }
        if (!field.startsWith("$"))
            items.push({
                label: "Remove from display",
                icon: "xmark",
                danger: true,
                action: close(() => this.commands.run("field.removeFromDisplay", field)),
            });
        return items;
    }

    closeAll(): void {
        this.closeLogMenu();
        this.closeValueMenu();
        this.closeHeaderMenu();
    }
}

/** A keyboard-opened menu opens at the element that had the key. */
function pointOf(event: KeyboardEvent): { x: number; y: number } {
    const target = event.target instanceof Element ? event.target.getBoundingClientRect() : null;
    return target ? { x: target.left, y: target.bottom } : { x: 0, y: 0 };
}
