// Short feedback messages of one window, shown by its toast container.

export type ToastType = "success" | "error" | "warning" | "info";

export interface Toast {
    id: number;
    message: string;
    type: ToastType;
    duration: number;
}

type Listener = (toasts: Toast[]) => void;

export const DEFAULT_TOAST_DURATION = 3000;

export class ToastStore {
    private toasts: Toast[] = [];
    private listeners = new Set<Listener>();
    private nextId = 1;

    show(message: string, type: ToastType = "info", duration = DEFAULT_TOAST_DURATION): number {
        const toast: Toast = { id: this.nextId++, message, type, duration };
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
