// Types the pages share with the framework and the packages they use.
import type { DndEvent } from "svelte-dnd-action";

declare global {
    namespace svelteHTML {
        // The drag-and-drop lists report a tentative order and the dropped one;
        // each list's handler knows the type of its own items.
        interface HTMLAttributes<T> {
            onconsider?: (event: CustomEvent<DndEvent<any>>) => void;
            onfinalize?: (event: CustomEvent<DndEvent<any>>) => void;
        }
    }
}

export {};
