// Which rendered element shows which item of the virtual list. Building a
// row costs far more than changing what it shows, and a live tab at the
// bottom brings new items into every position at each update: so an item
// still in range keeps its element, and an item that comes into range takes
// the element of one that left instead of a new one. While the list follows
// its newest items, the items move up through the view at every update: then
// each place in view keeps its element, so that no element has to move.

export class RowSlots {
    /** The slot of each key in range at the last assignment. */
    private slotOf = new Map<string, number>();
    /** The slots of the last assignment, in item order. */
    private order: number[] = [];
    /** Slots no item has held since they were released, for reuse before new numbers. */
    private spare: number[] = [];
    private next = 0;

    /**
     * The slot of each key, in the order of the keys; no two keys share a slot.
     * `byPlace`: the slots go by place in the range, as at the last assignment,
     * whichever items hold the places now.
     */
    assign(keys: readonly string[], byPlace = false): number[] {
        const slots: number[] = new Array(keys.length);
        const slotOf = new Map<string, number>();
        const taken = new Set<number>();
        for (let i = 0; i < keys.length && !byPlace; i++) {
            const slot = this.slotOf.get(keys[i]);
            if (slot === undefined || slotOf.has(keys[i])) continue;
            slots[i] = slot;
            slotOf.set(keys[i], slot);
            taken.add(slot);
        }
        // Freed slots are handed out in their old order, so that the elements
        // need not move when all items are new.
        const free = byPlace ? this.order : this.order.filter((slot) => !taken.has(slot));
        let f = 0;
        for (let i = 0; i < keys.length; i++) {
            if (slots[i] !== undefined) continue;
            const slot = f < free.length ? free[f++] : (this.spare.pop() ?? this.next++);
            slots[i] = slot;
            if (!slotOf.has(keys[i])) slotOf.set(keys[i], slot);
        }
        for (; f < free.length; f++) this.spare.push(free[f]);
        this.slotOf = slotOf;
        this.order = slots;
        return slots;
    }
}
