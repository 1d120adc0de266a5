/*
 * Turns a tab's window update into JSON, as one string or as parts: for the parts, the update is
 * written with an empty log list, cut just inside that list, and joined by the entry texts that
 * belong at the cut.
 */
#include "event/payloads.hpp"

namespace tarnwick::event {

std::string to_payload_text(const TabWindowUpdated& update) {
    std::string out;
    std::size_t size = 256 + update.markers.size() * 128 + update.pinned_ids.size() * 32;
    for (const auto& log : update.window.logs)
        size += log->text_size() + 1;
    out.reserve(size);
    json::Writer w(out);
    json::write(w, update);
    return out;
}

JoinedPayloadRef to_joined_payload(TabWindowUpdated update) {
    EntryTexts texts;
    return to_joined_payload(std::move(update), texts);
}

JoinedPayloadRef to_joined_payload(TabWindowUpdated update, EntryTexts& texts) {
    std::vector<log_store::LogRef> logs = std::move(update.window.logs);
    // A moved-from vector has no promised content; clearing it makes sure the text below holds an
    // empty array.
    update.window.logs.clear();
    std::string text = to_payload_text(update);
    // Quotes inside the escaped tab id follow a backslash, so the first
    // match is the window's own key.
    constexpr std::string_view kLogs = R"(,"window":{"logs":[)";
    // The head ends with the opening bracket and the tail starts with the closing one.
    const std::size_t split = text.find(kLogs) + kLogs.size();
    std::string tail = text.substr(split);
    text.resize(split);
    auto entries = texts.of(logs);
    return std::make_shared<const JoinedPayload>(std::move(update.tab_id), std::move(text),
                                                 std::move(entries.items),
                                                 std::move(entries.chunks), std::move(tail));
}

}  // namespace tarnwick::event
