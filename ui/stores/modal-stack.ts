// The close actions of the open modals, in the order they opened. One
// page-wide Escape listener closes only the topmost one.

type Close = () => void;

const stack: Close[] = [];
let listening = false;

function onKeydown(event: KeyboardEvent): void {
    if (event.key !== "Escape" || stack.length === 0) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    stack[stack.length - 1]();
}

export function pushModal(close: Close): () => void {
    stack.push(close);
    if (!listening) {
        // Capture phase: the modal sees Escape before the page's own shortcuts.
        window.addEventListener("keydown", onKeydown, true);
        listening = true;
    }
    document.body.style.overflow = "hidden";
    return () => {
        const i = stack.lastIndexOf(close);
        if (i >= 0) stack.splice(i, 1);
        if (stack.length === 0) document.body.style.overflow = "";
    };
}

export function openModalCount(): number {
    return stack.length;
}
