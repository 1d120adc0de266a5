import type { HandleClientError } from "@sveltejs/kit";

// A failing page is written to the console and shown through the error page.
export const handleError: HandleClientError = ({ error, status }) => {
    console.error(error);
    return { message: status === 404 ? "Not Found" : "Internal Error" };
};
