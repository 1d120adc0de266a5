#pragma once
// One way for the query code to read a JSON value, whether it is a generic
// value (boost::json::value) or a stored entry's tape (log_store::tape::Value):
// the evaluation, the field filters and the aggregation are written once,
// against the calls both views offer, and run on either.

#include <boost/json/value.hpp>
#include <cstring>
#include <string>
#include <string_view>

#include "log_store_tape.hpp"
#include "util/json_writer.hpp"

namespace tarnwick::search {

/// A generic value seen through the calls of `log_store::tape::Value`.
class BoostView {
  public:
    BoostView() = default;
    explicit BoostView(const boost::json::value& v) : v_(&v) {}

    bool valid() const { return v_ != nullptr; }
    boost::json::kind kind() const { return v_->kind(); }
    bool is_null() const { return v_->is_null(); }
    bool is_bool() const { return v_->is_bool(); }
    bool is_string() const { return v_->is_string(); }
    bool is_number() const { return v_->is_number(); }
    bool is_object() const { return v_->is_object(); }
    bool is_array() const { return v_->is_array(); }
    bool get_bool() const { return v_->get_bool(); }
    std::int64_t get_int64() const { return v_->get_int64(); }
    std::uint64_t get_uint64() const { return v_->get_uint64(); }
    double get_double() const { return v_->get_double(); }
    double as_double() const {
        if (v_->is_int64())
            return static_cast<double>(v_->get_int64());
        if (v_->is_uint64())
            return static_cast<double>(v_->get_uint64());
        return v_->get_double();
    }
    std::string_view get_string() const { return v_->get_string(); }
    std::size_t size() const {
        return v_->is_object() ? v_->get_object().size() : v_->get_array().size();
    }

    BoostView find(std::string_view key) const {
        if (!v_->is_object())
            return {};
        for (const auto& kv : v_->get_object()) {
            const auto k = kv.key();
            if (k.size() == key.size() && std::memcmp(k.data(), key.data(), key.size()) == 0)
                return BoostView(kv.value());
        }
        return {};
    }
    BoostView at(std::size_t i) const {
        if (!v_->is_array() || i >= v_->get_array().size())
            return {};
        return BoostView(v_->get_array()[i]);
    }
    template <class Visit>
    void for_each_member(Visit&& visit) const {
        for (const auto& kv : v_->get_object())
            if (!visit(std::string_view(kv.key()), BoostView(kv.value())))
                return;
    }
    template <class Visit>
    void for_each_element(Visit&& visit) const {
        for (const auto& e : v_->get_array())
            if (!visit(BoostView(e)))
                return;
    }

    const boost::json::value& get() const { return *v_; }

  private:
    const boost::json::value* v_ = nullptr;
};

/// Whether `test(element)` holds for an element of the array `v`, looked at
/// in order until one does.
template <class V, class Test>
bool any_element(V v, Test&& test) {
    bool found = false;
    v.for_each_element([&](V e) { return !(found = test(e)); });
    return found;
}
/// Whether `test(key, value)` holds for a member of the object `v`, looked at
/// in order until one does.
template <class V, class Test>
bool any_member(V v, Test&& test) {
    bool found = false;
    v.for_each_member([&](std::string_view k, V m) { return !(found = test(k, m)); });
    return found;
}

/// The compact JSON text of a value, as the JSON writer writes it.
inline void append_json_text(std::string& out, BoostView v) {
    json::Writer w(out);
    w.value(v.get());
}
inline void append_json_text(std::string& out, log_store::tape::Value v) {
    log_store::tape::append_text(out, v);
}

/// A value as text: a string as it stands, anything else as compact JSON.
template <class V>
void append_view_text(std::string& out, V v) {
    if (v.is_string()) {
        const std::string_view s = v.get_string();
        out.append(s.data(), s.size());
        return;
    }
    append_json_text(out, v);
}

}  // namespace tarnwick::search
