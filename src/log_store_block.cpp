#include "log_store_block.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace tarnwick::log_store {

namespace {

// A store's first blocks are small, so that a quiet tab maps little; from
// the third on they are huge pages where the system has them, which spares
// most page faults and TLB misses of a full store.
constexpr std::size_t kSmallBlock = std::size_t{256} << 10;
constexpr std::size_t kLargeBlock = std::size_t{2} << 20;
constexpr std::size_t kSmallBlocks = 2;
constexpr std::size_t kPage = 4096;
// A writer gives back a block that still has this much room; with less it
// lets go of it. A few such blocks wait per source at most.
constexpr std::uint32_t kWorthKeeping = 4096;
constexpr std::size_t kMaxPartial = 16;

std::atomic<std::uint64_t> g_block_serials{0};

// Large blocks given back whole wait here for the next writer of any store
// that needs one: a full store lets go of its oldest block about as often as
// it fills a new one, and a block used again costs neither a mapping nor the
// system's zeroing of fresh (huge) pages. So few wait that little memory
// stays mapped unused. Never destroyed: blocks may be let go of at exit.
constexpr std::size_t kMaxIdleBlocks = 4;

struct IdleBlocks {
    std::mutex mutex;
    std::vector<void*> blocks;
};

IdleBlocks& idle_blocks() {
    static auto* idle = new IdleBlocks();
    return *idle;
}

void* take_idle_block() {
    IdleBlocks& idle = idle_blocks();
    std::lock_guard lock(idle.mutex);
    if (idle.blocks.empty())
        return nullptr;
    void* at = idle.blocks.back();
    idle.blocks.pop_back();
    return at;
}

// Whether the idle blocks took `at`.
bool keep_idle_block(void* at) {
    IdleBlocks& idle = idle_blocks();
    std::lock_guard lock(idle.mutex);
    if (idle.blocks.size() >= kMaxIdleBlocks)
        return false;
    idle.blocks.push_back(at);
    return true;
}

Block* map_block(std::size_t size, bool huge, std::shared_ptr<const SharedStrings> shared) {
    std::size_t mapped = size;
    void* at = nullptr;
    if (huge && (at = take_idle_block()) != nullptr) {
        // Mapped and backed already; what it held is written over.
    } else if (huge) {
        // Twice the size, cut down to an aligned run, so that the system can
        // back it with huge pages.
        void* wide =
            ::mmap(nullptr, size * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (wide == MAP_FAILED)
            throw std::bad_alloc();
        const auto begin = reinterpret_cast<std::uintptr_t>(wide);
        const std::uintptr_t aligned = (begin + size - 1) & ~(std::uintptr_t{size} - 1);
        if (aligned > begin)
            ::munmap(wide, aligned - begin);
        const std::uintptr_t end = begin + size * 2;
        if (end > aligned + size)
            ::munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
        at = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
        ::madvise(at, size, MADV_HUGEPAGE);
#endif
    } else {
        at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (at == MAP_FAILED)
            throw std::bad_alloc();
    }
    auto* block = new (at) Block();
    block->serial = g_block_serials.fetch_add(1, std::memory_order_relaxed) + 1;
    block->mapped = mapped;
    block->capacity = static_cast<std::uint32_t>(mapped - sizeof(Block));
    block->shared = std::move(shared);
    return block;
}

}  // namespace

void Block::release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    const std::size_t size = mapped;
    // A standard large block may serve as another.
    const bool reusable = size == kLargeBlock;
    this->~Block();
    if (reusable && keep_idle_block(this))
        return;
    ::munmap(this, size);
}

BlockSource::~BlockSource() {
    for (Block* b : partial_)
        b->release();
}

Block* BlockSource::take(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        for (auto it = partial_.rbegin(); it != partial_.rend(); ++it) {
            if ((*it)->free_bytes() >= bytes) {
                Block* b = *it;
                partial_.erase(std::next(it).base());
                return b;
            }
        }
    }
    const std::size_t made = made_.fetch_add(1, std::memory_order_relaxed);
    const std::size_t standard = made < kSmallBlocks ? kSmallBlock : kLargeBlock;
    const std::size_t needed = (bytes + sizeof(Block) + kPage - 1) / kPage * kPage;
    // An entry beyond a quarter of a block gets a mapping of its own.
    if (needed > standard / 4)
        return map_block(std::max(needed, kSmallBlock), false, shared_);
    return map_block(standard, standard == kLargeBlock, shared_);
}

void BlockSource::give_back(Block* block) {
    if (block->free_bytes() >= kWorthKeeping) {
        std::lock_guard lock(mutex_);
        if (partial_.size() < kMaxPartial) {
            partial_.push_back(block);
            return;
        }
    }
    block->release();
}

char* BlockWriter::room(std::size_t bytes, Block*& block, std::uint32_t& offset) {
    if (current_ == nullptr || current_->free_bytes() < bytes) {
        finish();
        current_ = source_->take(bytes);
    }
    block = current_;
    offset = static_cast<std::uint32_t>(sizeof(Block) + current_->used);
    char* at = current_->bytes() + current_->used;
    current_->used += static_cast<std::uint32_t>(bytes);
    return at;
}

void BlockWriter::finish() {
    if (current_ != nullptr)
        source_->give_back(std::exchange(current_, nullptr));
}

}  // namespace tarnwick::log_store
