#pragma once
// Short texts that a store's entries share: the names of parsed fields that
// do not stand in the line (a grok pattern's field names), a processor's id
// and name, a format, a source. Each is kept once per store and an entry
// holds its number; a store of a million grok lines would otherwise keep
// the same dozen names a million times.
//
// Reading a text by its number takes no lock: texts are added, never moved
// or removed, and the table is bounded (a hostile peer inventing names
// fills it, after which names are kept in the entries again).

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tarnwick::log_store {

class SharedStrings {
  public:
    /// Texts longer than this are not shared.
    static constexpr std::size_t kLongest = 256;
    /// At most this many texts.
    static constexpr std::uint32_t kMaxStrings = 1U << 16;

    SharedStrings();
    ~SharedStrings();
    SharedStrings(const SharedStrings&) = delete;
    SharedStrings& operator=(const SharedStrings&) = delete;

    /// The number of `text`, added when new; nothing when it is too long or
    /// the table is full.
    std::optional<std::uint32_t> intern(std::string_view text);
    /// The text of a number `intern` gave.
    std::string_view get(std::uint32_t id) const {
        return pages_[id >> kPageBits].load(std::memory_order_acquire)->texts[id & kPageMask];
    }

  private:
    static constexpr unsigned kPageBits = 8;
    static constexpr std::uint32_t kPageMask = (1U << kPageBits) - 1;
    struct Page {
        std::array<std::string_view, 1U << kPageBits> texts;
    };

    std::mutex mutex_;
    std::unordered_map<std::string_view, std::uint32_t> index_;
    std::uint32_t count_ = 0;
    std::array<std::atomic<Page*>, kMaxStrings / (1U << kPageBits)> pages_{};
    std::vector<std::unique_ptr<Page>> owned_pages_;
    // The texts' bytes, in buffers that never move.
    std::vector<std::unique_ptr<char[]>> buffers_;
    std::size_t buffer_left_ = 0;
    char* buffer_at_ = nullptr;
};

/// Names that one writer asked for, for the writer alone: most entries of a
/// batch name the same few, so the table's lock is taken once per name.
class SharedStringsCache {
  public:
    explicit SharedStringsCache(SharedStrings* strings) : strings_(strings) {}
    std::optional<std::uint32_t> intern(std::string_view text);

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    SharedStrings* strings_;
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> known_;
};

}  // namespace tarnwick::log_store
