// The backend without a window, driven over standard input and output.
#include "lib/harness.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <iostream>

int main() {
    // A reader that goes away must not kill the harness mid-reply.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    // A reply of a hundred megabytes reaches its reader in a sixteenth of the
    // wake-ups through a 1 MiB pipe; where the system refuses, its own stays.
    (void)::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
    return tarnwick::lib::run_harness(std::cin, STDOUT_FILENO);
}
