// Every call the fake backend answers is checked against the backend's own
// tables (the generated contract): the command or service command must
// exist, and a command's arguments must be the keys it declares, of their
// kinds, with the required ones present. A call that the real backend would
// refuse or silently drop fails the test that made it, even when the code
// under test swallows the error.

import { COMMANDS, SERVICES } from "$stores/backend-contract";

const violations: string[] = [];

const KINDS: Record<string, (v: unknown) => boolean> = {
    text: (v) => typeof v === "string",
    id: (v) => typeof v === "string",
    flag: (v) => typeof v === "boolean",
    count: (v) => Number.isInteger(v) && (v as number) >= 0,
    port: (v) => Number.isInteger(v) && (v as number) >= 0 && (v as number) <= 65535,
    number: (v) => typeof v === "number" && Number.isFinite(v),
    texts: (v) => Array.isArray(v) && v.every((x) => typeof x === "string"),
    json: () => true,
    record: (v) => typeof v === "object" && v !== null,
};

/** What is wrong with the call (with `args`) or with the name alone (without), or null. */
export function contractViolation(cmd: string, args?: Record<string, unknown>): string | null {
    if (cmd.startsWith("plugin:")) {
        const [service, command] = cmd.slice("plugin:".length).split("|");
        const commands = (SERVICES as Record<string, readonly string[]>)[service];
        if (!commands) return `${cmd}: the backend has no desktop service "${service}"`;
        return commands.includes(command) ? null : `${cmd}: the service "${service}" has no command "${command}"`;
    }
    const declared = (COMMANDS as Record<string, Record<string, string>>)[cmd];
    if (!declared) return `${cmd}: the backend has no such command`;
    if (!args) return null;
    for (const key of Object.keys(args))
        if (!(key in declared)) return `${cmd}: the backend takes no argument "${key}"`;
    for (const [key, spec] of Object.entries(declared)) {
        const optional = spec.endsWith("?");
        const kind = optional ? spec.slice(0, -1) : spec;
        const value = args[key];
        if (value === undefined || value === null) {
            if (!optional) return `${cmd}: the required argument "${key}" is missing`;
        } else if (!KINDS[kind](value)) {
            return `${cmd}: "${key}" is no ${kind}: ${JSON.stringify(value)}`;
        }
    }
    return null;
}

/** Checks a call and keeps what is wrong for the end of the test. */
export function checkCall(cmd: string, args?: Record<string, unknown>): string | null {
    const wrong = contractViolation(cmd, args);
    if (wrong) violations.push(wrong);
    return wrong;
}

/** The violations since the last call, emptied. */
export function takeViolations(): string[] {
    return violations.splice(0);
}
