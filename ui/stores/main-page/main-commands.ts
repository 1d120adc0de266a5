// Every command of the main window, one row each: the shortcut's action (the
// row's id is the shortcut's), the application menu's event that runs it, and
// the context menus' items. The keyboard, the menu events and the context
// menus run these rows and nothing else.

import { copyText } from "../clipboard";
import { CommandRegistry, type Command } from "../command-registry";
import { focusedField, VIM_AFTER_Z, VIM_UNFOCUS } from "../keyboard-manager";
import type { MainPage } from "../main-page.svelte";
import { valueText } from "../page-menus.svelte";
import { toast } from "../toast";

export const SEQUENCE_MS = 600;
export const FORGET_MS = 650;
export const COLLAPSED_ROW_HEIGHT = 36;

/** What the keyboard needs to know of an entry of the active tab's list. */
interface KeyItem {
    id: string;
    Json?: { raw?: string; value?: unknown };
    Plain?: string;
}

/** A field's value chosen from a context menu. */
export interface FieldValue {
    field: string;
    value: string;
}

/** The first key of a two-key sequence ("gg", "za"), remembered for a moment. */
class KeySequence {
    private at: number | null = null;
    private timer: ReturnType<typeof setTimeout> | null = null;

    /** Whether the first key came less than 600 ms ago; the next press starts anew. */
    follows(): boolean {
        const recent = this.at !== null && Date.now() - this.at < SEQUENCE_MS;
        if (recent) this.at = null;
        return recent;
    }

    remember(): void {
        this.at = Date.now();
        this.cancel();
        this.timer = setTimeout(() => (this.at = null), FORGET_MS);
    }

    cancel(): void {
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = null;
    }
}

export class MainCommands {
    readonly registry = new CommandRegistry("main");
    private readonly g = new KeySequence();
    private readonly z = new KeySequence();

    constructor(private readonly page: MainPage) {
        const main = <A>(row: Omit<Command<A>, "window">): Command<A> => ({ ...row, window: "main" });
        const hasTab = () => page.active !== null;
        const withFocused = () => hasTab() && this.focusedItem() !== null;
        const onFocused = (act: (id: string) => void) => () => act(this.focusedItem()!.id);

        this.registry.add<KeyboardEvent | undefined>(
            // System.
            main({ id: "system.settings", run: () => page.modals.openSettings(), menu: { event: "menu-settings" } }),
            main({
                id: "system.escape",
                run: () => {
                    const field = focusedField();
                    if (field && !field.hasAttribute("data-autocomplete-open")) field.blur();
                },
            }),
            main({ id: "system.help", run: () => page.modals.toggleKeyboardHelp() }),
            // Navigation.
            main({
                id: "navigation.down",
                when: hasTab,
                run: () => {
                    const [count, at] = [this.items().length, this.focused()];
                    if (at === -1 && count > 0) this.focus(0);
                    else if (at >= 0 && at < count - 1) this.focus(at + 1);
                },
            }),
            main({
                id: "navigation.up",
                when: hasTab,
                run: () => {
                    const [count, at] = [this.items().length, this.focused()];
                    if (at === -1 && count > 0) this.focus(count - 1);
                    else if (at > 0) this.focus(at - 1);
                },
            }),
            main({ id: "navigation.pageDown", run: () => this.scrollPage(0.9) }),
            main({ id: "navigation.pageUp", run: () => this.scrollPage(-0.9) }),
            main({ id: "navigation.home", run: () => this.items().length > 0 && this.scrollTo(0) }),
            main({
                id: "navigation.end",
                run: () => this.items().length > 0 && this.scrollTo(this.items().length - 1),
            }),
            main({ id: "navigation.focusSearch", run: () => page.queryBar?.focus() }),
            // Actions.
            main({ id: "actions.expand", when: withFocused, run: onFocused((id) => page.logs.toggleExpand(id)) }),
            main({ id: "actions.pin", when: withFocused, run: onFocused((id) => void page.pins.togglePinLog(id)) }),
            main({ id: "actions.copy", when: withFocused, run: () => void this.copy(this.focusedItem()!) }),
            main({ id: "actions.clear", run: () => void page.logs.clearLogs(), menu: { event: "menu-clear-logs" } }),
            main({ id: "actions.saveQuery", run: () => page.queryBar?.openSaveQueryDialog?.() }),
            main({ id: "actions.openSavedQueries", run: () => page.queryBar?.openSavedQueriesModal?.() }),
            main({ id: "actions.openHistory", run: () => page.queryBar?.openHistoryModal?.() }),
            // Tabs.
            main({ id: "tabs.new", run: () => page.modals.openNewTabDialog(), menu: { event: "menu-new-tab" } }),
            main({
                id: "tabs.close",
                run: () => page.tabActions.requestCloseActiveTab(),
                menu: { event: "menu-close-tab" },
            }),
            main({
                id: "tabs.settings",
                run: () => page.tabActions.openActiveTabSettings(),
                menu: { event: "menu-tab-settings" },
            }),
            main({ id: "tabs.next", run: () => page.tabActions.switchRelative(1), menu: { event: "menu-next-tab" } }),
            main({ id: "tabs.prev", run: () => page.tabActions.switchRelative(-1), menu: { event: "menu-prev-tab" } }),
            ...[1, 2, 3, 4, 5, 6, 7, 8, 9].map((n) =>
                main<KeyboardEvent | undefined>({
                    id: `tabs.switch${n}`,
                    run: () => page.tabActions.switchToNumber(n),
                    menu: { event: "menu-switch-tab", payload: n },
                }),
            ),
            // View.
            main({ id: "view.sidebar", run: () => page.sidebar.toggle() }),
            main({
                id: "view.autoScroll",
                run: () => page.scroll.toggleAutoScroll(),
                menu: { event: "menu-toggle-autoscroll" },
            }),
            main({ id: "view.mode", run: () => page.logs.toggleViewMode(), menu: { event: "menu-toggle-view-mode" } }),
            // Vim.
            main({ id: "vim.down", run: () => this.vimStep(1) }),
            main({ id: "vim.up", run: () => this.vimStep(-1) }),
            main({
                id: "vim.top",
                run: () => {
                    if (!this.g.follows()) this.g.remember();
                    else if (this.items().length > 0) this.focus(0);
                },
            }),
            main({ id: "vim.bottom", run: () => this.focus(this.items().length - 1) }),
            main({ id: "vim.expand", when: withFocused, run: onFocused((id) => page.active?.expand(id)) }),
            main({ id: "vim.collapse", when: withFocused, run: onFocused((id) => page.active?.collapse(id)) }),
            main({ id: "vim.toggle", run: () => this.z.remember(), keepsDefault: true }),
            main({ id: "vim.marker", when: withFocused, run: onFocused((id) => void page.markers.addMarkerAbove(id)) }),
            main({
                id: "vim.prevPinOrMarker",
                when: () => this.items().length > 0,
                run: () => this.jumpToPinOrMarker(-1),
            }),
            main({
                id: "vim.nextPinOrMarker",
                when: () => this.items().length > 0,
                run: () => this.jumpToPinOrMarker(1),
            }),
            main({ id: "vim.pin", when: withFocused, run: onFocused((id) => void page.pins.togglePinLog(id)) }),
            main({ id: "vim.halfDown", when: (event) => !event?.ctrlKey, run: () => this.scrollPage(0.5) }),
            main({ id: "vim.halfUp", when: (event) => !event?.ctrlKey, run: () => this.scrollPage(-0.5) }),
            main({ id: VIM_UNFOCUS, run: () => page.logs.setFocusedIndex(-1) }),
            main({
                id: VIM_AFTER_Z,
                when: () => this.z.follows(),
                run: () => {
                    const item = this.focusedItem();
                    if (item) page.logs.toggleExpand(item.id);
                },
            }),
        );

        // The context menus' items.
        this.registry.add<string>(
            main({ id: "log.parserDetail", run: (logId) => page.parserInfo.showById(logId) }),
            main({ id: "log.addMarkerAbove", run: (logId) => void page.markers.addMarkerAbove(logId) }),
            main({ id: "log.addMarkerBelow", run: (logId) => void page.markers.addMarkerBelow(logId) }),
            main({ id: "field.displayInHeader", run: (path) => page.fields.displayInHeader(path) }),
            main({ id: "field.removeFromDisplay", run: (field) => page.fields.removeFromDisplay(field) }),
        );
        this.registry.add<unknown>(
            main({
                // A value of an entry's tree or of a row's header; a clipboard that refuses is said so.
                id: "value.copy",
                run: (value) =>
                    void copyText(valueText(value, 2)).then((ok) =>
                        ok ? toast.success("Value copied to clipboard") : toast.error("Failed to copy to clipboard"),
                    ),
            }),
        );
        this.registry.add<() => void>(main({ id: "value.toggleRaw", run: (toggle) => toggle() }));
        this.registry.add<FieldValue>(
            main({
                id: "field.filterBy",
                run: ({ field, value }) => {
                    page.filters.handleFieldClick(field, value);
                    toast.success(`Filtering by ${field}: ${value}`);
                },
            }),
            main({
                id: "field.exclude",
                run: ({ field, value }) => {
                    page.filters.handleFieldExclude(field, value);
                    toast.success(`Excluding ${field}: ${value}`);
                },
            }),
        );
    }

    stop(): void {
        this.g.cancel();
        this.z.cancel();
    }

    private items(): readonly KeyItem[] {
        return this.page.view.logs as unknown as readonly KeyItem[];
    }

    private focused(): number {
        return this.page.view.focusedLogIndex;
    }

    private focusedItem(): KeyItem | null {
        const items = this.items();
        const i = this.focused();
        return i >= 0 && i < items.length ? items[i] : null;
    }

    /** The user's scroll to an entry: the view stops following first. */
    private scrollTo(index: number): void {
        if (index < 0) return;
        this.page.scroll.userMovesView();
        this.page.scroll.handle?.scrollToIndex(index);
    }

    private focus(index: number): void {
        this.page.logs.setFocusedIndex(index);
        this.scrollTo(index);
    }

    private vimStep(direction: 1 | -1): void {
        const [count, at] = [this.items().length, this.focused()];
        if (count > 0 && at === -1) {
            const firstVisible = Math.max(0, this.page.scroll.handle?.getVisibleRange().start ?? 0);
            this.focus(Math.min(firstVisible, count - 1));
        } else if (direction > 0 && at >= 0 && at < count - 1) this.focus(at + 1);
        else if (direction < 0 && at > 0) this.focus(at - 1);
    }

    private jumpToPinOrMarker(direction: 1 | -1): void {
        const items = this.items();
        const state = this.page.active;
        const at = this.focused();
        const last = items.length - 1;
        const from = direction < 0 ? (at >= 0 ? at - 1 : last) : at >= 0 ? at + 1 : 0;
        for (let i = from; i >= 0 && i <= last; i += direction) {
            if (state && (state.pinnedLogs.has(items[i].id) || state.isMarker(items[i].id))) {
                this.focus(i);
                return;
            }
        }
    }

    /** Scrolls the list by a fraction of its height and moves the focus by as many collapsed rows. */
    scrollPage(fraction: number): void {
        const container = this.page.scroll.handle?.scrollElement?.() ?? document.querySelector("main");
        const height = container?.clientHeight || 600;
        container?.scrollBy?.({ top: fraction * height, behavior: "smooth" });
        if (!this.page.active) return;
        const items = this.items();
        if (items.length === 0) return;
        const step = Math.max(10, Math.floor((height / COLLAPSED_ROW_HEIGHT) * Math.abs(fraction)));
        const from = Math.max(0, this.focused());
        this.focus(Math.min(items.length - 1, Math.max(0, from + Math.sign(fraction) * step)));
    }

    private async copy(item: KeyItem): Promise<void> {
        let text: string;
        let done: string;
        if (item.Json) {
            text = item.Json.raw ?? JSON.stringify(item.Json.value, null, 2);
            done = "Log JSON copied to clipboard";
        } else if (typeof item.Plain === "string") {
            text = item.Plain;
            done = "Log text copied to clipboard";
        } else {
            return;
        }
        if (await copyText(text)) toast.success(done);
        else toast.error("Failed to copy to clipboard");
    }
}
