// Types the pages share with the framework and the packages they use.
import type { DndEvent } from "svelte-dnd-action";

declare global {
    namespace svelteHTML {
        // The drag-and-drop lists report a tentative order and the dropped one.
        interface HTMLAttributes<T> {
            onconsider?: (event: CustomEvent<DndEvent<Record<string, unknown> & { id: string }>>) => void;
            onfinalize?: (event: CustomEvent<DndEvent<Record<string, unknown> & { id: string }>>) => void;
        }
    }
}

export {};
