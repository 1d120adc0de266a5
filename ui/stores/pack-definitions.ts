// A pack's definitions take effect only among a processor's own additional
// patterns: picking a pack name in the processor editor brings its
// definition, and those it draws on, into that list, so that the pattern
// compiles. Names the default grok library knows are left to the library.

import { errorText, invoke } from "./backend";
import { isCatalogueName } from "./grok-catalogue";
import { listAllLibraryPatterns } from "./grok-library";
import { log } from "./logger";
import type { NamedPattern } from "./types";

const REFERENCE = /%\{([A-Za-z0-9_]+)(?::[^}]*)?\}/g;

/** The definition names a grok pattern refers to, each once, in order of first reference. */
export function referencedNames(pattern: string): string[] {
    return [...new Set([...pattern.matchAll(REFERENCE)].map((m) => m[1]))];
}

/** The name that a pick hands over ("%{" + name + ":"), or null for any other text. */
export function pickedName(text: string): string | null {
    return /^%\{([A-Za-z0-9_]+):$/.exec(text)?.[1] ?? null;
}

export interface DefinitionSource {
    /** Every pack's definitions by name; the first pack that defines a name wins, as in the browser. */
    library(): Promise<ReadonlyMap<string, string>>;
    /** Whether the default grok library compiles the name with no definitions of the processor's own. */
    inDefaultLibrary(name: string): Promise<boolean>;
}

/**
 * The definitions to add for `names`: each pack definition among them that
 * the default library lacks, then, the same way, the names those draw on.
 * Names the processor already defines, and names no pack defines, add nothing.
 */
export async function definitionsToAdd(
    names: readonly string[],
    source: DefinitionSource,
    existing: readonly NamedPattern[],
): Promise<NamedPattern[]> {
    const known = new Set(existing.map((p) => p.name));
    const added: NamedPattern[] = [];
    const pending = [...names];
    let library: ReadonlyMap<string, string> | null = null;
    while (pending.length > 0) {
        const name = pending.shift() as string;
        if (known.has(name) || isCatalogueName(name)) continue;
        known.add(name);
        library ??= await source.library();
        const pattern = library.get(name);
        if (pattern === undefined || (await source.inDefaultLibrary(name))) continue;
        added.push({ name, pattern });
        pending.push(...referencedNames(pattern));
    }
    return added;
}

const NOT_FOUND = "could not be found in the definition map";

/** The backend's packs and its default library, asked once per source. */
export function backendDefinitionSource(): DefinitionSource {
    let library: Promise<ReadonlyMap<string, string>> | null = null;
    const defaults = new Map<string, Promise<boolean>>();
    return {
        library() {
            library ??= listAllLibraryPatterns().then(
                (patterns) => {
                    const map = new Map<string, string>();
                    for (const p of patterns) if (!map.has(p.name)) map.set(p.name, p.pattern);
                    return map;
                },
                (error) => {
                    log.warn(`Failed to fetch library patterns: ${errorText(error)}`);
                    library = null; // asked again at the next pick
                    return new Map<string, string>();
                },
            );
            return library;
        },
        inDefaultLibrary(name) {
            let known = defaults.get(name);
            if (!known) {
                known = invoke<{ error?: string | null }>("test_processor_pattern", {
                    processorType: "grok",
                    pattern: `%{${name}}`,
                    input: "",
                }).then(
                    (answer) => !(answer.error ?? "").includes(NOT_FOUND),
                    // Unknown: the pack's definition is the safe choice, it compiles either way.
                    () => false,
                );
                defaults.set(name, known);
            }
            return known;
        },
    };
}
