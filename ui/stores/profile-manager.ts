// Settings profiles: the user's view settings (log font, the active tab's
// field display, the sidebar and the query history) written to a JSON file
// and read back.

import { errorText } from "./backend";
import { log } from "./logger";
import { settingsService, type ProfileSnapshot } from "./settings-service";
import { toast } from "./toast";

/** What a profile reads from and writes into a tab's log state. */
export interface ProfileTabState {
    visibleFields: ReadonlySet<string>;
    fieldOrder: string[];
    fieldColors: ReadonlyMap<string, string>;
    knownFields: ReadonlySet<string>;
    favoriteFields: ReadonlySet<string>;
    hiddenFields: ReadonlySet<string>;
    fieldAliases: Record<string, string[]>;
    queryHistory: string[];
}

/** The page's side of a profile. */
export interface ProfilePage {
    font(): { fontSize: number; fontFamily: string };
    setFont(fontSize: number, fontFamily: string): void;
    activeState(): ProfileTabState | null;
    sidebar(): { expanded: boolean; width: number };
    setSidebar(expanded: boolean | undefined, width: number | undefined): void;
    saveUiSnapshot(): void;
}

export const PROFILE_KEYS = [
    "fontSize",
    "fontFamily",
    "visibleFields",
    "fieldOrder",
    "fieldColors",
    "knownFields",
    "favoriteFields",
    "hiddenFields",
    "fieldAliases",
    "sidebarExpanded",
    "sidebarWidth",
    "queryHistory",
] as const;

const isText = (v: unknown): v is string => typeof v === "string";
const isTexts = (v: unknown): v is string[] => Array.isArray(v) && v.every(isText);
const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

/** A check per key; null means "not set", which leaves the current value. */
const PROFILE_SHAPES: Record<(typeof PROFILE_KEYS)[number], (v: unknown) => boolean> = {
    fontSize: (v) => v === null || (typeof v === "number" && Number.isFinite(v) && v > 0),
    fontFamily: (v) => v === null || (isText(v) && v.trim() !== ""),
    visibleFields: isTexts,
    fieldOrder: isTexts,
    fieldColors: (v) =>
        Array.isArray(v) && v.every((p) => Array.isArray(p) && p.length === 2 && isText(p[0]) && isText(p[1])),
    knownFields: isTexts,
    favoriteFields: isTexts,
    hiddenFields: isTexts,
    fieldAliases: (v) => isObject(v) && Object.values(v).every(isTexts),
    sidebarExpanded: (v) => v === null || typeof v === "boolean",
    sidebarWidth: (v) => v === null || (typeof v === "number" && Number.isFinite(v)),
    queryHistory: isTexts,
};

/**
 * The profile in a parsed file, checked as a whole before anything of it is
 * applied: a file of another kind or with a value of the wrong shape is refused.
 */
export function readProfile(value: unknown): Partial<ProfileSnapshot> {
    if (!isObject(value)) throw new Error("the file holds no settings profile");
    const present = PROFILE_KEYS.filter((key) => key in value);
    if (present.length === 0) throw new Error("the file holds none of a settings profile's keys");
    for (const key of present) {
        if (!PROFILE_SHAPES[key](value[key])) throw new Error(`"${key}" has a value of the wrong type`);
    }
    return Object.fromEntries(present.map((key) => [key, value[key]])) as Partial<ProfileSnapshot>;
}

export function buildProfileSnapshot(page: ProfilePage): ProfileSnapshot {
    const { fontSize, fontFamily } = page.font();
    const state = page.activeState();
    const sidebar = page.sidebar();
    return {
        fontSize,
        fontFamily,
        visibleFields: state ? [...state.visibleFields] : [],
        fieldOrder: state ? [...state.fieldOrder] : [],
        fieldColors: state ? [...state.fieldColors.entries()] : [],
        knownFields: state ? [...state.knownFields] : [],
        favoriteFields: state ? [...state.favoriteFields] : [],
        hiddenFields: state ? [...state.hiddenFields] : [],
        fieldAliases: state ? structuredClone(state.fieldAliases) : {},
        sidebarExpanded: sidebar.expanded,
        sidebarWidth: sidebar.width,
        queryHistory: state ? [...state.queryHistory] : [],
    };
}

/** Applies what the profile holds; absent keys keep the current values. */
export function applyProfile(profile: Partial<ProfileSnapshot>, page: ProfilePage): void {
    if (profile.fontSize != null || profile.fontFamily != null) {
        const font = page.font();
        page.setFont(profile.fontSize ?? font.fontSize, profile.fontFamily ?? font.fontFamily);
    }
    const state = page.activeState();
    if (state) {
        if (profile.visibleFields) state.visibleFields = new Set(profile.visibleFields);
        if (profile.fieldOrder) state.fieldOrder = [...profile.fieldOrder];
        if (profile.fieldColors) state.fieldColors = new Map(profile.fieldColors);
        if (profile.knownFields) state.knownFields = new Set(profile.knownFields);
        if (profile.favoriteFields) state.favoriteFields = new Set(profile.favoriteFields);
        if (profile.hiddenFields) state.hiddenFields = new Set(profile.hiddenFields);
        if (profile.fieldAliases) state.fieldAliases = structuredClone(profile.fieldAliases);
        if (profile.queryHistory) state.queryHistory = [...profile.queryHistory];
    }
    if (profile.sidebarExpanded != null || profile.sidebarWidth != null)
        page.setSidebar(profile.sidebarExpanded ?? undefined, profile.sidebarWidth ?? undefined);
    page.saveUiSnapshot();
}

export class ProfileManager {
    constructor(private readonly page: ProfilePage) {}

    /** Writes the profile as JSON indented by two spaces; the user sees "Export failed" on any failure. */
    async exportProfile(path: string, snapshot: ProfileSnapshot = buildProfileSnapshot(this.page)): Promise<boolean> {
        try {
            await settingsService.exportToFile(path, snapshot);
            toast.success(`Exported profile to ${path}`);
            return true;
        } catch (error) {
            log.error(`Failed to export profile: ${errorText(error)}`);
            toast.error("Export failed");
            return false;
        }
    }

    /** The profile read from the file, or null (logged, "Import failed" shown) when it cannot be read. */
    async importProfile(path: string): Promise<Partial<ProfileSnapshot> | null> {
        try {
            const profile = readProfile(await settingsService.importFromFile(path));
            toast.success(`Imported profile from ${path}`);
            return profile;
        } catch (error) {
            log.error(`Import failed: ${errorText(error)}`);
            toast.error("Import failed");
            return null;
        }
    }

    /** Reads a profile file and applies it to the page. */
    async importAndApply(path: string): Promise<boolean> {
        const profile = await this.importProfile(path);
        if (!profile) return false;
        try {
            applyProfile(profile, this.page);
            return true;
        } catch (error) {
            log.error(`Failed to load profile: ${errorText(error)}`);
            return false;
        }
    }
}
