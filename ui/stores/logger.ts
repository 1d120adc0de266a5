// Diagnostic lines of the front end go to the desktop log service. Calls are
// not awaited and a failing call is ignored: logging never disturbs a view.

import { plugin } from "./backend";

const LEVELS = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 } as const;
export type LogLevel = keyof typeof LEVELS;

function write(level: LogLevel, message: string): void {
    try {
        plugin("log", "log", { level: LEVELS[level], message }).catch(() => {});
    } catch {
        // no bridge: nothing to write to
    }
}

export const log = {
    trace: (message: string) => write("trace", message),
    debug: (message: string) => write("debug", message),
    info: (message: string) => write("info", message),
    warn: (message: string) => write("warn", message),
    error: (message: string) => write("error", message),
};
