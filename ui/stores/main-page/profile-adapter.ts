// The main page's side of a settings profile: an export reads, and an import
// writes, the very objects the page shows and the settings save: the page
// settings' log font, the active tab's log state and the sidebar controller.

import type { SidebarController } from "../log-controllers/sidebar-controller.svelte";
import type { ProfilePage, ProfileTabState } from "../profile-manager";
import type { PageSettingsStore } from "./page-settings.svelte";

export interface ProfileSources {
    settings: PageSettingsStore;
    sidebar: SidebarController;
    activeState(): ProfileTabState | null;
    saveUiSnapshot(): void;
}

export function profilePage(page: ProfileSources): ProfilePage {
    return {
        font: () => ({ fontSize: page.settings.values.fontSize, fontFamily: page.settings.values.fontFamily }),
        setFont: (fontSize, fontFamily) => page.settings.setFont(fontSize, fontFamily),
        activeState: () => page.activeState(),
        sidebar: () => ({ expanded: page.sidebar.expanded, width: page.sidebar.width }),
        setSidebar: (expanded, width) => page.sidebar.applyProfile(expanded, width),
        saveUiSnapshot: () => page.saveUiSnapshot(),
    };
}
