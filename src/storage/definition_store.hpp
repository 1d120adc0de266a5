#pragma once
// The skeleton the four definition stores share: opening the file, listing,
// looking up, saving, deleting and copying records by id, and merging the
// built-ins. Each store keeps only its own validation and format, described
// by a kind:
//
//   struct PipelineStoreKind {
//       using Store = PipelineStore;                    // the store class
//       using File = PipelineFile;                      // the stored document
//       using Record = log_parser::PipelineTemplate;    // one definition, with an id
//       using Request = SavePipelineRequest;            // what a save receives
//       using Summary = log_parser::PipelineTemplateSummary;
//       static constexpr auto records = &PipelineFile::pipelines;
//       static constexpr StoreLayout layout{...};
//       static constexpr StoreMessages messages{...};
//       static std::optional<StoreError> validate(const Request& request);
//       // The members only this kind has (the shared ones are moved already):
//       static void fill(Record& record, Request& request, Saved how);
//       // Only for kinds that copy: the members only this kind has.
//       static void copy(Request& request, Record& source);
//       // Only for kinds with built-ins, which cannot be changed or deleted.
//       static std::vector<Record> built_ins(Timestamp now);
//   };

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage/built_in_merge.hpp"
#include "storage/store_file.hpp"
#include "util/uuid.hpp"

namespace tarnwick::storage {

/// The errors of a store's records.
struct StoreMessages {
    std::string_view not_found;
    std::string_view cannot_modify_built_in = {};
    std::string_view cannot_delete_built_in = {};
};

/// A kind whose records include built-ins, which cannot be changed or deleted.
template <class Kind>
concept WithBuiltIns = requires(Timestamp now) {
    Kind::built_ins(now);
};

/// A kind whose records can be copied.
template <class Kind>
concept Copyable = requires(typename Kind::Request& request, typename Kind::Record& source) {
    Kind::copy(request, source);
};

/// How a save reached its record.
enum class Saved : std::uint8_t { Created, Updated };

/// Moves the members every definition shares with its save request (either
/// way): its name and description, and its sample logs and usage notes where
/// it has them.
template <class To, class From>
void take_shared_members(To& to, From& from) {
    to.name = std::move(from.name);
    to.description = std::move(from.description);
    if constexpr (requires { from.usage_notes; }) {
        to.sample_logs = std::move(from.sample_logs);
        to.usage_notes = std::move(from.usage_notes);
    }
}

template <class Kind>
class DefinitionStore {
  public:
    using Store = typename Kind::Store;
    using File = typename Kind::File;
    using Record = typename Kind::Record;
    using Request = typename Kind::Request;
    using Access = typename StoreImage<File>::WriteAccess;

    DefinitionStore(StorePaths paths, File file, Clock clock)
        : image_(std::move(paths), std::move(file)), clock_(std::move(clock)) {}

    /// Opens the store; a missing file gives the built-ins (or nothing), unwritten.
    static StoreResult<std::shared_ptr<Store>> open(const StoreOptions& options = {}) {
        TARNWICK_TRY_ASSIGN(StorePaths paths, prepare_store_paths(options, Kind::layout));
        TARNWICK_TRY_ASSIGN(std::optional<File> stored,
                            read_store_file<File>(paths.file, Kind::layout));
        File file{};
        if (stored)
            file = std::move(*stored);
        else if constexpr (WithBuiltIns<Kind>)
            file.*Kind::records = Kind::built_ins(options.clock());
        return std::make_shared<Store>(std::move(paths), std::move(file), options.clock);
    }

    std::vector<Record> list() const {
        return image_.read([](const File& f) { return f.*Kind::records; });
    }

    /// One row per record, built under the read lock without copying records.
    std::vector<typename Kind::Summary> list_summaries() const {
        return image_.read([](const File& f) {
            std::vector<typename Kind::Summary> rows;
            rows.reserve((f.*Kind::records).size());
            for (const Record& r : f.*Kind::records)
                rows.push_back(Kind::Summary::from(r));
            return rows;
        });
    }

    std::optional<Record> get(const Uuid& id) const {
        return image_.read([&](const File& f) -> std::optional<Record> {
            for (const Record& r : f.*Kind::records)
                if (r.id == id)
                    return r;
            return std::nullopt;
        });
    }

    /// Every stored record whose id is among `ids`.
    std::unordered_map<Uuid, Record> get_many(std::span<const Uuid> ids) const {
        return image_.read([&](const File& f) {
            std::unordered_map<Uuid, Record> found;
            for (const Record& r : f.*Kind::records)
                if (std::find(ids.begin(), ids.end(), r.id) != ids.end())
                    found.insert_or_assign(r.id, r);
            return found;
        });
    }

    /// Creates the record (a request without id) or updates the stored one,
    /// and rewrites the file.
    StoreResult<Record> save(Request request) {
        auto access = image_.write();
        TARNWICK_TRY_ASSIGN(Record saved, save_locked(access, std::move(request)));
        TARNWICK_TRY(access.persist());
        return saved;
    }

    /// The same change for a caller that holds the write lock, left unwritten:
    /// the caller saves several this way and persists once.
    StoreResult<Record> save_locked(Access& access, Request request) {
        if (auto invalid = Kind::validate(request))
            return Err{std::move(*invalid)};
        const std::optional<Uuid> id = request.id;
        return save_locked_with(access, id, [&](Record& record, Saved how) {
            take_shared_members(record, request);
            Kind::fill(record, request, how);
        });
    }

    /// Saves a copy of the record with `id`, named "<name> (Copy)".
    StoreResult<Record> duplicate(const Uuid& id) requires Copyable<Kind> {
        TARNWICK_TRY_ASSIGN(Record source, get_existing(id));
        std::string name = source.name + " (Copy)";
        Request request;
        take_shared_members(request, source);
        request.name = std::move(name);
        Kind::copy(request, source);
        return save(std::move(request));
    }

    StoreResult<void> remove(const Uuid& id) {
        auto access = image_.write();
        auto& list = access.file().*Kind::records;
        if constexpr (WithBuiltIns<Kind>) {
            auto it = find_in(list, id);
            if (it != list.end() && it->is_built_in)
                return Err{StoreError(std::string(Kind::messages.cannot_delete_built_in))};
        }
        if (std::erase_if(list, [&](const Record& r) { return r.id == id; }) == 0)
            return Err{not_found()};
        return access.persist();
    }

    /// Appends every built-in whose id is missing and rewrites the file.
    StoreResult<void> ensure_built_ins() requires WithBuiltIns<Kind> {
        auto access = image_.write();
        append_missing(access.file().*Kind::records, Kind::built_ins(clock_()));
        return access.persist();
    }

    /// Exclusive access for callers that change the list themselves and then
    /// call `persist()` before letting go.
    Access write() { return image_.write(); }
    StoreResult<void> persist_locked(const File& file) const { return image_.persist_locked(file); }

    const std::filesystem::path& file_path() const { return image_.file_path(); }
    const std::filesystem::path& exports_path() const { return image_.exports_path(); }

  protected:
    static StoreError not_found() { return StoreError(std::string(Kind::messages.not_found)); }

    static auto find_in(std::vector<Record>& list, const Uuid& id) {
        return std::find_if(list.begin(), list.end(), [&](const Record& r) { return r.id == id; });
    }

    /// The stored record with `id`, or the store's not-found error.
    StoreResult<Record> get_existing(const Uuid& id) const {
        auto found = get(id);
        if (!found)
            return Err{not_found()};
        return std::move(*found);
    }

    /// Updates the record with `id` or, without one, creates a record with a
    /// new id; `fill(record, how)` sets its content and the times are stamped
    /// here. The change is left unwritten: the caller persists it.
    template <class Fill>
    StoreResult<Record> save_locked_with(Access& access, const std::optional<Uuid>& id,
                                         Fill&& fill) {
        auto& list = access.file().*Kind::records;
        const Timestamp now = clock_();
        Record* target = nullptr;
        if (id) {
            auto it = find_in(list, *id);
            if (it == list.end())
                return Err{not_found()};
            if constexpr (WithBuiltIns<Kind>) {
                if (it->is_built_in)
                    return Err{StoreError(std::string(Kind::messages.cannot_modify_built_in))};
            }
            target = &*it;
        } else {
            Record created;
            created.id = Uuid::random_v4();
            created.created_at = now;
            list.push_back(std::move(created));
            target = &list.back();
        }
        std::forward<Fill>(fill)(*target, id ? Saved::Updated : Saved::Created);
        target->updated_at = now;
        return *target;
    }

    StoreImage<File> image_;
    Clock clock_;
};

}  // namespace tarnwick::storage
