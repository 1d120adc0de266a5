#pragma once
// The JSON key-value store service: one JSON object per file, whose top-level
// keys are store keys. Every file is held once per process, so the front end
// and the backend's settings reader share one image and a value set by one is
// seen by the next read of the other, before it reaches the disk.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "util/json_node.hpp"
#include "util/result.hpp"

namespace tarnwick::lib {

class KeyValueStore {
  public:
    KeyValueStore(std::filesystem::path path, std::map<std::string, json::Node> entries);

    const std::filesystem::path& path() const { return path_; }

    /// The value as read (repeated keys inside it kept, so that strict
    /// readers can refuse them), or nothing when the key is absent.
    std::optional<json::Node> get(const std::string& key) const;
    void set(const std::string& key, json::Node value);
    /// True when the key was present.
    bool remove(const std::string& key);
    void clear();
    std::vector<std::string> keys() const;

    /// Writes the whole object, pretty-printed with two-blank indentation,
    /// creating missing parent directories. The error is the system's message.
    Result<void> save();
    /// Whether a change has not been saved yet.
    bool dirty() const;
    /// Replaces the image with the file's content (another writer changed
    /// it); a missing file gives an empty image, an unreadable or malformed
    /// one is an error and leaves the image as it was.
    Result<void> reload();

  private:
    std::filesystem::path path_;
    mutable std::mutex mutex_;
    std::mutex save_mutex_;
    std::map<std::string, json::Node> entries_;
    bool dirty_ = false;
};

/// The entries of a store file's text; nothing when it is not a JSON object.
std::optional<std::map<std::string, json::Node>> read_store_entries(std::string_view text);

class KeyValueStoreService {
  public:
    /// `data_dir` resolves relative store paths; its error is reported by
    /// every open of a relative path.
    explicit KeyValueStoreService(Result<std::filesystem::path> data_dir);

    const Result<std::filesystem::path>& data_dir() const { return data_dir_; }

    /// The store of `path` (relative paths under the data directory). A file
    /// that is missing, unreadable or not a JSON object opens as an empty
    /// store. Opening the same resolved path again gives the same store.
    Result<std::shared_ptr<KeyValueStore>> open(const std::filesystem::path& path);

    /// Saves every open store with unsaved changes (at exit); failures are
    /// logged. A store only read is never written, so a file that could not
    /// be read is not replaced by an empty object.
    void save_all();

  private:
    Result<std::filesystem::path> data_dir_;
    std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<KeyValueStore>> stores_;
};

}  // namespace tarnwick::lib
