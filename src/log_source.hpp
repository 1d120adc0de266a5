#pragma once
// What a log source is (`LogSourceType`), its canonical source string, and
// the description of a running source (`LogSource`) that callers receive.

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "util/record.hpp"

namespace tarnwick::source_manager {

/// "127.0.0.1".
std::string default_bind_address();

struct Tcp {
    std::uint16_t port = 0;
    std::string bind_address = default_bind_address();
    bool operator==(const Tcp&) const = default;
};
struct Udp {
    std::uint16_t port = 0;
    std::string bind_address = default_bind_address();
    bool operator==(const Udp&) const = default;
};
struct Http {
    std::uint16_t port = 0;
    std::string bind_address = default_bind_address();
    bool operator==(const Http&) const = default;
};
struct File {
    std::string path;
    bool load_existing = false;
    bool operator==(const File&) const = default;
};

/// Equal types are the same source: kind and every field, texts byte by byte.
using LogSourceType = std::variant<Tcp, Udp, Http, File>;

struct LogSourceTypeHash {
    std::size_t operator()(const LogSourceType& type) const;
};

/// tcp:9000, tcp:0.0.0.0:9000, udp:..., http:..., file:log/app.log, file:app.log.
std::string to_source_string(const LogSourceType& type);

/// Tcp { port: 9000, bind_address: "127.0.0.1" }, as the log lines show it.
std::string debug_text(const LogSourceType& type);

struct SourceStatus {
    enum class Kind { Active, Stopped, Error };
    Kind kind = Kind::Active;
    std::string message;  // for Error
    bool operator==(const SourceStatus&) const = default;
};

struct LogSource {
    std::string id;
    LogSourceType source_type;
    SourceStatus status;
    std::size_t subscriber_count = 0;
    /// For a UDP source: the datagrams the system dropped because they came
    /// faster than they were read (its receive buffer was full).
    std::optional<std::uint64_t> dropped_datagrams;
};

}  // namespace tarnwick::source_manager

namespace tarnwick::json {

template <>
struct Record<source_manager::Tcp> {
    using T = source_manager::Tcp;
    static constexpr std::string_view name = "variant LogSourceType::Tcp";
    static constexpr bool array_form = false;
    static constexpr auto fields = std::make_tuple(
        field("port", &T::port), field_or_default("bind_address", &T::bind_address));
};
template <>
struct Record<source_manager::Udp> {
    using T = source_manager::Udp;
    static constexpr std::string_view name = "variant LogSourceType::Udp";
    static constexpr bool array_form = false;
    static constexpr auto fields = std::make_tuple(
        field("port", &T::port), field_or_default("bind_address", &T::bind_address));
};
template <>
struct Record<source_manager::Http> {
    using T = source_manager::Http;
    static constexpr std::string_view name = "variant LogSourceType::Http";
    static constexpr bool array_form = false;
    static constexpr auto fields = std::make_tuple(
        field("port", &T::port), field_or_default("bind_address", &T::bind_address));
};
template <>
struct Record<source_manager::File> {
    using T = source_manager::File;
    static constexpr std::string_view name = "variant LogSourceType::File";
    static constexpr bool array_form = false;
    static constexpr auto fields = std::make_tuple(
        field("path", &T::path), field_or_default("load_existing", &T::load_existing));
};

template <>
struct InternallyTagged<source_manager::LogSourceType> {
    static constexpr std::string_view name = "LogSourceType";
    static constexpr std::string_view tag = "type";
    static constexpr std::array<std::string_view, 4> names = {"tcp", "udp", "http", "file"};
};

/// "active", "stopped" or {"error": {"message": ...}}.
template <>
struct Codec<source_manager::SourceStatus> {
    static ReadResult<source_manager::SourceStatus> read(const Node& n);
    static void write(Writer& w, const source_manager::SourceStatus& status);
};

template <>
struct Record<source_manager::LogSource> {
    using T = source_manager::LogSource;
    static constexpr std::string_view name = "LogSource";
    static constexpr bool array_form = false;
    static constexpr auto fields =
        std::make_tuple(field("id", &T::id), flatten(&T::source_type), field("status", &T::status),
                        field("subscriber_count", &T::subscriber_count),
                        field_skip_absent("dropped_datagrams", &T::dropped_datagrams));
};

}  // namespace tarnwick::json
