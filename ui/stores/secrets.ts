// Secrets in the desktop credential store, always under the application's
// own service name. Only the account names are ever logged.

import { errorText, plugin } from "./backend";
import { log } from "./logger";

export const SECRET_SERVICE = "co.quillmere.tarnwick";

export async function setSecret(account: string, value: string): Promise<void> {
    try {
        await plugin("keyring", "set_password", { service: SECRET_SERVICE, user: account, password: value });
        log.debug(`Stored secret for key: ${account}`);
    } catch (error) {
        log.error(`Failed to store secret for key ${account}: ${errorText(error)}`);
        throw error;
    }
}

/** The stored text, or null when there is none or it cannot be read. */
export async function getSecret(account: string): Promise<string | null> {
    try {
        const value = await plugin<string | null>("keyring", "get_password", {
            service: SECRET_SERVICE,
            user: account,
        });
        if (typeof value === "string") return value;
    } catch {
        // an unreadable store counts as an empty one
    }
    log.debug(`No secret found for key: ${account}`);
    return null;
}

export async function deleteSecret(account: string): Promise<void> {
    try {
        await plugin("keyring", "delete_password", { service: SECRET_SERVICE, user: account });
        log.debug(`Deleted secret for key: ${account}`);
    } catch (error) {
        log.error(`Failed to delete secret for key ${account}: ${errorText(error)}`);
    }
}
