/*
 * Keeps JSON objects in memory as sorted maps, one store per resolved path, and writes them back
 * on demand. Changes touch only the map and set a dirty flag; save turns the map into text and
 * replaces the file, and save_all does so for the stores whose flag is set. In a store, mutex_
 * guards the entries and the flag, while save_mutex_ is taken before it and held through the disk
 * write, so reads and changes go on meanwhile.
 */
#include "lib/key_value_store.hpp"

#include <spdlog/spdlog.h>

#include <boost/json/value.hpp>
#include <system_error>

#include "util/atomic_file.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::lib {

KeyValueStore::KeyValueStore(std::filesystem::path path, std::map<std::string, json::Node> entries)
    : path_(std::move(path)), entries_(std::move(entries)) {}

std::optional<json::Node> KeyValueStore::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = entries_.find(key);
    if (it == entries_.end())
        return std::nullopt;
    // Returns a copy, which stays valid after the lock is released and the entry changes.
    return it->second;
}

void KeyValueStore::set(const std::string& key, json::Node value) {
    std::lock_guard lock(mutex_);
    entries_.insert_or_assign(key, std::move(value));
    dirty_ = true;
}

bool KeyValueStore::remove(const std::string& key) {
    std::lock_guard lock(mutex_);
    const bool removed = entries_.erase(key) > 0;
    // Removing an absent key changes nothing, so it neither sets the flag nor clears one set
    // earlier.
    dirty_ = dirty_ || removed;
    return removed;
}

void KeyValueStore::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    dirty_ = true;
}

bool KeyValueStore::dirty() const {
    std::lock_guard lock(mutex_);
    return dirty_;
}

std::vector<std::string> KeyValueStore::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& [key, value] : entries_)
        out.push_back(key);
    return out;
}

Result<void> KeyValueStore::save() {
    // One save at a time, so that an older image never lands after a newer one.
    std::lock_guard save_lock(save_mutex_);
    std::string text;
    {
        std::lock_guard lock(mutex_);
        // Cleared under the same lock that takes the image. A set that arrives during the disk
        // write raises the flag again, and a successful save leaves it raised, so that change is
        // not lost.
        dirty_ = false;
        json::Writer w(text, json::Style::Pretty);
        w.begin_object();
        for (const auto& [key, value] : entries_) {
            w.key(key);
            w.value(value.to_value());
        }
        w.end_object();
    }
    if (const auto parent = path_.parent_path(); !parent.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        if (ec) {
            // The image did not reach the disk, so the flag goes back up and a later save_all
            // tries again.
            std::lock_guard lock(mutex_);
            dirty_ = true;
            return Err{ec.message()};
        }
    }
    auto written = util::write_file_atomically(path_, text);
    if (!written) {
        std::lock_guard lock(mutex_);
        dirty_ = true;
    }
    return written;
}

std::optional<std::map<std::string, json::Node>> read_store_entries(std::string_view text) {
    auto node = json::parse_node(text);
    if (!node || !node->is_object())
        return std::nullopt;
    std::map<std::string, json::Node> entries;
    // A key given twice keeps its last value, as a JSON object would.
    for (std::size_t i = 0; i < node->keys.size(); ++i)
        entries.insert_or_assign(std::move(node->keys[i]), std::move(node->items[i]));
    return entries;
}

Result<void> KeyValueStore::reload() {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) {
        std::lock_guard lock(mutex_);
        entries_.clear();
        dirty_ = false;
        return {};
    }
    auto text = util::read_whole_file(path_);
    if (!text)
        return Err{text.error()};
    auto entries = read_store_entries(*text);
    if (!entries)
        return Err{std::string("not a JSON object")};
    // Locked only once the text has parsed, so the early returns above leave the entries and the
    // flag untouched. From here on, unsaved changes give way to the file's content.
    std::lock_guard lock(mutex_);
    entries_ = std::move(*entries);
    dirty_ = false;
    return {};
}

KeyValueStoreService::KeyValueStoreService(Result<std::filesystem::path> data_dir)
    : data_dir_(std::move(data_dir)) {}

Result<std::shared_ptr<KeyValueStore>> KeyValueStoreService::open(
    const std::filesystem::path& path) {
    std::filesystem::path resolved = path;
    if (path.is_relative()) {
        // The data directory's error matters only here; absolute paths open without one.
        if (!data_dir_)
            return Err{data_dir_.error()};
        resolved = *data_dir_ / path;
    }
    // Makes different spellings share a store: under /data, "x/../s.json" and "s.json" both become
    // /data/s.json. The step is purely textual and does not follow symbolic links.
    resolved = resolved.lexically_normal();

    // Held from the lookup through the file read to the insertion, so two simultaneous opens of
    // one path cannot create two stores.
    std::lock_guard lock(mutex_);
    if (const auto it = stores_.find(resolved); it != stores_.end())
        return it->second;

    std::map<std::string, json::Node> entries;
    if (auto text = util::read_whole_file(resolved)) {
        if (auto read = read_store_entries(*text))
            entries = std::move(*read);
    }
    auto store = std::make_shared<KeyValueStore>(resolved, std::move(entries));
    stores_.emplace(resolved, store);
    return store;
}

void KeyValueStoreService::save_all() {
    // Opens wait until all saves are done. A failed save is logged and the loop goes on to the
    // next store.
    std::lock_guard lock(mutex_);
    for (const auto& [path, store] : stores_) {
        if (!store->dirty())
            continue;
        if (auto saved = store->save(); !saved)
            SPDLOG_ERROR("Failed to save store {}: {}", path.string(), saved.error());
    }
}

}  // namespace tarnwick::lib
