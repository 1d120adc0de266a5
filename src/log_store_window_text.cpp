#include "log_store_window_text.hpp"

#include <string_view>

#include "util/json_writer.hpp"
#include "util/parallel_scan.hpp"

namespace tarnwick::log_store {

namespace {

// Threads that write a large window's text at most.
constexpr std::size_t kMaxWriteThreads = 8;

}  // namespace

std::vector<std::string> window_text_parts(const WindowedLogs& window) {
    const std::vector<LogRef>& logs = window.logs;
    WindowedLogs rest;
    rest.has_more_before = window.has_more_before;
    rest.has_more_after = window.has_more_after;
    rest.total = window.total;
    rest.first_id = window.first_id;
    rest.last_id = window.last_id;
    std::string ends;
    json::Writer w(ends);
    rest.write(w);
    // `ends` is {"logs":[],...}: the entries go between its brackets.
    constexpr std::string_view kHead = R"({"logs":[)";
    const std::string_view tail = std::string_view(ends).substr(kHead.size());

    // Each part's size is known beforehand: the first begins with the head,
    // the last ends with the tail.
    std::vector<std::string> parts(util::scan_parts(logs.size(), kMaxWriteThreads));
    const std::size_t last = parts.size() - 1;
    util::parallel_scan(
        logs.size(), kMaxWriteThreads, [&](std::size_t part, std::size_t begin, std::size_t end) {
            std::string& text = parts[part];
            std::size_t bytes = (part == 0 ? kHead.size() : 0) + (part == last ? tail.size() : 0);
            for (std::size_t i = begin; i < end; ++i)
                bytes += logs[i]->text_size() + 1;
            text.reserve(bytes);
            if (part == 0)
                text.append(kHead);
            for (std::size_t i = begin; i < end; ++i) {
                if (i > 0)
                    text.push_back(',');
                logs[i]->write_json(text);
            }
            if (part == last)
                text.append(tail);
        });
    return parts;
}

}  // namespace tarnwick::log_store
