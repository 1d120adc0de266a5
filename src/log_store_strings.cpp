/*
 * Keeps one copy of each short text and numbers the texts in order of arrival, under a mutex.
 * Bytes go into fixed buffers, views of them into pages, and a page's pointer is published last so
 * that lookups by number need no lock. A per-writer cache in front answers repeated texts without
 * the mutex.
 */
#include "log_store_strings.hpp"

#include <cstring>

namespace tarnwick::log_store {

namespace {

constexpr std::size_t kBufferBytes = std::size_t{64} * 1024;

}  // namespace

SharedStrings::SharedStrings() = default;
SharedStrings::~SharedStrings() = default;

std::optional<std::uint32_t> SharedStrings::intern(std::string_view text) {
    if (text.size() > kLongest)
        return std::nullopt;
    std::lock_guard lock(mutex_);
    if (auto it = index_.find(text); it != index_.end())
        return it->second;
    if (count_ == kMaxStrings)
        return std::nullopt;
    // A fresh buffer fits the longest accepted text; what was left of the previous one stays
    // unused.
    if (buffer_left_ < text.size()) {
        buffers_.push_back(std::make_unique<char[]>(kBufferBytes));
        buffer_at_ = buffers_.back().get();
        buffer_left_ = kBufferBytes;
    }
    char* at = buffer_at_;
    if (!text.empty())
        std::memcpy(at, text.data(), text.size());
    buffer_at_ += text.size();
    buffer_left_ -= text.size();
    const std::string_view kept(at, text.size());
    const std::uint32_t id = count_;
    // Number 300 is page 1, slot 44.
    const std::uint32_t page = id >> kPageBits;
    Page* p = pages_[page].load(std::memory_order_relaxed);
    if (p == nullptr) {
        owned_pages_.push_back(std::make_unique<Page>());
        p = owned_pages_.back().get();
    }
    p->texts[id & kPageMask] = kept;
    // The text is in place before its number is handed out.
    pages_[page].store(p, std::memory_order_release);
    index_.emplace(kept, id);
    ++count_;
    return id;
}

std::optional<std::uint32_t> SharedStringsCache::intern(std::string_view text) {
    if (strings_ == nullptr)
        return std::nullopt;
    if (auto it = known_.find(text); it != known_.end())
        return it->second;
    // A refusal is not remembered, so the same text asks the table again.
    const auto id = strings_->intern(text);
    if (id)
        known_.emplace(std::string(text), *id);
    return id;
}

}  // namespace tarnwick::log_store
