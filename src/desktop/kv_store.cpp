/*
 * Keeps JSON files as in-memory objects shared through a registry and writes them back on request.
 * Changes touch only image_ and set changed_, which save_all uses to choose the stores to save.
 * mutex_ guards the image, the repeated keys and the flag; file_mutex_ spans a whole save and is
 * taken before mutex_. Readers get copies, so no result refers into the image.
 */
#include "desktop/kv_store.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>

#include "util/atomic_file.hpp"
#include "util/json_node.hpp"
#include "util/json_writer.hpp"
#include "util/value_reader.hpp"

namespace tarnwick::desktop {
namespace {

// Compares each key with those before it in the same object, then descends into the items.
// {"a":1,"b":{"a":2}} has no repeat, since the two keys sit in different objects.
bool has_repeated_key(const json::Node& node) {
    if (node.is_object()) {
        for (std::size_t i = 0; i < node.keys.size(); ++i)
            for (std::size_t j = 0; j < i; ++j)
                if (node.keys[i] == node.keys[j])
                    return true;
    }
    for (const auto& item : node.items)
        if (has_repeated_key(item))
            return true;
    return false;
}

/// Top-level keys whose value repeats a key somewhere inside it.
std::vector<std::string> keys_with_repeats(const std::string& text) {
    std::vector<std::string> out;
    // Parsed a second time into nodes, because a Boost object holds each key once and no longer
    // shows the repeats.
    auto node = json::parse_node(text);
    if (!node || !node->is_object())
        return out;
    for (std::size_t i = 0; i < node->keys.size(); ++i)
        if (has_repeated_key(node->items[i]))
            out.push_back(node->keys[i]);
    return out;
}

}  // namespace

Result<void, std::string> KvStore::reload() {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) {
        std::lock_guard lock(mutex_);
        image_.clear();
        repeated_.clear();
        return ok;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return Err{"Failed to read " + path_.string() + ": " +
                   std::system_category().message(errno)};
    std::ostringstream text;
    text << in.rdbuf();
    boost::system::error_code parse_error;
    auto value = json::parse_value(text.str(), parse_error, {}, json::kEnvelopeDepth);
    if (parse_error)
        return Err{"Failed to parse " + path_.string() + ": " + parse_error.message()};
    if (!value.is_object())
        return Err{"Failed to parse " + path_.string() + ": not a JSON object"};
    auto repeated = keys_with_repeats(text.str());
    // Locked only after reading and parsing, so a failure there leaves the old image in place and
    // other callers do not wait for the disk.
    std::lock_guard lock(mutex_);
    image_ = std::move(value.as_object());
    repeated_ = std::move(repeated);
    return ok;
}

Result<void, std::string> KvStore::save() const {
    // Held from the snapshot to the end of the write; otherwise two saves could finish in reverse
    // order and leave the older text in the file.
    std::lock_guard file_lock(file_mutex_);
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text = json::to_text(image_, json::Style::Pretty);
        // Cleared under the same lock as the snapshot. A set that comes during the write raises
        // the flag again; clearing it after the write would hide that change from save_all.
        changed_ = false;
    }
    std::error_code ec;
    if (path_.has_parent_path())
        std::filesystem::create_directories(path_.parent_path(), ec);
    if (ec) {
        std::lock_guard lock(mutex_);
        // Puts the flag back so that the next save_all tries this store again.
        changed_ = true;
        return Err{"Failed to create " + path_.parent_path().string() + ": " + ec.message()};
    }
    auto written = util::write_file_atomically(path_, text);
    if (!written) {
        std::lock_guard lock(mutex_);
        changed_ = true;
        return Err{"Failed to write " + path_.string() + ": " + written.error().text()};
    }
    return ok;
}

std::optional<boost::json::value> KvStore::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = image_.find(key);
    if (it == image_.end())
        return std::nullopt;
    return it->value();
}

bool KvStore::had_repeated_keys(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return std::find(repeated_.begin(), repeated_.end(), key) != repeated_.end();
}

bool KvStore::changed() const {
    std::lock_guard lock(mutex_);
    return changed_;
}

void KvStore::set(std::string_view key, boost::json::value value) {
    std::lock_guard lock(mutex_);
    // The new value replaces the one read from the file, so the note about its repeats goes too.
    std::erase(repeated_, key);
    changed_ = true;
    image_[key] = std::move(value);
}

bool KvStore::has(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return image_.contains(key);
}

bool KvStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    const bool removed = image_.erase(key) != 0;
    // Removing an absent key leaves the flag alone and so causes no write.
    changed_ = changed_ || removed;
    return removed;
}

void KvStore::clear() {
    std::lock_guard lock(mutex_);
    image_.clear();
    changed_ = true;
}

std::vector<std::string> KvStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(image_.size());
    for (const auto& entry : image_)
        out.emplace_back(entry.key());
    return out;
}

std::vector<boost::json::value> KvStore::values() const {
    std::lock_guard lock(mutex_);
    std::vector<boost::json::value> out;
    out.reserve(image_.size());
    for (const auto& entry : image_)
        out.push_back(entry.value());
    return out;
}

boost::json::object KvStore::entries() const {
    std::lock_guard lock(mutex_);
    return image_;
}

std::size_t KvStore::length() const {
    std::lock_guard lock(mutex_);
    return image_.size();
}

Result<std::shared_ptr<KvStore>, std::string> KvStoreRegistry::open(
    const std::filesystem::path& path) {
    // "a/./b.json" and "a/b.json" become one key. The step is purely textual: links are not
    // followed, and relative and absolute paths stay apart.
    auto key = path.lexically_normal();
    std::lock_guard lock(mutex_);
    if (auto it = stores_.find(key); it != stores_.end())
        return it->second;
    auto store = std::make_shared<KvStore>(key);
    // Loaded before it is registered, so a failed open leaves no entry and can be repeated. The
    // registry lock is held throughout, so two threads opening one file get the same store.
    TARNWICK_TRY(store->reload());
    stores_.emplace(key, store);
    return store;
}

Result<void, std::string> KvStoreRegistry::save_all() {
    // Collected under the lock but saved after its release, so slow writes do not hold up open.
    std::vector<std::shared_ptr<KvStore>> stores;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [path, store] : stores_)
            if (store->changed())
                stores.push_back(store);
    }
    Result<void, std::string> first = ok;
    for (const auto& store : stores) {
        auto saved = store->save();
        // Once first holds an error, later ones no longer replace it.
        if (!saved && first)
            first = std::move(saved);
    }
    return first;
}

KvStoreRegistry& KvStoreRegistry::process() {
    static KvStoreRegistry registry;
    return registry;
}

}  // namespace tarnwick::desktop
