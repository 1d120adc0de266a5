import "@testing-library/svelte/vitest";
import { afterEach } from "vitest";
import { takeViolations } from "./backend-contract-check";

// A call the real backend would refuse fails the test that made it.
afterEach(() => {
    const wrong = takeViolations();
    if (wrong.length > 0)
        throw new Error(`Calls that the backend's tables do not allow:\n${[...new Set(wrong)].join("\n")}`);
});

// jsdom has no Web Animations; Svelte's animations and transitions ask for them.
if (!Element.prototype.getAnimations) Element.prototype.getAnimations = () => [];
if (!Element.prototype.animate)
    Element.prototype.animate = function () {
        return { cancel() {}, finished: Promise.resolve(), onfinish: null } as unknown as Animation;
    };
