// Short feedback messages of one window, shown by its toast container. A text
// raised again within 5 s of being shown is not shown twice: a burst of equal
// messages would otherwise cover the window.

export type ToastType = "success" | "error" | "warning" | "info";

export interface Toast {
    id: number;
    message: string;
    type: ToastType;
    duration: number;
}

type Listener = (toasts: Toast[]) => void;

export const DEFAULT_TOAST_DURATION = 3000;
/** A text shown again within this time is not shown a second time. */
export const REPEAT_WINDOW_MS = 5000;

export class ToastStore {
    private toasts: Toast[] = [];
    private listeners = new Set<Listener>();
    private nextId = 1;
    /** When each text was last shown, and as which toast; only texts of the last 5 s are kept. */
    private recent = new Map<string, { at: number; id: number }>();

    /** The new toast's id, or the id of the same text's toast shown less than 5 s ago. */
    show(message: string, type: ToastType = "info", duration = DEFAULT_TOAST_DURATION): number {
        const now = Date.now();
        for (const [text, shown] of this.recent) if (now - shown.at >= REPEAT_WINDOW_MS) this.recent.delete(text);
        const earlier = this.recent.get(message);
        if (earlier) return earlier.id;
        const toast: Toast = { id: this.nextId++, message, type, duration };
        this.recent.set(message, { at: now, id: toast.id });
        this.toasts = [...this.toasts, toast];
        this.notify();
        if (duration > 0) setTimeout(() => this.remove(toast.id), duration);
        return toast.id;
    }

    success(message: string, duration?: number): number {
        return this.show(message, "success", duration);
    }
    error(message: string, duration?: number): number {
        return this.show(message, "error", duration);
    }
    warning(message: string, duration?: number): number {
        return this.show(message, "warning", duration);
    }
    info(message: string, duration?: number): number {
        return this.show(message, "info", duration);
    }

    remove(id: number): void {
        if (!this.toasts.some((t) => t.id === id)) return;
        this.toasts = this.toasts.filter((t) => t.id !== id);
        this.notify();
    }

    subscribe(listener: Listener): () => void {
        this.listeners.add(listener);
        listener(this.toasts);
        return () => this.listeners.delete(listener);
    }

    private notify(): void {
        for (const listener of this.listeners) listener(this.toasts);
    }
}

export const toast = new ToastStore();
