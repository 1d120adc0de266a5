/*
 * Reads the system clock and converts instants to and from RFC 3339 text. Writing splits the
 * instant into a calendar day and a time of day, then appends the fields and the shortest of the
 * fraction forms that loses nothing. Reading walks fixed positions up to the seconds, then a
 * moving index through the fraction and zone, and builds the instant only once every field has
 * passed its check. Nothing is shared between calls.
 */
#include "util/timestamp.hpp"

#include <charconv>
#include <cstdint>

namespace tarnwick {

using namespace std::chrono;

Timestamp now_utc() {
    // The system clock's own tick is up to the standard library, so it is converted to nanoseconds
    // here.
    return time_point_cast<nanoseconds>(system_clock::now());
}

namespace {

// Pads on the left and never cuts: 7 at width 2 gives "07", while a value wider than `width` comes
// out whole.
void append_padded(std::string& out, std::int64_t value, int width) {
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
    (void)ec;
    const auto len = static_cast<int>(end - buf);
    if (len < width)
        out.append(static_cast<std::size_t>(width - len), '0');
    out.append(buf, end);
}

// Reads exactly `n` ASCII digits, with no sign or space allowed. It checks the length itself, so
// callers may ask past the end; on failure `value` may hold a partial number.
bool digits(std::string_view s, std::size_t at, std::size_t n, int& value) {
    if (at + n > s.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9')
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

}  // namespace

void append_rfc3339(std::string& out, Timestamp t) {
    // Rounding down, not toward zero, keeps the time of day non-negative before 1970: -1 ns
    // becomes 1969-12-31 and 23:59:59.999999999.
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<nanoseconds> tod{t - day};
    const int year = static_cast<int>(ymd.year());
    const std::int64_t ns = tod.subseconds().count();
    if (year >= 0 && year <= 9999) {
        // Every entry of a window carries a time: written in place, digit by digit.
        char text[32];
        // Fills from the right, so leading zeros come by themselves; digits beyond `width` would
        // be lost, which is why the year is checked first.
        const auto put = [&](std::size_t at, std::uint64_t value, std::size_t width) {
            for (std::size_t i = width; i-- > 0; value /= 10)
                text[at + i] = static_cast<char>('0' + value % 10);
        };
        put(0, static_cast<unsigned>(year), 4);
        text[4] = '-';
        put(5, static_cast<unsigned>(ymd.month()), 2);
        text[7] = '-';
        put(8, static_cast<unsigned>(ymd.day()), 2);
        text[10] = 'T';
        put(11, static_cast<std::uint64_t>(tod.hours().count()), 2);
        text[13] = ':';
        put(14, static_cast<std::uint64_t>(tod.minutes().count()), 2);
        text[16] = ':';
        put(17, static_cast<std::uint64_t>(tod.seconds().count()), 2);
        std::size_t n = 19;
        if (ns != 0) {
            text[n++] = '.';
            const auto fraction = static_cast<std::uint64_t>(ns);
            // The coarsest unit that divides evenly decides the width: 120'000'000 ns gives
            // ".120", 1'500'000 gives ".001500" and 1'500 gives ".000001500".
            if (ns % 1'000'000 == 0) {
                put(n, fraction / 1'000'000, 3);
                n += 3;
            } else if (ns % 1'000 == 0) {
                put(n, fraction / 1'000, 6);
                n += 6;
            } else {
                put(n, fraction, 9);
                n += 9;
            }
        }
        text[n++] = 'Z';
        out.append(text, n);
        return;
    }
    append_padded(out, year, 4);
    out.push_back('-');
    append_padded(out, static_cast<unsigned>(ymd.month()), 2);
    out.push_back('-');
    append_padded(out, static_cast<unsigned>(ymd.day()), 2);
    out.push_back('T');
    append_padded(out, tod.hours().count(), 2);
    out.push_back(':');
    append_padded(out, tod.minutes().count(), 2);
    out.push_back(':');
    append_padded(out, tod.seconds().count(), 2);
    if (ns != 0) {
        out.push_back('.');
        if (ns % 1'000'000 == 0)
            append_padded(out, ns / 1'000'000, 3);
        else if (ns % 1'000 == 0)
            append_padded(out, ns / 1'000, 6);
        else
            append_padded(out, ns, 9);
    }
    out.push_back('Z');
}

std::string format_rfc3339(Timestamp t) {
    std::string out;
    // The longest usual form: 19 characters to the seconds, a point, nine digits and "Z".
    out.reserve(30);
    append_rfc3339(out, t);
    return out;
}

std::optional<Timestamp> parse_rfc3339(std::string_view s) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    // The size test must come before the first direct index; 19 is the length up to the seconds,
    // so all separators below are in range.
    if (!digits(s, 0, 4, y) || s.size() < 19 || s[4] != '-' || !digits(s, 5, 2, mo) ||
        s[7] != '-' || !digits(s, 8, 2, d))
        return std::nullopt;
    if (s[10] != 'T' && s[10] != 't' && s[10] != ' ')
        return std::nullopt;
    if (!digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi) || s[16] != ':' ||
        !digits(s, 17, 2, sec))
        return std::nullopt;
    std::size_t i = 19;
    std::int64_t ns = 0;
    if (i < s.size() && s[i] == '.') {
        ++i;
        const std::size_t start = i;
        int kept = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
            // Digits past the ninth are read but dropped, so the fraction is cut, not rounded.
            if (kept < 9) {
                ns = ns * 10 + (s[i] - '0');
                ++kept;
            }
            ++i;
        }
        // A point must have at least one digit after it.
        if (i == start)
            return std::nullopt;
        // Scales a short fraction to nanoseconds: ".5" leaves 5 with one digit kept, and eight
        // more tens make 500'000'000.
        for (; kept < 9; ++kept)
            ns *= 10;
    }
    // The zone is required; a time without one is refused rather than taken as UTC.
    if (i >= s.size())
        return std::nullopt;
    int offset_minutes = 0;
    if (s[i] == 'Z' || s[i] == 'z') {
        ++i;
    } else if (s[i] == '+' || s[i] == '-') {
        int oh = 0, om = 0;
        if (!digits(s, i + 1, 2, oh) || i + 3 >= s.size() || s[i + 3] != ':' ||
            !digits(s, i + 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset_minutes = (oh * 60 + om) * (s[i] == '-' ? -1 : 1);
        // Steps over the sign, two digits, colon and two digits; the sign had to be read before
        // this.
        i += 6;
    } else {
        return std::nullopt;
    }
    if (i != s.size())
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                             day{static_cast<unsigned>(d)}};
    // A leap second (60) is accepted and folded into the next second.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 60)
        return std::nullopt;
    // The offset is how far local time is ahead of UTC, so it is subtracted: 10:00:00+02:00
    // becomes 08:00:00Z.
    return sys_days{ymd} + hours{h} + minutes{mi} + seconds{sec} + nanoseconds{ns} -
           minutes{offset_minutes};
}

}  // namespace tarnwick
