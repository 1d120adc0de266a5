/*
 * Turns log source settings into a hash, a short label and a debug text, and converts a source's
 * status to and from JSON. The three functions on LogSourceType each visit the variant, treating
 * files by path and network sources by port and bind address. The label is meant to be brief and
 * leaves details out, while the debug text shows every field that the hash uses. The status codec
 * reads and writes two states as bare strings and the error state as a nested object with a
 * message.
 */
#include "log_source.hpp"

#include <functional>
#include <string_view>

#include "util/json_writer.hpp"
#include "util/overloaded.hpp"

namespace tarnwick::source_manager {

// The loopback address, reachable only from the same machine. network_string leaves it out of
// labels, so changing it changes them too.
std::string default_bind_address() {
    return "127.0.0.1";
}

namespace {

// Stops at one character so that the root "/" survives: "logs//" becomes "logs", "//" becomes "/".
// The result, like that of the two helpers below, points into the argument.
std::string_view strip_trailing_separators(std::string_view path) {
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    return path;
}

/// The final component, or empty for "..", "/" and "".
std::string_view final_component(std::string_view path) {
    path = strip_trailing_separators(path);
    if (path == "/")
        return {};
    const auto slash = path.rfind('/');
    const auto last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    return last == ".." ? std::string_view{} : last;
}

// "/var/log/app.log" gives "/var/log", and a bare "app.log" gives an empty view.
std::string_view parent_of(std::string_view path) {
    path = strip_trailing_separators(path);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos)
        return {};
    // A slash at position 0 is the root itself and has to be kept: "/app.log" gives "/", not an
    // empty view.
    return path.substr(0, slash == 0 ? 1 : slash);
}

// Port 5000 on the default address gives "tcp:5000"; any other address is put between the scheme
// and the port.
std::string network_string(std::string_view scheme, std::uint16_t port,
                           const std::string& bind_address) {
    std::string out(scheme);
    out += ':';
    if (bind_address != default_bind_address()) {
        out += bind_address;
        out += ':';
    }
    out += std::to_string(port);
    return out;
}

std::string quoted(std::string_view text) {
    std::string out;
    json::append_quoted(out, text);
    return out;
}

std::string network_debug(std::string_view name, std::uint16_t port,
                          const std::string& bind_address) {
    return std::string(name) + " { port: " + std::to_string(port) +
           ", bind_address: " + quoted(bind_address) + " }";
}

// Mixes the shifted old seed into the new one, so the order of the calls matters. Overflow wraps,
// as the type is unsigned.
void combine(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace

std::size_t LogSourceTypeHash::operator()(const LogSourceType& type) const {
    // Starting from the variant's index separates a Tcp from a Udp source with the same port and
    // address. Values that compare equal must hash alike, so only fields that equality compares
    // may be added here.
    std::size_t seed = type.index();
    std::visit(util::Overloaded{[&](const File& f) {
                                    combine(seed, std::hash<std::string>{}(f.path));
                                    combine(seed, f.load_existing ? 1 : 0);
                                },
                                [&](const auto& network) {
                                    combine(seed, network.port);
                                    combine(seed, std::hash<std::string>{}(network.bind_address));
                                }},
               type);
    return seed;
}

std::string to_source_string(const LogSourceType& type) {
    return std::visit(
        util::Overloaded{
            [](const Tcp& t) { return network_string("tcp", t.port, t.bind_address); },
            [](const Udp& u) { return network_string("udp", u.port, u.bind_address); },
            [](const Http& h) { return network_string("http", h.port, h.bind_address); },
            [](const File& f) {
                // Only the file name and its directory are shown: "/var/log/app.log" becomes
                // "file:log/app.log", and "/app.log" becomes "file:app.log". Files in different
                // trees can share a label, so it does not identify a source.
                const auto name = final_component(f.path);
                const auto parent = final_component(parent_of(f.path));
                std::string out = "file:";
                if (!parent.empty()) {
                    out += parent;
                    out += '/';
                }
                out += name;
                return out;
            }},
        type);
}

std::string debug_text(const LogSourceType& type) {
    return std::visit(
        util::Overloaded{
            [](const Tcp& t) { return network_debug("Tcp", t.port, t.bind_address); },
            [](const Udp& u) { return network_debug("Udp", u.port, u.bind_address); },
            [](const Http& h) { return network_debug("Http", h.port, h.bind_address); },
            [](const File& f) {
                return "File { path: " + quoted(f.path) +
                       ", load_existing: " + (f.load_existing ? "true" : "false") + " }";
            }},
        type);
}

}  // namespace tarnwick::source_manager

namespace tarnwick::json {

using source_manager::SourceStatus;

// Accepts "active", "stopped" or {"error": {"message": "..."}}. Errors carry the position of the
// node they concern.
ReadResult<SourceStatus> Codec<SourceStatus>::read(const Node& n) {
    static constexpr std::string_view names[] = {"active", "stopped", "error"};
    if (n.is_string()) {
        if (n.text == "active")
            return SourceStatus{SourceStatus::Kind::Active, {}};
        if (n.text == "stopped")
            return SourceStatus{SourceStatus::Kind::Stopped, {}};
        // The bare string "error" ends here as well, because that state needs its message and so
        // comes as an object.
        return Err{ReadError::unknown_variant(n.text, names, 3).at(n.position)};
    }
    // Exactly one key is allowed, so an object with a second key beside "error" is refused as a
    // wrong type. Keys and items run in parallel, which makes items[0] the value of that key.
    if (n.is_object() && n.keys.size() == 1 && n.keys[0] == "error") {
        const Node& payload = n.items[0];
        const Node* message = payload.find("message");
        // Tested before the missing field, so {"error": 5} is reported as a wrong type and
        // {"error": {}} as lacking its message.
        if (!payload.is_object())
            return Err{ReadError::invalid_type(payload, "struct variant SourceStatus::Error")
                           .at(payload.position)};
        if (message == nullptr)
            return Err{ReadError::missing_field("message").at(payload.position)};
        TARNWICK_TRY_ASSIGN(auto text, Codec<std::string>::read(*message));
        return SourceStatus{SourceStatus::Kind::Error, std::move(text)};
    }
    return Err{ReadError::invalid_type(n, "enum SourceStatus").at(n.position)};
}

// Writes the same forms that read accepts, so the two must change together. The message is written
// only for Error; in the other states it is dropped.
void Codec<SourceStatus>::write(Writer& w, const SourceStatus& status) {
    switch (status.kind) {
        case SourceStatus::Kind::Active:
            w.string("active");
            return;
        case SourceStatus::Kind::Stopped:
            w.string("stopped");
            return;
        case SourceStatus::Kind::Error:
            w.begin_object();
            w.key("error");
            w.begin_object();
            w.key("message");
            w.string(status.message);
            w.end_object();
            w.end_object();
            return;
    }
}

}  // namespace tarnwick::json
