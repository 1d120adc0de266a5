#include "member_signature.hpp"

#include <boost/json/value.hpp>

#include "util/text_hash.hpp"

namespace tarnwick::log_store {

namespace {

struct Summary {
    std::uint64_t bits = 0;
    std::size_t pairs = 0;
    bool full = false;

    void add(std::string_view name, const boost::json::value& v) {
        if (full)
            return;
        if (const auto* s = v.if_string()) {
            text(name, *s);
            return;
        }
        walk(v);
    }

    void walk(const boost::json::value& v) {
        if (const auto* o = v.if_object()) {
            for (const auto& kv : *o)
                add(kv.key(), kv.value());
        } else if (const auto* a = v.if_array()) {
            // An element's members are reached through "[*]" or an index,
            // which keeps the names of the members inside it.
            for (const auto& e : *a)
                if (!e.is_string())
                    walk(e);
        }
    }

    // The same over a tape.
    void add(std::string_view name, tape::Value v) {
        if (full)
            return;
        if (v.is_string()) {
            text(name, v.get_string());
            return;
        }
        walk(v);
    }

    void walk(tape::Value v) {
        if (v.is_object()) {
            v.for_each_member([&](std::string_view k, tape::Value m) {
                add(k, m);
                return true;
            });
        } else if (v.is_array()) {
            v.for_each_element([&](tape::Value e) {
                if (!e.is_string())
                    walk(e);
                return true;
            });
        }
    }

    void text(std::string_view name, std::string_view s) {
        if (s.size() > kSignatureMaxText)
            return;
        if (++pairs > kSignatureMaxPairs) {
            full = true;
            return;
        }
        bits |= pair_bits(name, s);
    }
};

}  // namespace

std::uint64_t pair_bits(std::string_view name, std::string_view text) {
    // The bits are taken from the top, where a product mixes best.
    const std::uint64_t h =
        util::hash_text(text, util::hash_text(name, 0x243F6A8885A308D3ULL)) * 0xBF58476D1CE4E5B9ULL;
    return (std::uint64_t{1} << (h >> 58)) | (std::uint64_t{1} << ((h >> 52) & 63));
}

std::uint64_t member_signature(const boost::json::value& fields) {
    Summary s;
    s.walk(fields);
    return s.full ? kSignatureAll : s.bits;
}

std::uint64_t member_signature(tape::Value fields) {
    Summary s;
    s.walk(fields);
    return s.full ? kSignatureAll : s.bits;
}

std::uint64_t entry_signature(const boost::json::value& entry) {
    const auto* o = entry.if_object();
    if (!o)
        return 0;
    // Read as the evaluation reads an entry: a plain text has no fields.
    if (const auto* p = o->if_contains("Plain"); p && p->is_string())
        return 0;
    if (const auto* j = o->if_contains("Json"); j && j->is_object())
        if (const auto* v = j->get_object().if_contains("value"))
            return member_signature(*v);
    if (const auto* s = o->if_contains("Structured"); s && s->is_object())
        if (const auto* f = s->get_object().if_contains("fields"))
            return member_signature(*f);
    return 0;
}

}  // namespace tarnwick::log_store
