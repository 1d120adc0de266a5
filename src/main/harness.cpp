// The backend without a window, driven over standard input and output.
#include "lib/harness.hpp"

#include <unistd.h>

#include <csignal>
#include <iostream>

int main() {
    // A reader that goes away must not kill the harness mid-reply.
    std::signal(SIGPIPE, SIG_IGN);
    std::ios::sync_with_stdio(false);
    return tarnwick::lib::run_harness(std::cin, STDOUT_FILENO);
}
