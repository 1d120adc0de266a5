import "@testing-library/svelte/vitest";

// jsdom has no Web Animations; Svelte's animations and transitions ask for them.
if (!Element.prototype.getAnimations) Element.prototype.getAnimations = () => [];
if (!Element.prototype.animate)
    Element.prototype.animate = function () {
        return { cancel() {}, finished: Promise.resolve(), onfinish: null } as unknown as Animation;
    };
