// The state of one suggestion list attached to a text field: the debounce
// timer, the request for suggestions, the selection and the insertion. The
// field itself is reached through a small interface, so the whole behaviour
// runs without a page.

import { errorText } from "./backend";
import { log } from "./logger";
import {
    contextOf,
    insertSuggestion,
    type CaretPosition,
    type Insertion,
    type Suggestion,
    type SuggestionContext,
    type SuggestionProvider,
} from "./suggestions";

/** The text field as the list needs it. */
export interface SuggestionField {
    read(): { value: string; selectionStart: number };
    measureCaret(): CaretPosition | null;
    /** Marks the field while a list is shown, so that page-wide keys leave it alone. */
    markOpen(open: boolean): void;
    /** Puts the new text and caret in the field and tells its listeners. */
    apply(insertion: Insertion): void;
}

export const BLUR_CLOSE_DELAY_MS = 150;

export class SuggestionPopupState {
    suggestions = $state.raw<Suggestion[]>([]);
    selectedIndex = $state(0);
    caret = $state<CaretPosition | null>(null);
    open = $state(false);

    provider: SuggestionProvider;
    debounceMs: number;
    maxSuggestions: number;

    private field: SuggestionField | null = null;
    private context: SuggestionContext | null = null;
    private timer: ReturnType<typeof setTimeout> | null = null;
    private blurTimer: ReturnType<typeof setTimeout> | null = null;
    // Answers to requests made before the list was last closed are dropped.
    private generation = 0;

    constructor(provider: SuggestionProvider, debounceMs = 150, maxSuggestions = 20) {
        this.provider = provider;
        this.debounceMs = debounceMs;
        this.maxSuggestions = maxSuggestions;
    }

    attach(field: SuggestionField): void {
        this.detach();
        this.field = field;
    }

    /** Stops listening: pending timers are cancelled and the list closes. */
    detach(): void {
        this.cancelTimers();
        this.close();
        this.field = null;
    }

    /** Every input restarts the timer; only the last input within the interval asks. */
    input(): void {
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = setTimeout(() => {
            this.timer = null;
            void this.request();
        }, this.debounceMs);
    }

    async request(): Promise<void> {
        const field = this.field;
        if (!field) return;
        const { value, selectionStart } = field.read();
        const context = contextOf(value, selectionStart);
        if (!this.provider.shouldTrigger(context)) {
            this.close();
            return;
        }
        const caret = field.measureCaret();
        const generation = this.generation;
        this.context = context;
        let list: Suggestion[];
        try {
            list = await this.provider.getSuggestions(context);
        } catch (error) {
            log.error(`Failed to get suggestions: ${errorText(error)}`);
            this.close();
            return;
        }
        if (generation !== this.generation || this.field !== field) return;
        this.suggestions = list.slice(0, this.maxSuggestions);
        this.caret = caret;
        this.selectedIndex = 0;
        this.open = this.suggestions.length > 0;
        field.markOpen(this.open);
    }

    /** Handles a key press while the list is shown; true when the key was taken. */
    keydown(event: KeyboardEvent): boolean {
        const count = this.suggestions.length;
        if (!this.open || count === 0) return false;
        switch (event.key) {
            case "ArrowDown":
                event.preventDefault();
                this.selectedIndex = (this.selectedIndex + 1) % count;
                return true;
            case "ArrowUp":
                event.preventDefault();
                this.selectedIndex = (this.selectedIndex - 1 + count) % count;
                return true;
            case "Enter":
                // Shift+Enter is a line break, even while the list shows: the list was for the line it leaves.
                if (event.shiftKey) {
                    this.close();
                    return false;
                }
                if (!this.accept(this.selectedIndex)) return false;
                event.preventDefault();
                return true;
            case "Tab":
                if (!this.accept(this.selectedIndex)) return false;
                event.preventDefault();
                return true;
            case "Escape":
                event.preventDefault();
                event.stopImmediatePropagation();
                this.close();
                return true;
            default:
                return false;
        }
    }

    /**
     * Inserts the entry at `index`; false when nothing was inserted. Keys typed
     * since the list was computed are kept: while the text still asks for
     * suggestions the entry goes in at the caret as it is now, and once it no
     * longer does the list closes and the key is the field's.
     */
    accept(index: number): boolean {
        const suggestion = this.suggestions[index];
        const recorded = this.context;
        const field = this.field;
        if (!suggestion || !recorded || !field) return false;
        const { value, selectionStart } = field.read();
        let context = recorded;
        if (value !== recorded.fullText || selectionStart !== recorded.cursorPosition) {
            context = contextOf(value, selectionStart);
            if (!this.provider.shouldTrigger(context)) {
                this.close();
                return false;
            }
        }
        const insertion = insertSuggestion(this.provider, suggestion, context);
        this.close();
        field.apply(insertion);
        this.provider.inserted?.(suggestion);
        return true;
    }

    /** Losing the focus closes the list a little later, so that a click in it still counts. */
    blur(): void {
        if (this.blurTimer !== null) clearTimeout(this.blurTimer);
        this.blurTimer = setTimeout(() => {
            this.blurTimer = null;
            this.close();
        }, BLUR_CLOSE_DELAY_MS);
    }

    close(): void {
        this.generation++;
        const wasOpen = this.open;
        this.suggestions = [];
        this.selectedIndex = 0;
        this.caret = null;
        this.context = null;
        this.open = false;
        if (wasOpen) this.field?.markOpen(false);
    }

    private cancelTimers(): void {
        if (this.timer !== null) clearTimeout(this.timer);
        if (this.blurTimer !== null) clearTimeout(this.blurTimer);
        this.timer = null;
        this.blurTimer = null;
    }
}
