// The editor pieces this window shares with the processor editor. Until
// those land, plain stand-ins with the same inputs take their place here,
// and only here.

export { default as EditorHeader } from "./stand-ins/EditorHeader.svelte";
export { default as EditorFooter } from "./stand-ins/EditorFooter.svelte";
export { default as ExamplesSection } from "./stand-ins/ExamplesSection.svelte";
export { default as ExpandableTextArea } from "./stand-ins/ExpandableTextArea.svelte";
export { default as GrokBrowseButton } from "./stand-ins/GrokBrowseButton.svelte";
export { default as ProcessorEditor } from "./stand-ins/ProcessorEditor.svelte";

export type EditorMode = "view" | "create" | "edit";
