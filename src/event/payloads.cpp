#include "event/payloads.hpp"

namespace tarnwick::event {

std::string to_payload_text(const TabWindowUpdated& update) {
    std::string out;
    std::size_t size = 256 + update.markers.size() * 128 + update.pinned_ids.size() * 32;
    for (const auto& log : update.window.logs)
        size += log->json().size() + 1;
    out.reserve(size);
    json::Writer w(out);
    json::write(w, update);
    return out;
}

}  // namespace tarnwick::event
