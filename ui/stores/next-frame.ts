// Waiting for the page to draw: until the next animation frame, or a
// time-out for a page that draws none (a hidden window gets no frames).

/**
 * `afterDrawing`: the wait ends in a task after the frame instead of in its
 * callback, once the frame has been drawn: work done then is drawn in the
 * next frame instead of lengthening this one.
 */
export function nextFrame(timeoutMs: number, afterDrawing = false): Promise<void> {
    return new Promise((resolve) => {
        let frame: number | null = null;
        const finish = () => {
            clearTimeout(timer);
            if (frame !== null) cancelAnimationFrame(frame);
            if (afterDrawing) setTimeout(resolve, 0);
            else resolve();
        };
        const timer = setTimeout(finish, timeoutMs);
        if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(finish);
    });
}
