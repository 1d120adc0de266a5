/*
 * Builds each line from its own stream of pseudo-random numbers, started from the seed and the
 * line number. The public methods create that stream and hand it by reference to the helpers,
 * which move it on with every draw. The order and number of draws therefore decide the text: a
 * draw added or moved changes what follows in the same line, but no other line. JSON lines are
 * first gathered as pairs of key and finished value, so that the keys can be shuffled before they
 * are joined.
 */
#pragma once
// Log lines that vary as real ones do: JSON lines of several services whose
// fields, key order, lengths, levels and nesting differ from line to line
// (about 250 bytes on average), and NGINX access lines in the combined
// format. Line `n` depends only on the seed and `n`, so any range of lines
// can be made on any thread, and a benchmark and the end-to-end driver see
// the same lines.

#include <array>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarnwick::bench {

// Holds nothing but the seed, and both line makers are const with all working state in locals, so
// one object can serve several threads at once.
class VariedLines {
  public:
    explicit VariedLines(std::uint64_t seed = 1) : seed_(seed) {}

    /// The `n`-th JSON line.
    std::string json(std::uint64_t n) const {
        Draw d(seed_, n);
        std::vector<std::pair<std::string, std::string>> members;  // key, written value
        // The limits below add up, so the shares are 34% requests, 18% database queries, 12%
        // logins, 10% error reports, 12% metrics and 14% queue events.
        const std::uint64_t kind = d.below(100);
        // Level and time are drawn before the kind is looked at, even though error reports ignore
        // the level and metrics ignore the time text. Moving these draws into the branches would
        // change the lines.
        const std::string_view level = pick_level(d);
        const std::string when = time_text(d, n);
        if (kind < 34) {
            http_request(d, members, level, when);
        } else if (kind < 52) {
            db_query(d, members, level, when);
        } else if (kind < 64) {
            auth_event(d, members, level, when);
        } else if (kind < 74) {
            error_report(d, members, when);
        } else if (kind < 86) {
            metric(d, members, level, n);
        } else {
            queue_event(d, members, level, when);
        }
        // A third of the lines come with their keys in another order.
        if (d.below(3) == 0) {
            // A Fisher-Yates shuffle: each place from the last down to the second swaps with one
            // at or before it, possibly itself. With three members it draws below 3, then below 2.
            for (std::size_t i = members.size(); i > 1; --i)
                std::swap(members[i - 1], members[d.below(i)]);
        }
        std::string line;
        // Only a starting capacity with room above the average length; a longer line still grows.
        line.reserve(320);
        line.push_back('{');
        // Affects the outermost object only. Nested objects were written without blanks by the
        // helpers, so a spaced line can hold "pool": {"active":3,"idle":5,"name":"primary"}.
        const bool spaced = d.below(8) == 0;  // some writers put blanks after ':' and ','
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (i > 0)
                line += spaced ? ", " : ",";
            quote(line, members[i].first);
            line += spaced ? ": " : ":";
            // Goes in as it stands, so a helper must store text already quoted and numbers,
            // objects, true or null already in JSON form.
            line += members[i].second;
        }
        line.push_back('}');
        return line;
    }

    /// The `n`-th NGINX access line (combined format).
    std::string nginx(std::uint64_t n) const {
        // The changed seed gives line n another stream than the JSON line n of the same seed, so
        // the two formats do not mirror each other's draws. Nothing below is escaped: the table
        // entries used here hold no quotes or backslashes, and new ones must not either.
        Draw d(seed_ ^ 0x9e3779b97f4a7c15ULL, n);
        std::string line;
        line.reserve(256);
        append_ip(d, line);
        line += " - ";
        line += d.below(10) == 0 ? pick(d, kUsers) : std::string_view("-");
        line += " [";
        // Days stop at 28, and the time of day is drawn afresh for each line, so unlike the JSON
        // times these do not advance with n.
        line += two(static_cast<unsigned>(1 + d.below(28)));
        line += "/Jan/2024:";
        line += two(static_cast<unsigned>(d.below(24)));
        line += ':';
        line += two(static_cast<unsigned>(d.below(60)));
        line += ':';
        line += two(static_cast<unsigned>(d.below(60)));
        line += " +0000] \"";
        line += pick(d, kMethods);
        line += ' ';
        append_path(d, line, n);
        line += d.below(5) == 0 ? " HTTP/2.0\" " : " HTTP/1.1\" ";
        line += pick(d, kStatuses);
        line += ' ';
        // One line in eight reports a size of 0; the others lie between 100 and 250099.
        append_number(line, d.below(8) == 0 ? 0 : 100 + d.below(250000));
        line += " \"";
        line += d.below(3) == 0 ? std::string_view("-") : pick(d, kReferrers);
        line += "\" \"";
        line += pick(d, kAgents);
        line += '"';
        return line;
    }

  private:
    // A stream of numbers for one line.
    class Draw {
      public:
        // The line number is added to the multiplied seed, so neighbouring lines start only 1
        // apart; the mixing in next() is what makes their values differ widely. The first value is
        // thrown away.
        Draw(std::uint64_t seed, std::uint64_t n) : state_(seed * 0x9e3779b97f4a7c15ULL + n) {
            next();
        }
        // One step of SplitMix64: the state advances by an odd constant, and the shifts and
        // multiplications scramble a copy of it. Unsigned overflow wraps and is part of the
        // method.
        std::uint64_t next() {
            std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
            z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
            z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
            return z ^ (z >> 31);
        }
        // Gives 0 to n - 1. n must not be 0, as that would divide by zero.
        std::uint64_t below(std::uint64_t n) { return next() % n; }

      private:
        std::uint64_t state_;
    };

    // Every place in the table is equally likely, so repeating an entry gives it more weight:
    // "200" fills three of ten places in kStatuses and comes up in about 30% of the draws. The
    // view points into a static table and stays valid.
    template <std::size_t N>
    static std::string_view pick(Draw& d, const std::array<std::string_view, N>& from) {
        return from[d.below(N)];
    }

    // The limits are running totals: 62% info, 18% debug, 12% warn, 6% error and 2% fatal. A draw
    // of 91 is still "warn", 92 is "error".
    static std::string_view pick_level(Draw& d) {
        const std::uint64_t r = d.below(100);
        if (r < 62)
            return "info";
        if (r < 80)
            return "debug";
        if (r < 92)
            return "warn";
        if (r < 98)
            return "error";
        return "fatal";
    }

    // Two digits with a leading zero, 7 becoming "07". v must be below 100, since a larger tens
    // part would leave the digits: 100 would give ":0".
    static std::string two(unsigned v) {
        std::string s(2, '0');
        s[0] = static_cast<char>('0' + v / 10);
        s[1] = static_cast<char>('0' + v % 10);
        return s;
    }

    static void append_number(std::string& out, std::uint64_t v) {
        char buf[24];
        // The largest 64-bit value has 20 digits, so 24 bytes always suffice and the error code
        // can be ignored.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        (void)ec;
        out.append(buf, end);
    }

    static std::string number(std::uint64_t v) {
        std::string s;
        append_number(s, v);
        return s;
    }

    // A decimal with `places` digits after the point, trailing zeros kept
    // as a writer of logs would print them.
    static std::string decimal(std::uint64_t whole, std::uint64_t fraction, int places) {
        std::string s = number(whole);
        s.push_back('.');
        std::string f = number(fraction);
        // Pads the fraction on the left, so that it counts units of the last place: decimal(12, 7,
        // 3) gives "12.007", not "12.7". The min keeps the subtraction from wrapping below zero
        // when the fraction has more digits than places; those are then cut off on the right.
        s.append(static_cast<std::size_t>(places) - std::min<std::size_t>(f.size(), places), '0');
        s += f.substr(0, static_cast<std::size_t>(places));
        return s;
    }

    // Appends text as a JSON string. Quotes, backslashes and tabs are escaped, and bytes beyond
    // ASCII pass through unchanged as UTF-8. Other control characters are not handled, so the text
    // must not contain a line break, which would also split the log line.
    static void quote(std::string& out, std::string_view text) {
        out.push_back('"');
        for (char c : text) {
            if (c == '"' || c == '\\')
                out.push_back('\\');
            if (c == '\t') {
                out += "\\t";
                continue;
            }
            out.push_back(c);
        }
        out.push_back('"');
    }

    static std::string quoted(std::string_view text) {
        std::string s;
        quote(s, text);
        return s;
    }

    // Each draw supplies up to 16 digits, lowest four bits first. 32 digits take two draws, while
    // 4 digits take one and drop the rest of it.
    static std::string hex(Draw& d, std::size_t digits) {
        static constexpr char kHex[] = "0123456789abcdef";
        std::string s;
        while (s.size() < digits) {
            std::uint64_t v = d.next();
            for (int i = 0; i < 16 && s.size() < digits; ++i, v >>= 4)
                s.push_back(kHex[v & 15]);
        }
        return s;
    }

    static std::string time_text(Draw& d, std::uint64_t n) {
        const std::uint64_t second = 36000 + n / 2000;
        std::string t = "2024-01-15T";
        t += two(static_cast<unsigned>(second / 3600 % 24));
        t += ':';
        t += two(static_cast<unsigned>(second / 60 % 60));
        t += ':';
        t += two(static_cast<unsigned>(second % 60));
        t += '.';
        // Drawn, not counted up, so lines within the same second are not in order of time.
        const std::uint64_t ms = d.below(1000);
        t += static_cast<char>('0' + ms / 100);
        t += static_cast<char>('0' + ms / 10 % 10);
        t += static_cast<char>('0' + ms % 10);
        // The offset is only appended; the clock digits are not shifted to match it.
        t += d.below(4) == 0 ? "+01:00" : "Z";
        return t;
    }

    static void append_ip(Draw& d, std::string& out) {
        // The first part lies between 10 and 209, the other three between 0 and 255.
        append_number(out, 10 + d.below(200));
        for (int i = 0; i < 3; ++i) {
            out.push_back('.');
            append_number(out, d.below(256));
        }
    }

    // n serves only as the source of the id in the first shape: 1234567 gives "/34567". NGINX
    // lines pass their line number, so their ids follow it, while JSON requests pass a draw. The
    // fourth shape, 3, has no branch and leaves the bare path.
    static void append_path(Draw& d, std::string& out, std::uint64_t n) {
        out += pick(d, kPaths);
        const std::uint64_t shape = d.below(4);
        if (shape == 0) {
            out.push_back('/');
            append_number(out, n % 100000);
        } else if (shape == 1) {
            out += "?page=";
            append_number(out, 1 + d.below(40));
            out += "&sort=";
            out += d.below(2) == 0 ? "asc" : "desc";
        } else if (shape == 2) {
            out += "?q=";
            out += pick(d, kWords);
            out += "+";
            out += pick(d, kWords);
        }
    }

    // A message of a few words, with now and then a quoted part, a tab or a
    // character beyond ASCII.
    static std::string message(Draw& d, std::size_t min_words, std::size_t spread) {
        std::string m;
        // From min_words to min_words + spread - 1 words, so (3, 6) gives three to eight. spread
        // must not be 0.
        const std::size_t words = min_words + d.below(spread);
        for (std::size_t i = 0; i < words; ++i) {
            if (i > 0)
                m.push_back(' ');
            m += pick(d, kWords);
        }
        // Each of the three extras comes in one message of twenty. They put raw quotes and a raw
        // tab into the text, so the result has to go through quoted() before it becomes a member.
        const std::uint64_t extra = d.below(20);
        if (extra == 0)
            m += " \"retry\" scheduled";
        else if (extra == 1)
            m += "\tsee details";
        else if (extra == 2)
            m += " for Jos\xC3\xA9 M\xC3\xBCller";
        return m;
    }

    using Members = std::vector<std::pair<std::string, std::string>>;

    static void http_request(Draw& d, Members& m, std::string_view level, const std::string& when) {
        const std::string_view method = pick(d, kMethods);
        std::string path;
        append_path(d, path, d.next());
        const std::string_view status = pick(d, kStatuses);
        m.emplace_back("timestamp", quoted(when));
        m.emplace_back("level", quoted(level));
        m.emplace_back("logger", quoted(d.below(2) == 0 ? "http.access" : "api.server"));
        // Repeats the method, path and status of the members below, so a text search and a field
        // query can meet the same values.
        m.emplace_back("message",
                       quoted(std::string(method) + " " + path + " " + std::string(status)));
        m.emplace_back("method", quoted(method));
        m.emplace_back("path", quoted(path));
        // Written without quotes, as a JSON number.
        m.emplace_back("status", std::string(status));
        m.emplace_back("duration_ms", decimal(d.below(900), d.below(1000), 3));
        if (d.below(2) == 0)
            m.emplace_back("bytes", number(d.below(500000)));
        // Assembled by hand as a nested object. The address needs no escaping, as it is made of
        // digits and dots, but the agent goes through quoted().
        std::string client = "{\"ip\":\"";
        append_ip(d, client);
        client += "\"";
        if (d.below(2) == 0) {
            client += ",\"agent\":";
            client += quoted(pick(d, kAgents));
        }
        client += '}';
        m.emplace_back("client", std::move(client));
        if (d.below(3) != 0)
            m.emplace_back("trace_id", quoted(hex(d, 32)));
    }

    // Names its time "ts" and its level "severity" and has no message, so a reader that expects
    // one fixed set of keys finds neither "timestamp" nor "level" here.
    static void db_query(Draw& d, Members& m, std::string_view level, const std::string& when) {
        m.emplace_back("ts", quoted(when));
        m.emplace_back("severity", quoted(level));
        m.emplace_back("component", quoted("db"));
        std::string query = "SELECT ";
        query += pick(d, kColumns);
        query += ", ";
        query += pick(d, kColumns);
        query += " FROM ";
        query += pick(d, kTables);
        query += " WHERE ";
        query += pick(d, kColumns);
        query += " = $1";
        if (d.below(2) == 0) {
            query += " ORDER BY ";
            query += pick(d, kColumns);
            query += " LIMIT ";
            // Limits are multiples of ten from 10 to 100.
            query += number(10 * (1 + d.below(10)));
        }
        m.emplace_back("query", quoted(query));
        m.emplace_back("rows", number(d.below(2000)));
        // Always below one: a draw of 42 is written as 0.00042.
        m.emplace_back("elapsed", decimal(0, d.below(100000), 5));
        m.emplace_back("pool", "{\"active\":" + number(d.below(20)) +
                                   ",\"idle\":" + number(d.below(20)) + ",\"name\":\"primary\"}");
        if (d.below(4) == 0)
            m.emplace_back("slow", "true");
    }

    static void auth_event(Draw& d, Members& m, std::string_view level, const std::string& when) {
        m.emplace_back("time", quoted(when));
        m.emplace_back("level", quoted(level));
        // Decides which members follow: about a third of the lines carry attempts and a reason,
        // the rest a session and an mfa flag, never both sets.
        const bool failed = d.below(3) == 0;
        m.emplace_back("event", quoted(failed ? "login_failed" : "login"));
        m.emplace_back("user", quoted(std::string(pick(d, kUsers)) + "@example.com"));
        if (failed) {
            m.emplace_back("attempts", number(1 + d.below(6)));
            m.emplace_back("reason", quoted(d.below(2) == 0 ? "bad password" : "account locked"));
        } else {
            m.emplace_back("session", quoted(hex(d, 24)));
            m.emplace_back("mfa", d.below(2) == 0 ? "true" : "false");
        }
        m.emplace_back("geo", "{\"city\":" + quoted(pick(d, kCities)) +
                                  ",\"country\":" + quoted(pick(d, kCountries)) + "}");
    }

    // Takes no level because it always writes "error", which comes on top of the share that
    // pick_level() gives the other kinds.
    static void error_report(Draw& d, Members& m, const std::string& when) {
        m.emplace_back("@timestamp", quoted(when));
        m.emplace_back("level", quoted("error"));
        m.emplace_back("message", quoted("Unhandled exception: " + message(d, 3, 6)));
        std::string stack = "[";
        // One to four frames, so the array is never empty. A frame looks like "at
        // orders.sku(Service.java:42)", made from the table and column names.
        const std::size_t frames = 1 + d.below(4);
        for (std::size_t i = 0; i < frames; ++i) {
            if (i > 0)
                stack.push_back(',');
            stack += quoted("at " + std::string(pick(d, kTables)) + "." +
                            std::string(pick(d, kColumns)) +
                            "(Service.java:" + number(10 + d.below(900)) + ")");
        }
        stack.push_back(']');
        m.emplace_back("error",
                       "{\"stack\":" + stack + ",\"type\":" + quoted(pick(d, kErrors)) + "}");
        m.emplace_back("service", quoted(pick(d, kServices)));
        m.emplace_back("host", quoted("node-" + number(d.below(40))));
        if (d.below(2) == 0)
            m.emplace_back("tags", "[\"prod\"," + quoted(pick(d, kCountries)) + "]");
    }

    static void metric(Draw& d, Members& m, std::string_view level, std::uint64_t n) {
        // A bare JSON number instead of a time text. Read as Unix seconds it starts at the same
        // moment as time_text() and advances at the same pace. The fraction is drawn from 100 to
        // 999, so it has three digits without padding.
        m.emplace_back("ts", number(1705312800 + n / 2000) + "." + number(100 + d.below(900)));
        m.emplace_back("level", quoted(level));
        m.emplace_back("metric", quoted(pick(d, kMetrics)));
        // A third of the values are whole numbers and the rest have two decimals, such as 5.07, so
        // the same key changes its number type between lines.
        m.emplace_back("value", d.below(3) == 0 ? number(d.below(100000))
                                                : decimal(d.below(100), d.below(100), 2));
        m.emplace_back("labels", "{\"core\":" + number(d.below(16)) + ",\"host\":\"node-" +
                                     number(d.below(40)) +
                                     "\",\"region\":" + quoted(pick(d, kRegions)) + "}");
        m.emplace_back("message", quoted(message(d, 2, 8)));
    }

    static void queue_event(Draw& d, Members& m, std::string_view level, const std::string& when) {
        m.emplace_back("timestamp", quoted(when));
        m.emplace_back("level", quoted(level));
        // The text is under "msg" here, while metrics and error reports use "message".
        m.emplace_back("msg", quoted(message(d, 3, 10)));
        m.emplace_back("queue", quoted(pick(d, kQueues)));
        m.emplace_back("message_id", quoted(hex(d, 8) + "-" + hex(d, 4) + "-" + hex(d, 12)));
        m.emplace_back("retries", number(d.below(4)));
        m.emplace_back("payload_size", number(d.below(65536)));
        m.emplace_back("ok", d.below(10) == 0 ? "false" : "true");
        // Writes an explicit null in a third of the lines and omits the key in the others, which
        // gives readers both cases.
        if (d.below(3) == 0)
            m.emplace_back("consumer", "null");
    }

    // For all tables: the declared size must match the entries, since missing ones would become
    // empty views that pick() can return. Changing a size also changes which entry a draw selects,
    // and so the lines made from a given seed.
    static constexpr std::array<std::string_view, 6> kMethods = {"GET", "GET",    "POST",
                                                                 "PUT", "DELETE", "PATCH"};
    // Digits only, because http_request() writes the entry as a number without quotes.
    static constexpr std::array<std::string_view, 10> kStatuses = {
        "200", "200", "200", "201", "204", "301", "304", "404", "500", "503"};
    static constexpr std::array<std::string_view, 10> kPaths = {
        "/api/v1/orders",   "/api/v1/users",   "/api/v2/search", "/static/app.js",
        "/static/logo.png", "/health",         "/login",         "/api/v1/cart/items",
        "/admin/reports",   "/api/v1/payments"};
    static constexpr std::array<std::string_view, 6> kAgents = {
        "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
        "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
        "Chrome/120.0 Safari/537.36",
        "curl/8.5.0",
        "Go-http-client/1.1",
        "Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15",
        "python-requests/2.31.0"};
    static constexpr std::array<std::string_view, 4> kReferrers = {
        "https://www.example.com/", "https://www.example.com/shop/cart",
        "https://search.example.org/?q=shoes", "https://m.example.com/home"};
    static constexpr std::array<std::string_view, 8> kUsers = {"alice", "bob",   "carol", "dave",
                                                               "erin",  "frank", "grace", "heidi"};
    // These also go into query strings without encoding, so an entry must not contain a blank or a
    // character with a meaning in a URL.
    static constexpr std::array<std::string_view, 24> kWords = {
        "order",   "placed",   "payment", "accepted", "cache",    "miss",    "user",   "session",
        "expired", "retrying", "request", "timeout",  "upstream", "closed",  "queue",  "drained",
        "invoice", "created",  "stock",   "low",      "for",      "account", "failed", "the"};
    static constexpr std::array<std::string_view, 8> kColumns = {
        "id", "email", "created_at", "status", "amount", "customer_id", "sku", "updated_at"};
    static constexpr std::array<std::string_view, 6> kTables = {"orders",   "users",  "payments",
                                                                "invoices", "stocks", "sessions"};
    static constexpr std::array<std::string_view, 6> kCities = {"Berlin", "Lyon",   "Porto",
                                                                "Osaka",  "Austin", "Recife"};
    static constexpr std::array<std::string_view, 6> kCountries = {"DE", "FR", "PT",
                                                                   "JP", "US", "BR"};
    static constexpr std::array<std::string_view, 5> kErrors = {
        "NullPointerException", "TimeoutError", "KeyError", "IllegalStateException",
        "ConnectionResetError"};
    static constexpr std::array<std::string_view, 5> kServices = {"billing", "checkout", "search",
                                                                  "auth", "inventory"};
    static constexpr std::array<std::string_view, 5> kMetrics = {"cpu", "memory", "disk_io",
                                                                 "latency_p99", "queue_depth"};
    static constexpr std::array<std::string_view, 4> kRegions = {"eu-west-1", "us-east-1",
                                                                 "ap-south-1", "sa-east-1"};
    static constexpr std::array<std::string_view, 4> kQueues = {"orders", "emails", "webhooks",
                                                                "exports"};

    // Set once by the constructor; a change between calls would break the rule that a line depends
    // only on seed and number.
    std::uint64_t seed_;
};

}  // namespace tarnwick::bench
