// The page's bindings to the backend. Commands: a JSON text
// {"cmd", "args"} posted to the "tarnwick" handler, answered with
// {"ok": value} or {"error": text}. Events: the page asks the
// "tarnwickEvents" handler for the next batch, a JSON array of
// [name, payload] pairs, and asks again once it has handled them.

const handlers = () => window.webkit?.messageHandlers ?? {};

export async function invoke(cmd, args = {}) {
    const commands = handlers().tarnwick;
    if (!commands) throw "The command bridge is not available";
    const reply = JSON.parse(await commands.postMessage(JSON.stringify({ cmd, args })));
    if ("error" in reply) throw reply.error;
    return reply.ok;
}

const listeners = new Map(); // event name -> Map(subscription id -> handler)
let pumping = false;

async function pump() {
    if (pumping) return;
    pumping = true;
    const events = handlers().tarnwickEvents;
    while (events) {
        const text = await events.postMessage("");
        // A page on its way out gets no more events.
        if (typeof text !== "string") break;
        for (const [event, payload] of JSON.parse(text)) {
            for (const handler of [...(listeners.get(event)?.values() ?? [])]) {
                try {
                    handler({ event, payload });
                } catch (error) {
                    console.error(error);
                }
            }
        }
    }
    pumping = false;
}

export async function listen(event, handler) {
    const id = await invoke("plugin:event|listen", { event });
    if (!listeners.has(event)) listeners.set(event, new Map());
    listeners.get(event).set(id, handler);
    pump();
    return async () => {
        listeners.get(event)?.delete(id);
        await invoke("plugin:event|unlisten", { event, eventId: id });
    };
}

export function emit(event, payload = null) {
    return invoke("plugin:event|emit", { event, payload });
}
