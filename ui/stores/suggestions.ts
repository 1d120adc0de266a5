// Completions offered under the caret of a text field: the contract every
// provider meets, and the arithmetic of inserting one and placing the list.

/** What the text field holds around the caret when suggestions are asked for. */
export interface SuggestionContext {
    textBeforeCursor: string;
    textAfterCursor: string;
    fullText: string;
    /** The start of the selection. */
    cursorPosition: number;
}

export interface Suggestion {
    /** What is inserted. */
    value: string;
    /** What is shown. */
    label: string;
    description?: string;
    category?: string;
}

export interface SuggestionProvider {
    shouldTrigger(context: SuggestionContext): boolean;
    getSuggestions(context: SuggestionContext): Promise<Suggestion[]> | Suggestion[];
    transformForInsertion(suggestion: Suggestion, context: SuggestionContext): string;
    /** Where the inserted text starts replacing what is there, up to the caret. */
    getReplacementStart(context: SuggestionContext): number;
    /** Told once a suggestion went into the field. */
    inserted?(suggestion: Suggestion): void;
}

/** The caret's box relative to the field's top-left corner, ignoring its scrolling. */
export interface CaretPosition {
    top: number;
    left: number;
    height: number;
}

export function contextOf(value: string, selectionStart: number): SuggestionContext {
    const cursor = Math.max(0, Math.min(selectionStart, value.length));
    return {
        textBeforeCursor: value.slice(0, cursor),
        textAfterCursor: value.slice(cursor),
        fullText: value,
        cursorPosition: cursor,
    };
}

export interface Insertion {
    value: string;
    caret: number;
}

/** The field's new text and caret after taking a suggestion in the given context. */
export function insertSuggestion(
    provider: SuggestionProvider,
    suggestion: Suggestion,
    context: SuggestionContext,
): Insertion {
    const text = provider.transformForInsertion(suggestion, context);
    const start = provider.getReplacementStart(context);
    return {
        value: context.fullText.slice(0, start) + text + context.textAfterCursor,
        caret: start + text.length,
    };
}

export interface SuggestionGroup {
    category: string;
    entries: Array<{ suggestion: Suggestion; index: number }>;
}

/** Groups in the order their categories first occur; entries keep their overall index. */
export function groupByCategory(suggestions: readonly Suggestion[]): SuggestionGroup[] {
    const groups = new Map<string, SuggestionGroup>();
    suggestions.forEach((suggestion, index) => {
        const category = suggestion.category ?? "";
        let group = groups.get(category);
        if (!group) {
            group = { category, entries: [] };
            groups.set(category, group);
        }
        group.entries.push({ suggestion, index });
    });
    return [...groups.values()];
}

export const POPUP_WIDTH = 320;
export const POPUP_MAX_HEIGHT = 360;
const MARGIN = 10;
const GAP = 4;
const MIN_ROOM_BELOW = 150;

export interface PopupPlacementInput {
    /** The field's box on screen. */
    fieldTop: number;
    fieldLeft: number;
    scrollTop: number;
    scrollLeft: number;
    caret: CaretPosition;
    windowWidth: number;
    windowHeight: number;
}

/** Where the list goes: under the caret, or above it when the room below is short. */
export interface PopupPlacement {
    left: number;
    height: number;
    /** Distance of the list's top from the window's top (opening downwards). */
    top?: number;
    /** Distance of the list's bottom from the window's bottom (opening upwards). */
    bottom?: number;
}

export function placePopup(input: PopupPlacementInput): PopupPlacement {
    const caretLineTop = input.fieldTop + input.caret.top - input.scrollTop;
    const top = caretLineTop + input.caret.height + GAP;
    const roomBelow = input.windowHeight - top - MARGIN;
    const roomAbove = caretLineTop - MARGIN;
    let left = input.fieldLeft + input.caret.left - input.scrollLeft;
    left = Math.min(left, input.windowWidth - POPUP_WIDTH - MARGIN);
    left = Math.max(left, MARGIN);
    if (roomBelow < MIN_ROOM_BELOW && roomAbove > roomBelow) {
        return {
            left,
            height: Math.min(POPUP_MAX_HEIGHT, roomAbove),
            bottom: input.windowHeight - (caretLineTop - GAP),
        };
    }
    return { left, height: Math.min(POPUP_MAX_HEIGHT, roomBelow), top };
}
