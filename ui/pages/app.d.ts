// Types the pages share with the framework and the packages they use.
import type { DndEvent } from "svelte-dnd-action";

declare global {
    namespace svelteHTML {
        // The drag-and-drop lists report a tentative order and the dropped one;
        // each list's handler knows the type of its own items.
        // eslint-disable-next-line @typescript-eslint/no-unused-vars -- merges with svelte's generic declaration
        interface HTMLAttributes<T> {
            // eslint-disable-next-line @typescript-eslint/no-explicit-any
            onconsider?: (event: CustomEvent<DndEvent<any>>) => void;
            // eslint-disable-next-line @typescript-eslint/no-explicit-any
            onfinalize?: (event: CustomEvent<DndEvent<any>>) => void;
        }
    }
}

export {};
