// The height of the query field: one line at rest; while it has the focus,
// the height of its content (long text wraps), at most 120 px, drawn above
// the controls beside it.

export const FIELD_HEIGHT = 36;
export const FIELD_MAX_HEIGHT = 120;

export function fieldHeight(contentHeight: number, focused: boolean): number {
    if (!focused) return FIELD_HEIGHT;
    return Math.min(FIELD_MAX_HEIGHT, Math.max(FIELD_HEIGHT, Math.ceil(contentHeight)));
}
