#pragma once
// The fallback reading of a line (`LogEntry::parse`: one JSON value, a JSON
// string read once more, a "timestamp" added to an object that has no time)
// written straight into a tape, without building a generic value first:
// what the tab worker does with every line no pipeline step parses. Strings
// of the line that stand unescaped in it are kept as places in the line,
// which the reading knows without looking for them.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "util/timestamp.hpp"

namespace tarnwick::log_store {

class LineReader {
  public:
    LineReader();
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    struct Line {
        /// The line without trailing white space: the "raw" or the "Plain".
        std::string_view text;
        /// Whether it is one JSON value; its tape is then `tape()`.
        bool json = false;
        /// The member signature of the value (0 for a plain line).
        std::uint64_t signature = 0;
        /// Whether every string of the tape that owns its bytes is ASCII.
        bool ascii = true;
        /// The bytes of the tape's JSON text as the writer writes it,
        /// counted as it was read (0 when a repeated name was left out).
        std::size_t text_size = 0;
    };

    /// Reads `line` as the fallback reading does; "now" for an added
    /// "timestamp" is `now()`. The tape stays valid until the next read.
    Line read(std::string_view line, Timestamp (*now)());
    std::string_view tape() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarnwick::log_store
