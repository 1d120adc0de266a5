// A backend for unit tests: records every call, answers commands by name,
// keeps a settings file in memory and delivers events like the window does.

import { beforeEach } from "vitest";
import { setTransport, type Transport } from "$stores/backend";
import { checkCall } from "./backend-contract-check";

export interface Call {
    cmd: string;
    args: Record<string, unknown>;
}

type Answer = (args: Record<string, unknown>, call: Call) => unknown;

export class FakeBackend implements Transport {
    calls: Call[] = [];
    /** The shared settings file, as the key-value store service keeps it. */
    file = new Map<string, unknown>();
    fileWrites = 0;
    /** The desktop credential store: account -> secret. */
    keyring = new Map<string, string>();
    private answers = new Map<string, Answer>();
    private subscriptions = new Map<number, string>();
    private nextSubscription = 1;
    private queue: Array<[string, unknown]> = [];
    private waiting: ((batch: Array<[string, unknown]> | null) => void) | null = null;
    failAll = false;

    constructor() {
        this.on("plugin:event|listen", (a) => {
            const id = this.nextSubscription++;
            this.subscriptions.set(id, String(a.event));
            return id;
        });
        this.on("plugin:event|unlisten", (a) => {
            this.subscriptions.delete(Number(a.eventId));
            return null;
        });
        this.on("plugin:event|emit", (a) => {
            this.emitEvent(String(a.event), a.payload);
            return null;
        });
        this.on("plugin:log|log", () => null);
        this.on("plugin:store|load", () => 1);
        this.on("plugin:store|entries", () => [...this.file.entries()]);
        this.on("plugin:store|get", (a) => {
            const key = String(a.key);
            return [this.file.get(key) ?? null, this.file.has(key)];
        });
        this.on("plugin:store|set", (a) => {
            this.file.set(String(a.key), structuredClone(a.value));
            return null;
        });
        this.on("plugin:store|delete", (a) => this.file.delete(String(a.key)));
        this.on("plugin:store|save", () => {
            this.fileWrites++;
            return null;
        });
        this.on("plugin:store|reload", () => null);
        this.on("plugin:keyring|get_password", (a) => this.keyring.get(String(a.user)) ?? null);
        this.on("plugin:keyring|set_password", (a) => {
            this.keyring.set(String(a.user), String(a.password));
            return null;
        });
        this.on("plugin:keyring|delete_password", (a) => {
            this.keyring.delete(String(a.user));
            return null;
        });
    }

    /** Answers `cmd` with a value, or with what a function returns; a thrown text is the error. */
    on(cmd: string, answer: Answer): this;
    on(cmd: string, value: unknown): this;
    on(cmd: string, answer: unknown): this {
        checkCall(cmd);
        this.answers.set(cmd, typeof answer === "function" ? (answer as Answer) : () => answer);
        return this;
    }

    /** Makes `cmd` fail with `text`. */
    fail(cmd: string, text: string): this {
        return this.on(cmd, () => {
            throw text;
        });
    }

    async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
        const call = { cmd, args: structuredClone(args) };
        this.calls.push(call);
        const wrong = checkCall(cmd, args ?? {});
        await Promise.resolve();
        if (wrong) throw wrong;
        if (this.failAll && !cmd.startsWith("plugin:log")) throw `Failed: ${cmd}`;
        const answer = this.answers.get(cmd);
        if (!answer) throw `Command ${cmd} not found`;
        return answer(call.args, call);
    }

    /** The tabs each request for events asked to get whole again, when it named any. */
    resyncs: string[][] = [];

    nextEvents(resync: string[] = []): Promise<Array<[string, unknown]> | null> {
        if (resync.length > 0) this.resyncs.push([...resync]);
        if (this.queue.length > 0) {
            const batch = this.queue;
            this.queue = [];
            return Promise.resolve(batch);
        }
        return new Promise((resolve) => (this.waiting = resolve));
    }

    /** Delivers an event to this window's subscribers, as the backend does. */
    emitEvent(event: string, payload: unknown): void {
        if (![...this.subscriptions.values()].includes(event)) return;
        this.queue.push([event, structuredClone(payload ?? null)]);
        if (this.waiting) {
            const resolve = this.waiting;
            this.waiting = null;
            const batch = this.queue;
            this.queue = [];
            resolve(batch);
        }
    }

    /** The calls of one command (or all application commands when none is named). */
    callsOf(cmd?: string): Call[] {
        return this.calls.filter((c) => (cmd ? c.cmd === cmd : !c.cmd.startsWith("plugin:")));
    }

    /** Diagnostic lines written to the log service. */
    logLines(): string[] {
        return this.callsOf("plugin:log|log").map((c) => String(c.args.message));
    }

    subscribedTo(event: string): boolean {
        return [...this.subscriptions.values()].includes(event);
    }
}

export function installFakeBackend(): FakeBackend {
    const fake = new FakeBackend();
    setTransport(fake);
    return fake;
}

/**
 * A new module graph with a fake backend installed: every store module
 * imported after this call is a fresh instance, as in a newly opened window.
 */
export async function freshWindow(): Promise<FakeBackend> {
    const { vi } = await import("vitest");
    vi.resetModules();
    const fake = new FakeBackend();
    const backend = await import("$stores/backend");
    backend.setTransport(fake);
    return fake;
}

/**
 * A fresh window before each test of the file (see freshWindow); the answer always
 * stands for the running test's backend. `clearStorage` also empties the browser storage.
 */
export function freshWindowEachTest(options: { clearStorage?: boolean } = {}): FakeBackend {
    let current: FakeBackend | null = null;
    beforeEach(async () => {
        current = await freshWindow();
        if (options.clearStorage) localStorage.clear();
    });
    const now = (): FakeBackend => {
        if (current === null) throw new Error("the fake backend is made before each test: use it inside one");
        return current;
    };
    return new Proxy({} as FakeBackend, {
        get(_, key) {
            const value: unknown = Reflect.get(now(), key);
            return typeof value === "function" ? value.bind(now()) : value;
        },
        set: (_, key, value) => Reflect.set(now(), key, value),
    });
}

/** Lets pending promise callbacks run (several rounds of the microtask queue). */
export async function settle(rounds = 20): Promise<void> {
    for (let i = 0; i < rounds; i++) await Promise.resolve();
}
