#include "log_store_window_text.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

#include "util/json_writer.hpp"
#include "util/parallel_scan.hpp"
#include "util/pending_count.hpp"

namespace tarnwick::log_store {

namespace {

// Threads that write a large window's text at most.
constexpr std::size_t kMaxWriteThreads = 8;
// What a window's text begins with; its entries follow.
constexpr std::string_view kHead = R"({"logs":[)";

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

namespace {

// The writer threads of streamed windows still running: the process waits
// for them before its statics go, so that none is cut off while it still
// lets go of a window (a reply left unread when the process ends).
struct RunningWriters {
    util::PendingCount count;
    ~RunningWriters() { count.wait_idle(); }
};

util::PendingCount& running_writers() {
    static RunningWriters writers;
    return writers.count;
}

// A window's text written run by run on threads of its own, in order: a run
// is read as soon as it and those before it are written. Every entry of a
// run is written after a comma; the first entry of the window is read
// without it.
class RunStream final : public json::TextStream, public std::enable_shared_from_this<RunStream> {
  public:
    struct Run {
        std::string text;
        std::size_t count = 0;             // entries written
        const LogRecord* first = nullptr;  // the run's first and last entry written
        const LogRecord* last = nullptr;
    };
    /// Writes the entries at [begin, end) of the source into `run`.
    using WriteRun = std::function<void(std::size_t begin, std::size_t end, Run& run)>;
    /// The text after the entries, once every run is written.
    using Tail = std::function<std::string(const std::vector<Run>& runs)>;

    RunStream(std::size_t entries, WriteRun write, Tail tail)
        : entries_(entries),
          runs_(std::clamp<std::size_t>((entries + kRunEntries - 1) / kRunEntries, 1, kMaxRuns)),
          ready_(runs_.size(), false),
          write_(std::move(write)),
          tail_text_(std::move(tail)) {}

    void start() {
        const std::size_t threads = std::min(kMaxWriteThreads, runs_.size());
        util::PendingCount& writers = running_writers();
        std::size_t started = 0;
        try {
            for (; started < threads; ++started) {
                writers.add();
                std::thread([self = shared_from_this(), &writers]() mutable {
                    self->write_runs();
                    self.reset();
                    writers.done();
                }).detach();
            }
        } catch (const std::system_error&) {
            writers.done();
            // No thread to spare: the caller writes what is left.
            if (started == 0)
                write_runs();
        }
    }

    void for_each_piece(const std::function<void(std::string_view)>& piece) const override {
        piece(kHead);
        bool first = true;
        for (std::size_t k = 0; k < runs_.size(); ++k) {
            {
                std::unique_lock lock(mutex_);
                written_cv_.wait(lock, [&] { return ready_[k]; });
            }
            // A written run is never touched again.
            std::string_view text = runs_[k].text;
            if (text.empty())
                continue;
            if (first)
                text.remove_prefix(1);
            first = false;
            piece(text);
        }
        std::unique_lock lock(mutex_);
        written_cv_.wait(lock, [&] { return finished_; });
        lock.unlock();
        piece(tail_);
    }

  private:
    // Entries a run holds at least, and runs a window is cut into at most:
    // the first run of a million entries is written within a few
    // milliseconds.
    static constexpr std::size_t kRunEntries = 4096;
    static constexpr std::size_t kMaxRuns = 256;

    void write_runs() {
        const std::size_t runs = runs_.size();
        for (;;) {
            const std::size_t k = next_.fetch_add(1);
            if (k >= runs)
                return;
            Run run;
            write_(entries_ * k / runs, entries_ * (k + 1) / runs, run);
            bool last = false;
            {
                std::lock_guard lock(mutex_);
                runs_[k] = std::move(run);
                ready_[k] = true;
                last = ++written_ == runs;
            }
            if (last) {
                finish();
                return;
            }
            written_cv_.notify_all();
        }
    }

    // Every run is written: no writer reads the source any more. The
    // window's handles (or the snapshot) are let go before the tail can be
    // read, so that nothing of the store is held once the reply is out; the
    // reader meanwhile still sends the runs before it.
    void finish() {
        std::string tail = tail_text_(runs_);
        write_ = nullptr;
        tail_text_ = nullptr;
        {
            std::lock_guard lock(mutex_);
            tail_ = std::move(tail);
            finished_ = true;
        }
        written_cv_.notify_all();
    }

    const std::size_t entries_;
    std::vector<Run> runs_;
    mutable std::mutex mutex_;
    mutable std::condition_variable written_cv_;
    std::vector<bool> ready_;
    std::size_t written_ = 0;
    bool finished_ = false;
    std::string tail_;
    std::atomic<std::size_t> next_{0};
    WriteRun write_;
    Tail tail_text_;
};

// The text after a window's entries: `],"has_more_before":...}`.
std::string tail_of(WindowedLogs ends) {
    ends.logs.clear();
    std::string text;
    json::Writer w(text);
    ends.write(w);
    return text.substr(kHead.size());
}

}  // namespace

std::shared_ptr<const json::TextStream> window_text_stream(WindowedLogs window) {
    auto logs = std::make_shared<const std::vector<LogRef>>(std::move(window.logs));
    std::string tail = tail_of(std::move(window));
    const std::size_t n = logs->size();
    auto stream = std::make_shared<RunStream>(
        n,
        [logs](std::size_t begin, std::size_t end, RunStream::Run& run) {
            std::size_t bytes = 0;
            for (std::size_t i = begin; i < end; ++i)
                bytes += (*logs)[i]->text_size() + 1;
            run.text.reserve(bytes);
            for (std::size_t i = begin; i < end; ++i) {
                run.text.push_back(',');
                (*logs)[i]->write_json(run.text);
            }
        },
        [tail = std::move(tail)](const std::vector<RunStream::Run>&) { return tail; });
    stream->start();
    return stream;
}

std::shared_ptr<const json::TextStream> matches_text_stream(RecordSnapshot records,
                                                            RecordTest keep) {
    auto source = std::make_shared<const RecordSnapshot>(std::move(records));
    const std::size_t n = source->size();
    auto stream = std::make_shared<RunStream>(
        n,
        [source, keep = std::move(keep)](std::size_t begin, std::size_t end, RunStream::Run& run) {
            const RecordSnapshot& r = *source;
            std::vector<const LogRecord*> kept;
            std::size_t bytes = 0;
            constexpr std::size_t kAhead = 8;
            for (std::size_t i = begin; i < end; ++i) {
                // Records lie apart in their blocks: ask for the next ones early.
                if (i + kAhead < end)
                    __builtin_prefetch(r[i + kAhead].record);
                if (keep(r[i])) {
                    kept.push_back(r[i].record);
                    bytes += r[i].record->text_size() + 1;
                }
            }
            run.text.reserve(bytes);
            for (const LogRecord* record : kept) {
                run.text.push_back(',');
                record->write_json(run.text);
            }
            run.count = kept.size();
            if (!kept.empty()) {
                run.first = kept.front();
                run.last = kept.back();
            }
        },
        [](const std::vector<RunStream::Run>& runs) {
            WindowedLogs ends;
            for (const auto& run : runs) {
                ends.total += run.count;
                if (run.count > 0 && !ends.first_id)
                    ends.first_id = run.first->id();
                if (run.count > 0)
                    ends.last_id = run.last->id();
            }
            return tail_of(std::move(ends));
        });
    stream->start();
    return stream;
}

}  // namespace tarnwick::log_store
