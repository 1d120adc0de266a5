// The one door to the backend. Every store and view calls commands, desktop
// services and events through this module and nothing else touches the
// window's command bridge, so tests replace the bridge in one place.

import type { CommandName, ServiceCommand, ServiceName } from "./backend-contract";
import type { EventMap, EventName } from "./events";
import { nextFrame } from "./next-frame";
import { WindowCache } from "./window-cache";
import { HURRYING_COMMANDS, WINDOW_GAP_MS, WindowPace } from "./window-pace";

/** What carries commands and events between the page and the backend. */
export interface Transport {
    /** Sends one command; resolves with its result or rejects with its error text. */
    invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
    /**
     * Waits for the next batch of events for this window: [name, payload] pairs,
     * or null when no more events will come (the page is going away).
     * `resync` names tabs whose next window must come whole.
     */
    nextEvents(resync?: string[]): Promise<Array<[string, unknown]> | null>;
    /**
     * Waits with a batch that holds a tab's window until the page may handle
     * it: after the next frame is drawn, so that what the batch changes is
     * drawn in the frame after. The next batch is asked for once this one is
     * handled; it waits on the backend's side meanwhile, where a tab's newer
     * window replaces the one not yet taken: a busy tab costs the page one
     * window a frame, and the window is there when the frame is.
     */
    pace?(): Promise<void>;
    /**
     * With `pace`: how long after a handled window the next batch is asked
     * for at the earliest (the user's commands end the wait), so a busy tab's
     * newer windows fold into one on the backend's side meanwhile.
     */
    windowGapMs?: number;
}

interface MessageHandler {
    postMessage(message: string): Promise<unknown>;
}

function messageHandlers(): Record<string, MessageHandler | undefined> {
    const w = globalThis as unknown as { webkit?: { messageHandlers?: Record<string, MessageHandler> } };
    return w.webkit?.messageHandlers ?? {};
}

/** The longest wait for a frame before a batch of events is handled (a hidden page draws none). */
export const PACE_LIMIT_MS = 100;

/** The window's bridge: commands and event batches as JSON texts. */
const windowTransport: Transport = {
    async invoke(cmd, args) {
        const commands = messageHandlers().tarnwick;
        if (!commands) throw "The command bridge is not available";
        const reply = JSON.parse(String(await commands.postMessage(JSON.stringify({ cmd, args })))) as
            { ok: unknown } | { error: string };
        if ("error" in reply) throw reply.error;
        return reply.ok;
    },
    async nextEvents(resync) {
        const events = messageHandlers().tarnwickEvents;
        if (!events) return null;
        const text = await events.postMessage(resync && resync.length > 0 ? JSON.stringify({ resync }) : "");
        if (typeof text !== "string") return null;
        return JSON.parse(text) as Array<[string, unknown]>;
    },
    pace: () => nextFrame(PACE_LIMIT_MS, true),
    windowGapMs: WINDOW_GAP_MS,
};

let transport: Transport = windowTransport;

/** Replaces the bridge (tests use a fake backend); returns the one it replaced. */
export function setTransport(next: Transport): Transport {
    const previous = transport;
    transport = next;
    listeners.clear();
    lostWindowHandlers.clear();
    pumping = false;
    windows = new WindowCache();
    resync = [];
    windowPace.stop();
    windowPace = new WindowPace();
    return previous;
}

/** The text of a failed call: the backend's error text, or the error's message. */
export function errorText(error: unknown): string {
    if (typeof error === "string") return error;
    if (error instanceof Error) return error.message;
    try {
        return JSON.stringify(error);
    } catch {
        return String(error);
    }
}

/**
 * Calls an application command by its plain name with camelCase arguments.
 * The names are the backend's command table's (the generated contract).
 */
export function invoke<T = unknown>(cmd: CommandName, args: Record<string, unknown> = {}): Promise<T> {
    const reply = transport.invoke(cmd, args) as Promise<T>;
    return HURRYING_COMMANDS.has(cmd) ? windowPace.track(reply) : reply;
}

/** Calls a desktop service: "plugin:" + service + "|" + command, as the backend's service table names them. */
export function plugin<T = unknown, S extends ServiceName = ServiceName>(
    service: S,
    command: ServiceCommand<S>,
    args: Record<string, unknown> = {},
): Promise<T> {
    return transport.invoke(`plugin:${service}|${command}`, args) as Promise<T>;
}

export interface BackendEvent<P> {
    event: string;
    payload: P;
}
type Handler = (event: BackendEvent<unknown>) => void;
type LostWindowHandler = (tabId: string) => void;

const listeners = new Map<string, Map<number, Handler>>();
const lostWindowHandlers = new Set<LostWindowHandler>();
let pumping = false;
let windows = new WindowCache();
let resync: string[] = [];
let windowPace = new WindowPace();

async function pump(): Promise<void> {
    if (pumping) return;
    pumping = true;
    const current = transport;
    try {
        while (current === transport) {
            const gap = windowPace.ready();
            if (gap) await gap;
            if (current !== transport) break;
            const asked = resync;
            resync = [];
            const batch = await current.nextEvents(asked);
            if (batch === null || current !== transport) break;
            // Only windows wait for the frame; other events keep their pace.
            const holdsWindow = batch.some(([event]) => event === "tab-window-updated");
            if (current.pace && holdsWindow) await current.pace();
            if (current !== transport) break;
            for (const [event, payload] of batch) {
                if (event === "tab-window-updated") {
                    const whole = windows.take(payload);
                    if (whole === null) {
                        // Cannot happen while both sides count alike; the next window comes whole.
                        const tabId = (payload as { tabId?: unknown } | null)?.tabId;
                        console.error(`[Events] The window of tab ${String(tabId)} could not be rebuilt`);
                        if (typeof tabId === "string") {
                            resync.push(tabId);
                            windowLost(tabId);
                        }
                        continue;
                    }
                    dispatch(event, whole);
                } else {
                    dispatch(event, payload);
                }
            }
            if (current.pace && holdsWindow) windowPace.handled(current.windowGapMs ?? 0);
        }
    } finally {
        if (current === transport) pumping = false;
    }
}

function windowLost(tabId: string): void {
    for (const handler of [...lostWindowHandlers]) {
        try {
            handler(tabId);
        } catch (error) {
            console.error(`[Events] Handler of a lost window failed:`, error);
        }
    }
}

/**
 * Calls `handler` with each tab whose window this page could not rebuild.
 * The tab's next window comes whole, but only once the tab changes: a quiet
 * tab would show nothing until then, so the handler fetches its window.
 * Returns the function that ends it.
 */
export function onWindowLost(handler: LostWindowHandler): () => void {
    lostWindowHandlers.add(handler);
    return () => lostWindowHandlers.delete(handler);
}

function dispatch(event: string, payload: unknown): void {
    const handlers = listeners.get(event);
    if (!handlers) return;
    for (const handler of [...handlers.values()]) {
        // A failing handler must not keep the others or later events from running.
        try {
            handler({ event, payload });
        } catch (error) {
            console.error(`[Events] Handler of ${event} failed:`, error);
        }
    }
}

/**
 * Subscribes to an event from every sender; resolves with the function that
 * ends the subscription.
 */
export async function listen<K extends EventName>(
    event: K,
    handler: (event: BackendEvent<EventMap[K]>) => void,
): Promise<() => void> {
    const id = await plugin<number>("event", "listen", { event });
    let handlers = listeners.get(event);
    if (!handlers) {
        handlers = new Map();
        listeners.set(event, handlers);
    }
    handlers.set(id, handler as Handler);
    void pump();
    return () => {
        listeners.get(event)?.delete(id);
        plugin("event", "unlisten", { event, eventId: id }).catch(() => {});
    };
}

/** Publishes an event to every window, this one included. */
export function emit<K extends EventName>(event: K, payload: EventMap[K]): Promise<void> {
    return plugin<void>("event", "emit", { event, payload: payload ?? null });
}
