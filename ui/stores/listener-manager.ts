// What a page must undo when it goes away: subscriptions and listeners,
// disposed in reverse order of adding.

import { errorText } from "./backend";
import { log } from "./logger";

export class ListenerManager {
    private disposers: Array<() => void> = [];
    /** Counts cleanups: a registration that a cleanup overtook is undone as soon as it is made. */
    private cleanups = 0;

    add(disposer: () => void): void {
        this.disposers.push(disposer);
    }

    async addAsync(registration: Promise<() => void>): Promise<void> {
        const made = this.cleanups;
        try {
            const dispose = await registration;
            if (made === this.cleanups) this.add(dispose);
            else dispose();
        } catch (error) {
            log.error(`[listenerManager] Failed to register listener: ${errorText(error)}`);
        }
    }

    cleanup(): void {
        this.cleanups++;
        const disposers = this.disposers.reverse();
        this.disposers = [];
        for (const dispose of disposers) {
            try {
                dispose();
            } catch (error) {
                log.error(`[listenerManager] Failed to dispose listener: ${errorText(error)}`);
            }
        }
    }
}
