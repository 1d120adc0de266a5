// The two-click confirmation of a list's delete buttons: the first click
// arms one button for 3 seconds, a second click on it confirms. Arming
// another button moves the armed state there.

export const ARM_MS = 3000;

export class ArmedDelete {
    armedId = $state<string | null>(null);
    private timer: ReturnType<typeof setTimeout> | null = null;

    /** True when this click confirms the deletion. */
    click(id: string): boolean {
        if (this.armedId === id) {
            this.disarm();
            return true;
        }
        this.armedId = id;
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = setTimeout(() => {
            if (this.armedId === id) this.armedId = null;
            this.timer = null;
        }, ARM_MS);
        return false;
    }

    disarm(): void {
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = null;
        this.armedId = null;
    }
}
