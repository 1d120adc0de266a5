// The system's light or dark preference under a test's control: the page's
// "(prefers-color-scheme: dark)" query and the listeners of its changes.
import { vi } from "vitest";

type Listener = (e: { matches: boolean }) => void;

export class FakeColourScheme {
    dark = false;
    readonly listeners = new Set<Listener>();

    /** Starts light, with no listener, as the page's matchMedia. */
    install(): void {
        this.dark = false;
        this.listeners.clear();
        vi.stubGlobal("matchMedia", (query: string) => ({
            matches: query.includes("dark") && this.dark,
            addEventListener: (_: string, l: Listener) => this.listeners.add(l),
            removeEventListener: (_: string, l: Listener) => this.listeners.delete(l),
        }));
    }
}
