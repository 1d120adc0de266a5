#include "log_parser/result_arena.hpp"

#include <boost/json/monotonic_resource.hpp>
#include <cstddef>
#include <cstdint>

namespace tarnwick::log_parser {

namespace {

// The whole arena stays below 1000 bytes, in glibc's per-thread cache and
// small bins, so taking and giving back its block is the allocator's fastest
// path. That holds a typical line's fields; more spills into further blocks.
constexpr std::size_t kInlineBytes = 880;

class ResultArena final : public boost::json::memory_resource {
  public:
    ResultArena() noexcept : next_(inline_), end_(inline_ + sizeof inline_) {}

  private:
    void* do_allocate(std::size_t n, std::size_t align) override {
        const auto at = reinterpret_cast<std::uintptr_t>(next_);
        const auto aligned = (at + align - 1) & ~(std::uintptr_t{align} - 1);
        if (aligned <= reinterpret_cast<std::uintptr_t>(end_) &&
            n <= reinterpret_cast<std::uintptr_t>(end_) - aligned) {
            // Both addresses lie inside inline_, which the arena owns: the
            // casts back only round a pointer of its own up to `align`.
            // NOLINTBEGIN(performance-no-int-to-ptr)
            next_ = reinterpret_cast<unsigned char*>(aligned + n);
            return reinterpret_cast<void*>(aligned);
            // NOLINTEND(performance-no-int-to-ptr)
        }
        return spill_.allocate(n, align);
    }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const memory_resource& other) const noexcept override {
        return this == &other;
    }

    unsigned char* next_;
    unsigned char* end_;
    boost::json::monotonic_resource spill_{sizeof inline_};
    alignas(std::max_align_t) unsigned char inline_[kInlineBytes];
};

// With the reference count that make_shared_resource puts in front.
static_assert(sizeof(boost::json::detail::shared_resource_impl<ResultArena>) <= 1000);

}  // namespace

boost::json::storage_ptr make_result_arena() {
    return boost::json::make_shared_resource<ResultArena>();
}

}  // namespace tarnwick::log_parser
