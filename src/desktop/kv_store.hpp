#pragma once
// The JSON key-value store service: one JSON object per file, held in memory
// as one shared image. Every window that opens the same file, and the
// backend's settings reader, work on the same image; each save writes the
// whole image.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/result.hpp"

namespace tarnwick::desktop {

class KvStore {
  public:
    explicit KvStore(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }

    /// Reads the file into the image; a missing file gives an empty image.
    Result<void, std::string> reload();
    /// Writes the whole image to the file.
    Result<void, std::string> save() const;
    /// Whether the image changed since it was read or last saved.
    bool changed() const;

    std::optional<boost::json::value> get(std::string_view key) const;
    void set(std::string_view key, boost::json::value value);
    bool has(std::string_view key) const;
    bool remove(std::string_view key);
    void clear();
    std::vector<std::string> keys() const;
    std::vector<boost::json::value> values() const;
    boost::json::object entries() const;
    std::size_t length() const;
    /// Whether the value under `key`, as read from the file and not set since,
    /// held an object with a repeated key (which the image keeps only once);
    /// strict readers such as the settings reader refuse such a value.
    bool had_repeated_keys(std::string_view key) const;

  private:
    std::filesystem::path path_;
    mutable std::mutex mutex_;
    boost::json::object image_;
    std::vector<std::string> repeated_;  // keys of values read with repeated keys
    mutable bool changed_ = false;
    mutable std::mutex file_mutex_;  // one writer of the file at a time
};

/// The open stores of the process, by file.
class KvStoreRegistry {
  public:
    /// Opening a file that is already open gives the same store.
    Result<std::shared_ptr<KvStore>, std::string> open(const std::filesystem::path& path);
    /// Writes every open store that changed since it was read or saved (a store
    /// only read is left alone, so a file is never rewritten by a read); the
    /// first error is returned, the others are tried all the same.
    Result<void, std::string> save_all();

    /// The registry of this process, shared by the window services and the
    /// backend's settings reader.
    static KvStoreRegistry& process();

  private:
    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<KvStore>> stores_;
};

}  // namespace tarnwick::desktop
