// A list's own copy of a store's items: taken right after the list is
// shown (its spinner drawn first) and again on the event that announces a
// saved item from any window.

import { listen } from "$stores/backend";
import type { EventName } from "$stores/events";

export class ListSnapshot<T> {
    items = $state.raw<T[]>([]);
    error = $state<string | null>(null);
    loading = $state(true);

    constructor(
        private readonly source: { refresh(): Promise<void>; error: string | null },
        private readonly read: () => T[],
        private readonly event: EventName,
    ) {}

    /** Takes the store's items and error as they are now. */
    copy(): void {
        this.items = this.read();
        this.error = this.source.error;
    }

    async load(): Promise<void> {
        await this.source.refresh();
        this.copy();
        this.loading = false;
    }

    /** For the list's effect; the returned function ends the subscription. */
    show(): () => void {
        const timer = setTimeout(() => void this.load(), 0);
        const stop = listen(this.event, () => void this.load());
        return () => {
            clearTimeout(timer);
            void stop.then((unlisten) => unlisten());
        };
    }
}
