// The main page's side of a settings profile: where an export reads the font,
// the active tab's field display and the sidebar, and where an import writes
// them.

import type { ProfilePage, ProfileTabState } from "../profile-manager";
import { uiStore } from "../ui-state.svelte";
import type { PageSettingsStore } from "./page-settings.svelte";

export interface ProfileSources {
    settings: PageSettingsStore;
    activeState(): ProfileTabState | null;
    saveUiSnapshot(): void;
}

export function profilePage(page: ProfileSources): ProfilePage {
    return {
        font: () => ({ fontSize: page.settings.values.fontSize, fontFamily: page.settings.values.fontFamily }),
        setFont: (fontSize, fontFamily) => page.settings.setFont(fontSize, fontFamily),
        activeState: () => page.activeState(),
        sidebar: () => ({ expanded: uiStore.sidebarExpanded, width: uiStore.sidebarWidth }),
        setSidebar: (expanded, width) => {
            if (expanded !== undefined) uiStore.setSidebarExpanded(expanded);
            if (width !== undefined) uiStore.setSidebarWidth(width);
        },
        saveUiSnapshot: () => page.saveUiSnapshot(),
    };
}
