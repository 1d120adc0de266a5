/*
 * Tells accept errors worth retrying from the rest, and counts consecutive failures between two
 * successful accepts.
 */
#include "server/accept_failures.hpp"

#include <spdlog/spdlog.h>

#include <cerrno>

namespace tarnwick::server {

bool is_passing_accept_error(const boost::system::error_code& ec) {
    // Other categories number their errors independently, so an equal value there could mean
    // something else.
    if (ec.category() != boost::system::system_category() &&
        ec.category() != boost::system::generic_category())
        return false;
    switch (ec.value()) {
        case EMFILE:
        case ENFILE:
        case ENOBUFS:
        case ENOMEM:
        case ECONNABORTED:
            return true;
        default:
            return false;
    }
}

void AcceptFailures::failed(const boost::system::error_code& ec) {
    if (in_burst_++ == 0)
        spdlog::error("{}: {}", what_, ec.message());
}

void AcceptFailures::accepted() {
    // A lone failure was already logged in full; three in a row give one error, then this line
    // with 3.
    if (in_burst_ > 1)
        spdlog::info("{}: accepting again after {} failed attempts", what_, in_burst_);
    in_burst_ = 0;
}

}  // namespace tarnwick::server
