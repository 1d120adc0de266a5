#pragma once
// The one reader of JSON text into generic values (boost::json::value). It
// reads every number to the nearest double, so that a value our writer
// printed reads back unchanged (the library's own conversion is one step
// off for many full-precision texts), and it refuses nesting deeper than
// the limit it is given. Records are read by the positioned reader instead.

#include <boost/json/storage_ptr.hpp>
#include <boost/json/value.hpp>
#include <boost/system/error_code.hpp>
#include <cstddef>
#include <memory>
#include <string_view>

namespace tarnwick::json {

/// The nesting that readers of outside text accept: log lines, records,
/// requests.
inline constexpr std::size_t kMaxDepth = 128;
/// The nesting accepted in text that wraps such values: stored entries,
/// command messages, a record written out and read back.
inline constexpr std::size_t kEnvelopeDepth = 512;

class ValueReader {
  public:
    ValueReader();
    ~ValueReader();
    ValueReader(const ValueReader&) = delete;
    ValueReader& operator=(const ValueReader&) = delete;

    /// Starts a new value, built in `storage`, nested at most `max_depth` deep.
    void reset(boost::json::storage_ptr storage = {}, std::size_t max_depth = kMaxDepth);

    /// Reads one value from the front of `text` and returns how many bytes
    /// it took; what follows the value is left alone.
    std::size_t write_some(std::string_view text, boost::system::error_code& ec);
    /// Reads `text` as one value; anything but white space after it is an error.
    void write(std::string_view text, boost::system::error_code& ec);

    /// The value read; only after a write without error.
    boost::json::value release();

  private:
    struct Parser;
    std::unique_ptr<Parser> parser_;
};

/// Reads `text` as one value, with this thread's reader.
boost::json::value parse_value(std::string_view text, boost::system::error_code& ec,
                               boost::json::storage_ptr storage = {},
                               std::size_t max_depth = kMaxDepth);

/// The double nearest to the number `text` (a JSON number), given the
/// library's conversion `approximate` of it.
double nearest_double(std::string_view text, double approximate);

}  // namespace tarnwick::json
