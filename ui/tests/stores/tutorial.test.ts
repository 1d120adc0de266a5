import { beforeEach, describe, expect, test } from "vitest";
import { freshWindow, settle, type FakeBackend } from "../fake-backend";
import type { TutorialStore } from "$stores/tutorial.svelte";

let fake: FakeBackend;
let tutorial: TutorialStore;
let clock: number;

beforeEach(async () => {
    fake = await freshWindow();
    const { TutorialStore } = await import("$stores/tutorial.svelte");
    const { TUTORIAL_STEPS } = await import("$views/pipeline/tutorial/content");
    clock = Date.parse("2026-01-01T10:00:00Z");
    tutorial = new TutorialStore(TUTORIAL_STEPS, () => new Date(clock));
});

const stored = () => fake.file.get("tutorialState") as Record<string, unknown>;

describe("tutorial progress", () => {
    test("start, next and previous move through the steps and are written at each change", async () => {
        tutorial.start();
        await settle();
        expect(stored()).toEqual({
            isActive: true,
            tutorialId: "pipeline-editor-tutorial",
            progress: {
                currentStepIndex: 0,
                completedSteps: [],
                startedAt: "2026-01-01T10:00:00.000Z",
                lastActiveAt: "2026-01-01T10:00:00.000Z",
            },
            hasCompletedOnboarding: false,
        });
        clock += 60_000;
        tutorial.next();
        tutorial.next();
        tutorial.previous();
        await settle();
        expect(tutorial.currentStep?.id).toBe("grok-pattern");
        expect(stored()).toMatchObject({
            progress: {
                currentStepIndex: 1,
                completedSteps: ["intro", "grok-pattern"],
                lastActiveAt: "2026-01-01T10:01:00.000Z",
            },
        });
    });

    test("previous does nothing on step 1; the last step is step 7", () => {
        tutorial.start();
        tutorial.previous();
        expect(tutorial.currentIndex).toBe(0);
        expect(tutorial.isFirstStep).toBe(true);
        for (let i = 0; i < 6; i++) tutorial.next();
        expect(tutorial.currentStep?.id).toBe("testing");
        expect(tutorial.isLastStep).toBe(true);
    });

    test("going back with the indicator is allowed; forward to a step never completed is not", () => {
        tutorial.start();
        for (let i = 0; i < 3; i++) tutorial.next();
        expect(tutorial.canGoTo(1)).toBe(true);
        tutorial.goToStep(1);
        expect(tutorial.currentIndex).toBe(1);
        expect(tutorial.canGoTo(2)).toBe(true);
        // Step 4 was current but never completed.
        expect(tutorial.canGoTo(3)).toBe(false);
        tutorial.goToStep(7);
        expect(tutorial.currentIndex).toBe(1);
    });

    test("next on the last step completes it in memory and writes nothing", async () => {
        tutorial.start();
        for (let i = 0; i < 6; i++) tutorial.next();
        await settle();
        const writes = fake.fileWrites;
        tutorial.next();
        await settle();
        expect(fake.fileWrites).toBe(writes);
        expect(tutorial.completedSteps).toContain("testing");
        expect(tutorial.currentIndex).toBe(6);
    });

    test("complete marks the onboarding done; skip clears the progress and keeps that mark", async () => {
        tutorial.start();
        tutorial.complete();
        await settle();
        expect(stored()).toMatchObject({ isActive: false, hasCompletedOnboarding: true });
        tutorial.start();
        tutorial.skip();
        await settle();
        expect(stored()).toEqual({ isActive: false, tutorialId: null, progress: null, hasCompletedOnboarding: true });
    });

    test("a failed write is logged and changes nothing else", async () => {
        fake.fail("plugin:store|set", "disk full");
        tutorial.start();
        await settle();
        expect(tutorial.state.isActive).toBe(true);
        expect(fake.logLines()).toContain("Failed to save tutorial state: disk full");
    });
});
