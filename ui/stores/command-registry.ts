// One table of what a window can be told to do: a row per command with its
// id, the window whose state it changes, when it applies and what it runs.
// The window's keys, the application menu's events and its context menus all
// dispatch through it.

import type { MENU_EVENTS } from "./events";

/** The windows of the application, by label. */
export type WindowLabel = "main" | "pipeline-config" | "pipeline-editor" | "processor-editor";

export type MenuEvent = (typeof MENU_EVENTS)[number];

export interface Command<A = unknown> {
    /** A shortcut's id where the command has a shortcut. */
    id: string;
    /** The window whose state the command changes; it runs in that window only. */
    window: WindowLabel;
    /** Whether it applies now; a key whose command does not apply lets the next shortcut with those keys try. */
    when?: (arg: A) => boolean;
    run: (arg: A) => void;
    /** The application menu's event that runs it, with the number the event carries. */
    menu?: { event: MenuEvent; payload?: number };
    /** A key that ran it keeps its default action. */
    keepsDefault?: boolean;
}

export class CommandRegistry {
    private readonly rows = new Map<string, Command<never>>();

    constructor(readonly window: WindowLabel) {}

    add<A>(...commands: Command<A>[]): this {
        for (const c of commands) {
            if (this.rows.has(c.id)) throw new Error(`Command "${c.id}" is defined twice`);
            this.rows.set(c.id, c as Command<never>);
        }
        return this;
    }

    get(id: string): Command | undefined {
        return this.rows.get(id) as Command | undefined;
    }

    get all(): readonly Command[] {
        return [...this.rows.values()] as Command[];
    }

    /** Runs the command if it belongs to this window and applies now; tells whether it ran. */
    run<A>(id: string, arg?: A): boolean {
        const c = this.rows.get(id) as Command<A | undefined> | undefined;
        if (!c || c.window !== this.window || (c.when && !c.when(arg))) return false;
        c.run(arg);
        return true;
    }

    /** The command that a menu event with this payload runs. */
    forMenu(event: string, payload: unknown): Command | undefined {
        for (const c of this.rows.values()) {
            const menu = c.menu;
            if (menu?.event === event && (menu.payload === undefined || menu.payload === Number(payload)))
                return c as Command;
        }
        return undefined;
    }

    /** Runs what a menu event asks for; an event of no command here does nothing. */
    runMenu(event: string, payload: unknown): boolean {
        const c = this.forMenu(event, payload);
        return c ? this.run(c.id) : false;
    }
}
