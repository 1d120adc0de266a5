#include "desktop/kv_store.hpp"

#include <boost/json/parse.hpp>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "util/atomic_file.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::desktop {

Result<void, std::string> KvStore::reload() {
    std::error_code ec;
    if (!std::filesystem::exists(path_, ec)) {
        std::lock_guard lock(mutex_);
        image_.clear();
        return ok;
    }
    std::ifstream in(path_, std::ios::binary);
    if (!in)
        return Err("Failed to read " + path_.string() + ": " + std::strerror(errno));
    std::ostringstream text;
    text << in.rdbuf();
    boost::system::error_code parse_error;
    auto value = boost::json::parse(text.str(), parse_error);
    if (parse_error)
        return Err("Failed to parse " + path_.string() + ": " + parse_error.message());
    if (!value.is_object())
        return Err("Failed to parse " + path_.string() + ": not a JSON object");
    std::lock_guard lock(mutex_);
    image_ = std::move(value.as_object());
    return ok;
}

Result<void, std::string> KvStore::save() const {
    std::lock_guard file_lock(file_mutex_);
    std::string text;
    {
        std::lock_guard lock(mutex_);
        text = json::to_text(image_, json::Style::Pretty);
    }
    std::error_code ec;
    if (path_.has_parent_path())
        std::filesystem::create_directories(path_.parent_path(), ec);
    if (ec)
        return Err("Failed to create " + path_.parent_path().string() + ": " + ec.message());
    auto written = util::write_file_atomically(path_, text);
    if (!written)
        return Err("Failed to write " + path_.string() + ": " + written.error());
    return ok;
}

std::optional<boost::json::value> KvStore::get(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = image_.find(key);
    if (it == image_.end())
        return std::nullopt;
    return it->value();
}

void KvStore::set(std::string_view key, boost::json::value value) {
    std::lock_guard lock(mutex_);
    image_[key] = std::move(value);
}

bool KvStore::has(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return image_.contains(key);
}

bool KvStore::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    return image_.erase(key) != 0;
}

void KvStore::clear() {
    std::lock_guard lock(mutex_);
    image_.clear();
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
    auto key = path.lexically_normal();
    std::lock_guard lock(mutex_);
    if (auto it = stores_.find(key); it != stores_.end())
        return it->second;
    auto store = std::make_shared<KvStore>(key);
    TARNWICK_TRY(store->reload());
    stores_.emplace(key, store);
    return store;
}

Result<void, std::string> KvStoreRegistry::save_all() {
    std::vector<std::shared_ptr<KvStore>> stores;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [path, store] : stores_)
            stores.push_back(store);
    }
    Result<void, std::string> first = ok;
    for (const auto& store : stores) {
        auto saved = store->save();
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
