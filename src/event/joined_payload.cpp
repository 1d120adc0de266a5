#include "event/joined_payload.hpp"

#include <limits>
#include <unordered_map>

#include "util/parallel_scan.hpp"

namespace tarnwick::event {

JoinedPayload::JoinedPayload(std::string key, std::string head, std::vector<EntryText> items,
                             std::vector<TextChunk> chunks, std::string tail)
    : key_(std::move(key)),
      head_(std::move(head)),
      items_(std::move(items)),
      chunks_(std::move(chunks)),
      tail_(std::move(tail)) {
    size_ = head_.size() + tail_.size() + (items_.empty() ? 0 : items_.size() - 1);
    for (const auto& item : items_)
        size_ += item.text.size();
}

std::shared_ptr<const JoinedPayload> JoinedPayload::of_records(
    std::string key, std::string head, const std::vector<log_store::LogRef>& logs,
    std::string tail) {
    EntryTexts texts;
    auto entries = texts.of(logs);
    return std::make_shared<const JoinedPayload>(std::move(key), std::move(head),
                                                 std::move(entries.items),
                                                 std::move(entries.chunks), std::move(tail));
}

std::string JoinedPayload::text() const {
    std::string out;
    out.reserve(size_);
    for_each_piece([&](std::string_view piece) { out.append(piece); });
    return out;
}

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
// Threads that write a window's new texts at most.
constexpr std::size_t kMaxWriteThreads = 4;

}  // namespace

EntryTexts::Texts EntryTexts::of(const std::vector<log_store::LogRef>& logs) {
    std::lock_guard lock(mutex_);
    const std::size_t n = logs.size();
    // Where each entry's text was in the last window. Both windows are in
    // store order, where ids mostly rise: one walk through the last window
    // finds them; an entry met out of that order (a pin moved it to the
    // front, say) is looked up by its serial.
    std::vector<std::uint32_t> found(n, kNone);
    std::unordered_map<std::uint64_t, std::uint32_t> by_serial;
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const log_store::LogRecord& r = *logs[i];
        const std::uint64_t counter = r.counter();
        const std::uint64_t serial = r.serial();
        while (j < items_.size() && items_[j].counter < counter)
            ++j;
        if (j < items_.size() && items_[j].serial == serial) {
            found[i] = static_cast<std::uint32_t>(j++);
            continue;
        }
        if (!items_.empty() && (j == items_.size() || items_[j].counter != counter)) {
            if (by_serial.empty()) {
                by_serial.reserve(items_.size());
                for (std::uint32_t k = 0; k < items_.size(); ++k)
                    by_serial.emplace(items_[k].serial, k);
            }
            if (auto it = by_serial.find(serial); it != by_serial.end()) {
                found[i] = it->second;
                continue;
            }
        }
    }

    // A last chunk this window keeps less than half of is let go: the texts
    // kept of it are copied into the new chunks, so that a few entries that
    // stay (pinned ones, say) never hold whole windows of text alive. What
    // the chunks hold then stays within twice the window's text.
    std::vector<std::size_t> kept_bytes(chunks_.size(), 0);
    for (std::size_t i = 0; i < n; ++i)
        if (found[i] != kNone)
            kept_bytes[item_chunk_[found[i]]] += items_[found[i]].text.size();
    std::vector<bool> let_go(chunks_.size(), false);
    std::size_t copied = 0;
    for (std::size_t c = 0; c < chunks_.size(); ++c) {
        let_go[c] = kept_bytes[c] * 2 < chunks_[c]->size();
        if (let_go[c])
            copied += kept_bytes[c];
    }

    // The new texts, written into chunks of their own: one, or for many
    // entries (a tab's first window, say) a few written side by side.
    std::vector<std::uint32_t> fresh;
    for (std::size_t i = 0; i < n; ++i)
        if (found[i] == kNone || let_go[item_chunk_[found[i]]])
            fresh.push_back(static_cast<std::uint32_t>(i));
    const std::size_t parts = util::scan_parts(fresh.size(), kMaxWriteThreads);
    std::vector<std::shared_ptr<util::MappedText>> written(parts);
    std::vector<std::pair<std::size_t, std::size_t>> placed(n);
    std::vector<std::uint32_t> part_of(n, 0);
    util::parallel_scan(fresh.size(), kMaxWriteThreads,
                        [&](std::size_t part, std::size_t begin, std::size_t end) {
                            std::size_t bytes = 0;
                            for (std::size_t k = begin; k < end; ++k)
                                bytes += logs[fresh[k]]->text_size();
                            auto chunk = std::make_shared<util::MappedText>(bytes);
                            std::string text;
                            for (std::size_t k = begin; k < end; ++k) {
                                const std::uint32_t i = fresh[k];
                                placed[i].first = chunk->size();
                                if (found[i] != kNone) {
                                    chunk->append(items_[found[i]].text);
                                } else {
                                    text.clear();
                                    logs[i]->write_json(text);
                                    chunk->append(text);
                                }
                                placed[i].second = chunk->size() - placed[i].first;
                                part_of[i] = static_cast<std::uint32_t>(part);
                            }
                            written[part] = std::move(chunk);
                        });
    for (const std::uint32_t i : fresh)
        found[i] = kNone;
    last_written_ = 0;
    for (const auto& chunk : written)
        last_written_ += chunk ? chunk->size() : 0;
    last_written_ -= copied;

    Texts out;
    out.items.resize(n);
    std::vector<std::uint32_t> item_chunk(n, 0);
    std::vector<std::uint32_t> remap(chunks_.size(), kNone);
    std::vector<std::uint32_t> fresh_index(parts, kNone);
    for (std::size_t i = 0; i < n; ++i) {
        if (found[i] != kNone) {
            const std::uint32_t old_chunk = item_chunk_[found[i]];
            if (remap[old_chunk] == kNone) {
                remap[old_chunk] = static_cast<std::uint32_t>(out.chunks.size());
                out.chunks.push_back(chunks_[old_chunk]);
            }
            out.items[i] = items_[found[i]];
            item_chunk[i] = remap[old_chunk];
            continue;
        }
        const std::uint32_t part = part_of[i];
        if (fresh_index[part] == kNone) {
            fresh_index[part] = static_cast<std::uint32_t>(out.chunks.size());
            out.chunks.push_back(written[part]);
        }
        out.items[i] = EntryText{logs[i]->serial(), logs[i]->counter(),
                                 written[part]->view().substr(placed[i].first, placed[i].second)};
        item_chunk[i] = fresh_index[part];
    }
    items_ = out.items;
    item_chunk_ = std::move(item_chunk);
    chunks_ = out.chunks;
    return out;
}

std::size_t EntryTexts::last_written() const {
    std::lock_guard lock(mutex_);
    return last_written_;
}

}  // namespace tarnwick::event
