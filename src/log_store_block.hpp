#pragma once
// The memory stored entries live in: blocks of a megabyte or two, each
// mapped from the system on its own and given back whole once no entry of
// it is referred to any more. Entries are written one after the other into
// a block; nothing is allocated or freed per entry, so a million entries
// cost a few hundred mappings and no heap growth at all.
//
// A block counts its references: the store's place for each entry, every
// handle that readers hold, and the writer filling it. Writers take blocks
// with room from the block source of their store and give back what they
// did not fill, so that the writers of one store (threads writing batches
// side by side) share the blocks' room.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "log_store_strings.hpp"

namespace tarnwick::log_store {

struct Block {
    std::atomic<std::uint64_t> refs{1};
    /// Numbers the block among all blocks of the process (never reused):
    /// with an entry's place in its block it names the entry for good.
    std::uint64_t serial = 0;
    /// Bytes for entries after this header, and bytes written.
    std::uint32_t capacity = 0;
    std::uint32_t used = 0;
    /// The mapping's size, to give it back.
    std::size_t mapped = 0;
    /// The shared strings of the store the block's entries were written for.
    std::shared_ptr<const SharedStrings> shared;

    /// The block that holds the entry at `at` (an address returned by `room`)
    /// whose header says it lies `offset` bytes into the block.
    static Block* of(const void* at, std::uint32_t offset) {
        return reinterpret_cast<Block*>(const_cast<char*>(static_cast<const char*>(at)) - offset);
    }
    char* bytes() { return reinterpret_cast<char*>(this) + sizeof(Block); }
    std::uint32_t free_bytes() const { return capacity - used; }

    void retain() { refs.fetch_add(1, std::memory_order_relaxed); }
    /// Unmaps the block when this was its last reference.
    void release();
};

/// Where the writers of one store get blocks with room.
class BlockSource {
  public:
    BlockSource() : BlockSource(std::make_shared<SharedStrings>()) {}
    explicit BlockSource(std::shared_ptr<SharedStrings> shared) : shared_(std::move(shared)) {}
    ~BlockSource();
    BlockSource(const BlockSource&) = delete;
    BlockSource& operator=(const BlockSource&) = delete;

    /// A block with at least `bytes` free, with a reference for the caller.
    Block* take(std::size_t bytes);
    /// The caller is done writing into `block` for now; its reference goes
    /// with it (to the next writer, or away when little room is left).
    void give_back(Block* block);

    /// Blocks mapped so far (for the memory figures of benchmarks).
    std::size_t blocks_made() const { return made_.load(std::memory_order_relaxed); }
    /// The strings that the entries written into these blocks share.
    SharedStrings& shared() const { return *shared_; }

  private:
    std::shared_ptr<SharedStrings> shared_;
    std::mutex mutex_;
    std::vector<Block*> partial_;
    std::atomic<std::size_t> made_{0};
};

/// Writes entries into the blocks of one source, one after another.
class BlockWriter {
  public:
    explicit BlockWriter(BlockSource& source) : source_(&source) {}
    BlockSource& source() const { return *source_; }
    ~BlockWriter() { finish(); }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    /// Room for `bytes` (a multiple of 8), aligned to 8, in a block; `block`
    /// and `offset` say where. The block is not retained for the caller.
    char* room(std::size_t bytes, Block*& block, std::uint32_t& offset);
    /// Gives the block being filled back to the source.
    void finish();

  private:
    BlockSource* source_;
    Block* current_ = nullptr;
};

}  // namespace tarnwick::log_store
