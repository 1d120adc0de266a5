// What a page must undo when it goes away: subscriptions and listeners,
// disposed in reverse order of adding.

import { errorText } from "./backend";
import { log } from "./logger";

export class ListenerManager {
    private disposers: Array<() => void> = [];

    add(disposer: () => void): void {
        this.disposers.push(disposer);
    }

    async addAsync(registration: Promise<() => void>): Promise<void> {
        try {
            this.add(await registration);
        } catch (error) {
            log.error(`[listenerManager] Failed to register listener: ${errorText(error)}`);
        }
    }

    cleanup(): void {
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
