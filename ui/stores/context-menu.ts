// Where a context menu opens: at the pointer, moved in from the window's
// right and bottom edges so that it stays visible.

export interface ContextMenuItem {
    label: string;
    icon?: string;
    action: () => void;
    danger?: boolean;
}

export const MENU_WIDTH = 200;
export const MENU_ITEM_HEIGHT = 36;

export function menuPosition(
    x: number,
    y: number,
    items: number,
    width: number,
    height: number,
): { left: number; top: number } {
    const left = x + MENU_WIDTH > width ? width - 210 : x;
    const top = y + MENU_ITEM_HEIGHT * items > height ? height - MENU_ITEM_HEIGHT * items - 10 : y;
    return { left, top };
}
