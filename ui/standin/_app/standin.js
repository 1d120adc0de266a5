// Stands in for the front end until it is built: shows which page the
// window is on and offers the bindings to whoever drives the window.
import { emit, invoke, listen } from "/_app/bridge.js";

export function start(target) {
    window.tarnwick = { invoke, listen, emit };
    const heading = document.createElement("h1");
    heading.textContent = "Tarnwick";
    const page = document.createElement("p");
    page.id = "page";
    page.textContent = location.pathname + location.search;
    target.append(heading, page);
    document.documentElement.dataset.ready = "true";
}
