// A call made on a timer waits for nobody: when the backend answers slower
// than the timer fires, the calls would gather without bound. Wrapped, a
// call while the last one is under way does nothing.

/** `run`, skipped while its last call has not ended. */
export function oneAtATime(run: () => Promise<void>): () => Promise<void> {
    let busy = false;
    return async () => {
        if (busy) return;
        busy = true;
        try {
            await run();
        } finally {
            busy = false;
        }
    };
}
