import { describe, expect, test, vi } from "vitest";
import { ListenerManager } from "$stores/listener-manager";

describe("what a page undoes when it goes away", () => {
    test("disposers run in reverse order, once", () => {
        const order: string[] = [];
        const listeners = new ListenerManager();
        listeners.add(() => order.push("first"));
        listeners.add(() => order.push("second"));
        listeners.cleanup();
        listeners.cleanup();
        expect(order).toEqual(["second", "first"]);
    });

    test("a registration that ends after the cleanup is undone at once; one made after it is kept", async () => {
        const listeners = new ListenerManager();
        let registered: (dispose: () => void) => void = () => {};
        const late = vi.fn();
        const pending = listeners.addAsync(new Promise((resolve) => (registered = resolve)));
        listeners.cleanup();
        registered(late);
        await pending;
        expect(late).toHaveBeenCalledTimes(1);
        const kept = vi.fn();
        await listeners.addAsync(Promise.resolve(kept));
        expect(kept).not.toHaveBeenCalled();
        listeners.cleanup();
        expect(kept).toHaveBeenCalledTimes(1);
        expect(late).toHaveBeenCalledTimes(1);
    });
});
