// The order of the sidebar's parsed fields: filtered fields first, then
// favourites, then the rest, each by the number of distinct values; fields
// of a single value that are neither filtered nor favourite stand apart.

type ValueSets = ReadonlyMap<string, ReadonlySet<string>>;

export interface FieldGroups {
    main: string[];
    single: string[];
}

export function groupParsedFields(
    aggregation: ReadonlyMap<string, ReadonlyMap<string, number>>,
    includes: ValueSets,
    excludes: ValueSets,
    favourites: ReadonlySet<string>,
    hidden: ReadonlySet<string>,
): FieldGroups {
    const filtered = (f: string) => (includes.get(f)?.size ?? 0) + (excludes.get(f)?.size ?? 0) > 0;
    // A stable sort keeps the aggregation's order among equal counts.
    const byValues = [...aggregation.keys()]
        .filter((f) => !hidden.has(f))
        .sort((a, b) => (aggregation.get(b)?.size ?? 0) - (aggregation.get(a)?.size ?? 0));
    const ordered = [
        ...byValues.filter(filtered),
        ...byValues.filter((f) => !filtered(f) && favourites.has(f)),
        ...byValues.filter((f) => !filtered(f) && !favourites.has(f)),
    ];
    const inMain = (f: string) => (aggregation.get(f)?.size ?? 0) > 1 || favourites.has(f) || filtered(f);
    return { main: ordered.filter(inMain), single: ordered.filter((f) => !inMain(f)) };
}

/** A field's values, most frequent first. */
export function valuesByCount(values: ReadonlyMap<string, number> | undefined): Array<[string, number]> {
    return values ? [...values.entries()].sort((a, b) => b[1] - a[1]) : [];
}

/** The sidebar's width: the pointer's position when it lies between 200 px and half the window. */
export function acceptedWidth(pointerX: number, windowWidth: number): number | null {
    return pointerX >= 200 && pointerX <= windowWidth / 2 ? pointerX : null;
}
