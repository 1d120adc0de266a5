#include "util/mapped_text.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace tarnwick::util {

namespace {

using Room = detail::TextRoom;

// Mappings let go of wait here for the next large text, up to this many
// bytes in all: a tab's windows let go of about as much text as they write,
// and a mapping used again costs neither the mapping, the system's zeroing
// of its pages nor their faults. Never destroyed: texts may go at exit.
constexpr std::size_t kIdleBytes = std::size_t{16} << 20;

struct IdleRooms {
    std::mutex mutex;
    std::vector<Room> rooms;
    std::size_t bytes = 0;
};

IdleRooms& idle_rooms() {
    static auto* idle = new IdleRooms();
    return *idle;
}

// The smallest idle mapping of at least `size` bytes and at most twice
// that, if any: a small text that outlives its window must not keep a large
// mapping's pages resident.
std::optional<Room> take_idle(std::size_t size) {
    IdleRooms& idle = idle_rooms();
    std::lock_guard lock(idle.mutex);
    auto best = idle.rooms.end();
    for (auto it = idle.rooms.begin(); it != idle.rooms.end(); ++it)
        if (it->capacity >= size && it->capacity / 2 <= size &&
            (best == idle.rooms.end() || it->capacity < best->capacity))
            best = it;
    if (best == idle.rooms.end())
        return std::nullopt;
    const Room room = *best;
    idle.rooms.erase(best);
    idle.bytes -= room.capacity;
    return room;
}

// Keeps `room` idle, letting go of the largest ones beyond the bound.
void keep_idle(const Room& room) {
    std::vector<Room> unmapped;
    {
        IdleRooms& idle = idle_rooms();
        std::lock_guard lock(idle.mutex);
        idle.rooms.push_back(room);
        idle.bytes += room.capacity;
        while (idle.bytes > kIdleBytes) {
            const auto largest = std::max_element(
                idle.rooms.begin(), idle.rooms.end(),
                [](const Room& a, const Room& b) { return a.capacity < b.capacity; });
            unmapped.push_back(*largest);
            idle.bytes -= largest->capacity;
            idle.rooms.erase(largest);
        }
    }
    for (const Room& r : unmapped)
        ::munmap(r.data, r.capacity);
}

Room take_room(std::size_t capacity) {
    if (capacity == 0)
        return {};
    if (capacity < MappedText::kMappedFrom)
        return {new char[capacity], capacity, false};
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t size = (capacity + page - 1) / page * page;
    if (auto idle = take_idle(size))
        return *idle;
    void* at = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at == MAP_FAILED)
        throw std::bad_alloc();
    return {static_cast<char*>(at), size, true};
}

void give_back(const Room& room) {
    if (room.mapped)
        keep_idle(room);
    else
        delete[] room.data;
}

}  // namespace

MappedText::MappedText(std::size_t capacity) : room_(take_room(capacity)) {}

MappedText::~MappedText() {
    give_back(room_);
}

void MappedText::append(std::string_view s) {
    if (s.size() > room_.capacity - size_)
        grow(size_ + s.size());
    if (!s.empty())
        std::memcpy(room_.data + size_, s.data(), s.size());
    size_ += s.size();
}

void MappedText::grow(std::size_t at_least) {
    const Room grown = take_room(std::max(at_least, room_.capacity * 2));
    if (size_ > 0)
        std::memcpy(grown.data, room_.data, size_);
    give_back(room_);
    room_ = grown;
}

}  // namespace tarnwick::util
