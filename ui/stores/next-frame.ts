// Waiting for the page to draw: until the next animation frame, or a
// time-out for a page that draws none (a hidden window gets no frames).

export function nextFrame(timeoutMs: number): Promise<void> {
    return new Promise((resolve) => {
        let frame: number | null = null;
        const finish = () => {
            clearTimeout(timer);
            if (frame !== null) cancelAnimationFrame(frame);
            resolve();
        };
        const timer = setTimeout(finish, timeoutMs);
        if (typeof requestAnimationFrame === "function") frame = requestAnimationFrame(finish);
    });
}
