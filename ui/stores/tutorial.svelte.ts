// Progress through the pipeline tutorial, written under "tutorialState" in
// the shared settings file at every change. No window reads it back: each
// starts with the initial state.

import { errorText } from "./backend";
import { log } from "./logger";
import { storeService } from "./store-service";

export const TUTORIAL_KEY = "tutorialState";
export const TUTORIAL_ID = "pipeline-editor-tutorial";

export interface TutorialStep {
    id: string;
    title: string;
    sampleLogKey: string;
    content: string;
}

export interface TutorialProgress {
    currentStepIndex: number;
    completedSteps: string[];
    startedAt: string;
    lastActiveAt: string;
}

export interface TutorialState {
    isActive: boolean;
    tutorialId: string | null;
    progress: TutorialProgress | null;
    hasCompletedOnboarding: boolean;
}

export class TutorialStore {
    state = $state<TutorialState>({ isActive: false, tutorialId: null, progress: null, hasCompletedOnboarding: false });

    constructor(
        readonly steps: readonly TutorialStep[],
        private readonly now: () => Date = () => new Date(),
    ) {}

    get currentIndex(): number {
        return this.state.progress?.currentStepIndex ?? 0;
    }
    get currentStep(): TutorialStep | null {
        const progress = this.state.progress;
        return this.state.isActive && progress ? (this.steps[progress.currentStepIndex] ?? null) : null;
    }
    get isFirstStep(): boolean {
        return this.currentIndex === 0;
    }
    get isLastStep(): boolean {
        return this.currentIndex === this.steps.length - 1;
    }
    get completedSteps(): string[] {
        return this.state.progress?.completedSteps ?? [];
    }

    start(): void {
        const stamp = this.stamp();
        this.state = {
            ...this.state,
            isActive: true,
            tutorialId: TUTORIAL_ID,
            progress: { currentStepIndex: 0, completedSteps: [], startedAt: stamp, lastActiveAt: stamp },
        };
        this.save();
    }

    next(): void {
        const progress = this.state.progress;
        if (!progress) return;
        const completed = this.withCompleted(progress);
        if (progress.currentStepIndex >= this.steps.length - 1) {
            this.state = { ...this.state, progress: { ...progress, completedSteps: completed } };
            return;
        }
        this.moveTo(progress.currentStepIndex + 1, completed);
    }

    previous(): void {
        const progress = this.state.progress;
        if (!progress || progress.currentStepIndex === 0) return;
        this.moveTo(progress.currentStepIndex - 1, progress.completedSteps);
    }

    goToStep(index: number): void {
        const progress = this.state.progress;
        if (!progress || index < 0 || index >= this.steps.length) return;
        this.moveTo(index, progress.completedSteps);
    }

    complete(): void {
        const progress = this.state.progress;
        this.state = {
            ...this.state,
            isActive: false,
            hasCompletedOnboarding: true,
            progress: progress ? { ...progress, completedSteps: this.withCompleted(progress) } : null,
        };
        this.save();
    }

    skip(): void {
        this.state = { ...this.state, isActive: false, tutorialId: null, progress: null };
        this.save();
    }

    /** A step's button is open unless it lies ahead and was never completed. */
    canGoTo(index: number): boolean {
        const id = this.steps[index]?.id;
        return index <= this.currentIndex || (id !== undefined && this.completedSteps.includes(id));
    }

    private moveTo(index: number, completedSteps: string[]): void {
        const progress = this.state.progress;
        if (!progress) return;
        this.state = {
            ...this.state,
            progress: { ...progress, currentStepIndex: index, completedSteps, lastActiveAt: this.stamp() },
        };
        this.save();
    }

    private withCompleted(progress: TutorialProgress): string[] {
        const id = this.steps[progress.currentStepIndex]?.id;
        return id === undefined || progress.completedSteps.includes(id)
            ? progress.completedSteps
            : [...progress.completedSteps, id];
    }

    private stamp(): string {
        return this.now().toISOString();
    }

    private save(): void {
        storeService
            .set(TUTORIAL_KEY, $state.snapshot(this.state))
            .catch((error) => log.error(`Failed to save tutorial state: ${errorText(error)}`));
    }
}
