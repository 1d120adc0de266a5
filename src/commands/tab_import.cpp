#include "commands/tab_import.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "commands/answer_task.hpp"
#include "commands/tab.hpp"
#include "runtime/channel_async.hpp"
#include "server/line_framer.hpp"
#include "server/log_entry.hpp"
#include "util/path_check.hpp"
#include "util/utf8.hpp"
#include "util/whole_file.hpp"

namespace tarnwick::commands::tab {

namespace {

namespace le = server::log_entry;
using runtime::Task;

// Read a chunk at a time; framed a slice at a time, so that a chunk of tiny
// lines never makes one huge batch.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
constexpr std::size_t kSliceBytes = std::size_t{64} << 10;
// A batch is handed to the tab once it holds this much text or this many
// lines, and only when the tab has taken the one before.
constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
constexpr std::size_t kBatchLines = 4096;

/// Checks UTF-8 across chunks, a character cut by a chunk's end included.
class Utf8Check {
  public:
    /// False at the first ill-formed byte.
    bool feed(std::string_view data) {
        while (!cut_.empty() && !data.empty()) {
            cut_.push_back(data.front());
            data.remove_prefix(1);
            const auto* p = reinterpret_cast<const unsigned char*>(cut_.data());
            if (utf8::valid_sequence_length(p, p + cut_.size()) == cut_.size())
                cut_.clear();
            else if (cut_.size() == 4)
                return false;
        }
        const std::size_t whole = whole_characters(data);
        if (!utf8::is_valid(data.substr(0, whole)))
            return false;
        cut_.assign(data.substr(whole));
        return true;
    }
    /// Whether the text ended on a whole character.
    bool finish() const { return cut_.empty(); }

  private:
    // The length of `data` without a last character that it holds only the
    // first bytes of.
    static std::size_t whole_characters(std::string_view data) {
        if (data.empty())
            return 0;
        std::size_t start = data.size() - 1;
        for (int back = 0; back < 3 && start > 0; ++back) {
            if ((static_cast<unsigned char>(data[start]) & 0xC0) != 0x80)
                break;
            --start;
        }
        const auto lead = static_cast<unsigned char>(data[start]);
        std::size_t length = 1;
        if ((lead & 0xE0) == 0xC0)
            length = 2;
        else if ((lead & 0xF0) == 0xE0)
            length = 3;
        else if ((lead & 0xF8) == 0xF0)
            length = 4;
        return start + length > data.size() ? start : data.size();
    }

    std::string cut_;
};

/// "Failed to read file '{path}': {cause}"
std::string read_failure(const std::string& path, std::string_view cause) {
    return "Failed to read file '" + path + "': " + std::string(cause);
}

std::string cause_of(const util::BoundedReadError& error) {
    return error.text();
}

/// The file opened, and how many bytes of it were checked.
struct CheckedFile {
    util::UniqueFd fd;
    std::uint64_t bytes = 0;
};

/// Opens the file and reads it through once, checking that it is UTF-8
/// text; the file is then read again from its start, as far as it was
/// checked. Nothing is held but a chunk, whatever the file's size.
Result<CheckedFile> open_checked(const std::string& path) {
    auto opened = util::open_regular_file(path);
    if (!opened)
        return Err{read_failure(path, cause_of(opened.error()))};
    std::vector<char> chunk(kChunkBytes);
    Utf8Check check;
    std::uint64_t bytes = 0;
    for (;;) {
        auto n = util::read_some(opened->get(), chunk.data(), chunk.size());
        if (!n)
            return Err{read_failure(path, n.error().message())};
        if (*n == 0)
            break;
        bytes += *n;
        if (!check.feed(std::string_view(chunk.data(), *n)))
            return Err{read_failure(path, "stream did not contain valid UTF-8")};
    }
    if (!check.finish())
        return Err{read_failure(path, "stream did not contain valid UTF-8")};
    if (::lseek(opened->get(), 0, SEEK_SET) != 0)
        return Err{read_failure(path, util::last_os_error().message())};
    return CheckedFile{std::move(*opened), bytes};
}

/// The lines of the file, trimmed at both ends, blank ones left out, a line
/// longer than the largest line handed on in pieces of it, as a listener
/// hands them on.
class Batch {
  public:
    void operator()(std::string_view line, server::Framed) {
        line = utf8::trim_start(line);  // the framer trimmed its end
        if (line.empty())
            return;
        bytes_ += line.size();
        lines_.push_back({std::nullopt, le::LogEntry(le::Raw{std::string(line)})});
    }
    bool full() const { return bytes_ >= kBatchBytes || lines_.size() >= kBatchLines; }
    bool empty() const { return lines_.empty(); }
    std::size_t size() const { return lines_.size(); }
    std::vector<le::SourcedLogEntry>& lines() { return lines_; }
    void clear() {
        lines_.clear();
        bytes_ = 0;
    }

  private:
    std::vector<le::SourcedLogEntry> lines_;
    std::size_t bytes_ = 0;
};

/// Hands batches to the tab through its input, each once the tab has taken
/// everything handed to it before: at most one batch waits there and one is
/// in the worker's hands. The tab is looked up with the first line, as a
/// push would, and again before each batch, so that a tab closed meanwhile
/// ends the import.
class TabFeed {
  public:
    TabFeed(tabs::TabManager manager, std::string tab_id)
        : manager_(std::move(manager)), tab_id_(std::move(tab_id)) {}

    Task<Result<void>> send(Batch& batch) {
        if (batch.empty())
            co_return ok;
        if (!sender_) {
            auto context = manager_.get_context(tab_id_);
            if (!context)
                co_return Err{std::move(context).error()};
            sender_.emplace(context->sender());
        } else if (!manager_.has_tab(tab_id_)) {
            co_return Err{"Tab " + tab_id_ + " not found"};
        }
        co_await runtime::drained(*sender_);
        const std::size_t n = batch.size();
        auto sent = co_await runtime::send_all(*sender_, batch.lines());
        batch.clear();
        if (!sent)
            co_return Err{"Failed to push log to tab " + tab_id_ + ": " +
                          std::string(runtime::to_string(sent.error()))};
        pushed_ += n;
        co_return ok;
    }

    std::uint64_t pushed() const { return pushed_; }

  private:
    tabs::TabManager manager_;
    std::string tab_id_;
    std::optional<tabs::TabSender> sender_;
    std::uint64_t pushed_ = 0;
};

// g++ 12 at -O1 reports a mismatched delete of this coroutine's frame, which
// Asio allocates and frees with its own matching pair.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
Task<CommandResult> import_in_pieces(runtime::Runtime* rt, command_api::TabManagerSlot slot,
                                     std::string tab_id, std::string path) {
    auto open = [path] { return open_checked(path); };
    auto opened = co_await runtime::run_blocking(*rt, std::move(open));
    if (!opened)
        co_return Err{std::move(opened).error()};
    auto manager = lock_tab_manager(slot);
    if (!manager)
        co_return Err{std::move(manager).error()};

    TabFeed feed(std::move(*manager), tab_id);
    server::LineFramer framer;
    // Checked again as it is read: the file may have been rewritten since.
    Utf8Check check;
    Batch batch;
    auto chunk = std::make_shared<std::vector<char>>(kChunkBytes);
    const int fd = opened->fd.get();
    // What was checked, and no more: a file that a writer goes on growing
    // meanwhile neither brings unchecked bytes nor keeps the import going.
    std::uint64_t left = opened->bytes;
    while (left > 0) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunkBytes));
        auto read = [chunk, fd, want] { return util::read_some(fd, chunk->data(), want); };
        auto n = co_await runtime::run_blocking(*rt, std::move(read));
        if (!n)
            co_return Err{read_failure(path, n.error().message())};
        if (*n == 0)
            break;
        left -= *n;
        if (!check.feed(std::string_view(chunk->data(), *n)))
            co_return Err{read_failure(path, "stream did not contain valid UTF-8")};
        for (std::size_t at = 0; at < *n; at += kSliceBytes) {
            const std::size_t length = std::min(kSliceBytes, *n - at);
            framer.feed(std::string_view(chunk->data() + at, length), batch);
            if (batch.full()) {
                if (auto sent = co_await feed.send(batch); !sent)
                    co_return Err{std::move(sent).error()};
            }
        }
    }
    if (!check.finish())
        co_return Err{read_failure(path, "stream did not contain valid UTF-8")};
    // The last line counts without its line feed.
    framer.flush(batch);
    if (auto sent = co_await feed.send(batch); !sent)
        co_return Err{std::move(sent).error()};
    spdlog::info("Imported {} lines from '{}' into tab {}", feed.pushed(), path, tab_id);
    co_return boost::json::value(feed.pushed());
}
#pragma GCC diagnostic pop

}  // namespace

void import_file_content(CommandCall& call, command_api::Answer answer, std::string tab_id,
                         std::string path) {
    if (auto checked = util::check_path(path); !checked) {
        answer(Err{std::move(checked).error()});
        return;
    }
    runtime::Runtime* rt = call.services.runtime;
    answer_from_task(call, std::move(answer),
                     [rt, slot = call.services.tab_manager, tab_id = std::move(tab_id),
                      path = std::move(path)]() mutable {
                         return import_in_pieces(rt, std::move(slot), std::move(tab_id),
                                                 std::move(path));
                     });
}

}  // namespace tarnwick::commands::tab
