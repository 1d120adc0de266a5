#pragma once
// The key-value stores that pages hold open, by handle ("rid"), each with
// the window that opened it: a closed window's handles go with it.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/kv_store.hpp"

namespace tarnwick::desktop {

class StoreHandles {
  public:
    std::uint64_t add(std::string_view window, std::shared_ptr<KvStore> store);
    /// Null when the handle is not open.
    KvStore* find(std::uint64_t id) const;
    void close(std::uint64_t id);
    void window_closed(std::string_view window);

  private:
    struct Handle {
        std::string window;
        std::shared_ptr<KvStore> store;
    };
    std::map<std::uint64_t, Handle> handles_;
    std::uint64_t next_ = 1;
};

}  // namespace tarnwick::desktop
