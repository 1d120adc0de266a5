// A user's steps in a window: find a control by its visible text or its
// accessible name, click it, type into it, read what the page shows.
import { waitFor } from "./webdriver.mjs";

const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const literal = (text) =>
    text.includes('"') ? `concat("${text.split('"').join(`", '"', "`)}")` : `"${text}"`;

async function displayed(session, xpath) {
    const found = await session.command("POST", "/elements", { using: "xpath", value: xpath });
    for (const element of found) {
        const id = element[ELEMENT];
        if (await session.command("GET", `/element/${id}/displayed`)) return id;
    }
    return null;
}

/// The first shown element that the XPath finds, waited for.
export function find(session, xpath, what = xpath, timeoutMs = 5000) {
    return waitFor(() => displayed(session, xpath), timeoutMs, what);
}

/// A button by its text, title or accessible name.
export function button(session, name) {
    const n = literal(name);
    return find(
        session,
        `//button[not(@disabled)][normalize-space(.)=${n} or @title=${n} or @aria-label=${n}]`,
        `the button "${name}"`,
    );
}

export async function click(session, name) {
    const id = await button(session, name);
    await session.command("POST", `/element/${id}/click`, {});
}

/// A text field by the text of its label, its placeholder or its accessible name.
export function field(session, name) {
    const n = literal(name);
    return find(
        session,
        `(//label[normalize-space(text())=${n}]//*[self::input or self::textarea or self::select]` +
            ` | //*[self::input or self::textarea or self::select][@placeholder=${n} or @aria-label=${n}]` +
            ` | //*[self::input or self::textarea or self::select][@id=//label[normalize-space(.)=${n}]/@for])`,
        `the field "${name}"`,
    );
}

/// Replaces the text of a field, typed as a user types it.
export async function type(session, name, text) {
    const id = await field(session, name);
    await session.command("POST", `/element/${id}/clear`, {});
    // A line break is typed as the Enter key.
    if (text !== "") await session.command("POST", `/element/${id}/value`, { text: text.replaceAll("\n", "\uE007") });
}

/// Chooses an option of a choice by the option's text.
export async function choose(session, name, optionText) {
    const id = await field(session, name);
    await session.execute(
        `const [select, text] = arguments;
         const option = [...select.options].find((o) => o.textContent.trim() === text);
         if (!option) throw new Error("no option " + text);
         select.value = option.value;
         select.dispatchEvent(new Event("change", { bubbles: true }));`,
        [{ [ELEMENT]: id }, optionText],
    );
}

/// Waits until the page shows the text somewhere.
export function shows(session, text, timeoutMs = 5000) {
    return waitFor(
        () => session.execute("return document.body.innerText.includes(arguments[0])", [text]),
        timeoutMs,
        `the text "${text}"`,
    );
}

/// The page's visible text.
export function pageText(session) {
    return session.execute("return document.body.innerText");
}
