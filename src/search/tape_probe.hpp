#pragma once
// A quick test before a search walks a stored value token by token. Most
// tokens of a stored JSON value stand as they are in the raw line it was read
// from (its strings are kept as places in that line), so one scan of the
// line rules most entries out; besides it, only the tokens of the value's
// own are looked at: escaped or added strings, shared names, and numbers
// and literals when the needle could lie in their text.

#include "log_store_tape.hpp"
#include "search/lowercase.hpp"

namespace tarnwick::search {

class TapeProbe {
  public:
    TapeProbe() = default;
    explicit TapeProbe(const LowerNeedle& needle);

    /// False only when no token of `v`'s compact text (a member name, a
    /// string as it stands or as written with its escapes, a number or a
    /// literal as written) holds `needle` (the one the probe was made for)
    /// without regard to case. True says nothing: the caller's own test
    /// decides.
    bool may_hold(log_store::tape::Value v, const LowerNeedle& needle) const;

  private:
    // Whether the needle could lie in the text of an integer ("-" and
    // digits), of a fraction (those, ".", "+" and "e", or "null" for one
    // that is not finite), and in "true", "false" or "null".
    bool integers_ = false;
    bool fractions_ = false;
    bool literals_ = false;
};

}  // namespace tarnwick::search
