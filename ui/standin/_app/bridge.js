// The page's bindings to the backend. Commands: a JSON text
// {"cmd", "args"} posted to the "tarnwick" handler, answered with
// {"ok": value} or {"error": text}. Events: the page asks the
// "tarnwickEvents" handler for the next batch, a JSON array of
// [name, payload] pairs, and asks again once it has handled them.
//
// Desktop services ("plugin:<service>|<command>") and their arguments:
//   event     listen {event} -> id; unlisten {event, eventId}; emit {event, payload}
//   store     load {path} -> rid (a name under the data directory, e.g. "settings.json");
//             get {rid, key} -> [value, exists]; set {rid, key, value}; has, delete {rid, key};
//             clear, reset, keys, values, entries ([[key, value]]), length, reload, save {rid}
//   resources close {rid}
//   dialog    open {title?, defaultPath?, directory?, multiple?, filters?: [{name, extensions}]}
//             -> path, [paths] or null; save {...} -> path or null; ask, confirm {message, title?}
//             -> boolean; message {message, title?}
//   keyring   set_password {service, user, password}; get_password {service, user} -> text or
//             null; delete_password {service, user}
//   window    close; set_min_size {width, height} (or {value: null}); set_size; set_focus; title;
//             is_maximized, is_fullscreen, is_focused, inner_size, outer_position, ...
//   app       version, name, identifier; log log {level: 1 trace .. 5 error, message}
//   opener    open_url {url} (mailto:, tel:, http://, https:// only)
//   clipboard-manager write_text {text}; process restart, exit; updater check -> null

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
