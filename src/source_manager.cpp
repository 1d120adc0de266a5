#include "source_manager.hpp"

#include <spdlog/spdlog.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <unordered_map>
#include <variant>

#include "runtime/channel_async.hpp"
#include "runtime/spawn.hpp"
#include "server/file_source.hpp"
#include "server/listeners.hpp"
#include "server/socket_address.hpp"
#include "server/sockets.hpp"
#include "util/overloaded.hpp"
#include "util/path_check.hpp"
#include "util/repeated_failure.hpp"

namespace tarnwick::source_manager {

using server::log_entry::LogEntry;
using server::log_entry::SourcedLogEntry;

namespace {

// Lines a source's channel holds for listeners that wait for room.
constexpr std::size_t kSourceCapacity = 4096;
// A removed source closes its peers' connections: they reconnect to the
// source added next instead of sending into one that is gone.
constexpr auto kCloseAccepted = server::listeners::AcceptedOnStop::Close;

struct Subscribers {
    std::mutex mutex;
    std::unordered_map<std::string, TabSender> senders;
};

using SourceHandle = std::variant<runtime::TaskHandle, server::FileSourceHandle>;

struct SourceInfo {
    SourceHandle handle;
    std::string id;
    SourceStatus status;
    LogSourceType source_type;
    std::shared_ptr<Subscribers> subscribers;
    runtime::TaskHandle multiplexer;
    // A UDP source's count of datagrams the system dropped.
    std::shared_ptr<std::atomic<std::uint64_t>> dropped;
};

// A subscriber whose input is gone refuses every entry: said the first
// time, then at most once a minute with the count since.
struct Refusals {
    util::RepeatedFailure failures;
    std::size_t unreported = 0;
};

// Copies a batch of entries to every subscriber: a deep copy each, the
// originals moved into the last, so that no two tabs share anything. A tab
// whose input is full holds the source back until it has made room; the
// subscriber list is not locked meanwhile.
runtime::Task<void> fan_out(Subscribers& subscribers, const std::string& source,
                            std::vector<LogEntry>& batch,
                            std::unordered_map<std::string, Refusals>& refused) {
    std::vector<std::pair<std::string, TabSender>> targets;
    {
        std::lock_guard lock(subscribers.mutex);
        targets.reserve(subscribers.senders.size());
        for (const auto& [tab_id, sender] : subscribers.senders)
            targets.emplace_back(tab_id, sender);
    }
    std::size_t left = targets.size();
    std::vector<SourcedLogEntry> items;
    for (auto& [tab_id, sender] : targets) {
        --left;
        items.clear();
        items.reserve(batch.size());
        for (auto& entry : batch)
            items.push_back(SourcedLogEntry{source, left == 0 ? std::move(entry) : entry});
        const std::size_t count = items.size();
        if (auto sent = co_await runtime::send_all(sender, items); !sent) {
            Refusals& tab = refused[tab_id];
            tab.unreported += count;
            if (tab.failures.failed(std::chrono::steady_clock::now())) {
                spdlog::error("SourceManager: Failed to send to tab {}: {} ({} entries dropped)",
                              tab_id, runtime::to_string(sent.error()),
                              std::exchange(tab.unreported, 0));
            }
        }
    }
    batch.clear();
}

runtime::Task<void> multiplex(server::LogReceiver receiver, std::string source, std::string debug,
                              std::shared_ptr<Subscribers> subscribers) {
    spdlog::info("SourceManager: Multiplexer task started for {}", debug);
    // Woken by arrivals rather than polling: a burst is forwarded at once, as
    // one batch per subscriber, and an idle source costs nothing.
    std::vector<LogEntry> batch;
    std::unordered_map<std::string, Refusals> refused;
    while (co_await runtime::receive_all(receiver, batch)) {
        co_await fan_out(*subscribers, source, batch, refused);
    }
    spdlog::warn("SourceManager: Multiplexer task: channel disconnected for {}", debug);
    spdlog::info("SourceManager: Multiplexer task stopped for {}", debug);
}

struct Network {
    const char* label;
    std::uint16_t port;
    const std::string* bind_address;
};

std::optional<Network> network_of(const LogSourceType& type) {
    return std::visit(
        util::Overloaded{
            [](const Tcp& t) {
                return std::optional<Network>(Network{"TCP", t.port, &t.bind_address});
            },
            [](const Udp& u) {
                return std::optional<Network>(Network{"UDP", u.port, &u.bind_address});
            },
            [](const Http& h) {
                return std::optional<Network>(Network{"HTTP", h.port, &h.bind_address});
            },
            [](const File&) { return std::optional<Network>(); }},
        type);
}

}  // namespace

struct SourceManager::Impl {
    runtime::Runtime* runtime;
    mutable std::mutex registry_mutex;
    std::unordered_map<LogSourceType, SourceInfo, LogSourceTypeHash> registry;
    std::mutex id_mutex;
    std::uint32_t next_id = 1;
    // Serialises the creation of sources, so that two first subscribers of the
    // same source cannot both start it; the registry stays free meanwhile.
    std::mutex creation_mutex;

    static LogSource describe(const SourceInfo& info, std::size_t count) {
        // A listener or follower whose task has ended (its socket could not
        // be opened, say) no longer feeds the source: never call it active.
        const bool ended =
            std::visit(util::Overloaded{
                           [](const runtime::TaskHandle& t) { return t.is_finished(); },
                           [](const server::FileSourceHandle& f) { return f.task.is_finished(); }},
                       info.handle);
        SourceStatus status = info.status;
        if (ended && status.kind == SourceStatus::Kind::Active)
            status = SourceStatus{SourceStatus::Kind::Stopped, {}};
        std::optional<std::uint64_t> dropped;
        if (info.dropped)
            dropped = info.dropped->load(std::memory_order_relaxed);
        return LogSource{info.id, info.source_type, std::move(status), count, dropped};
    }

    /// Joins an existing source; nothing when `type` is not registered.
    std::optional<LogSource> join(const LogSourceType& type, const std::string& tab_id,
                                  TabSender& sender) {
        std::lock_guard lock(registry_mutex);
        auto it = registry.find(type);
        if (it == registry.end())
            return std::nullopt;
        spdlog::debug("SourceManager: Source {} already exists, adding subscriber: {}",
                      debug_text(type), tab_id);
        std::size_t count;
        {
            std::lock_guard subscribers_lock(it->second.subscribers->mutex);
            it->second.subscribers->senders.insert_or_assign(tab_id, std::move(sender));
            count = it->second.subscribers->senders.size();
        }
        return describe(it->second, count);
    }
};

SourceManager::SourceManager(runtime::Runtime& runtime) : impl_(std::make_shared<Impl>()) {
    impl_->runtime = &runtime;
}

std::string SourceManager::generate_id() {
    std::lock_guard lock(impl_->id_mutex);
    return "source_" + std::to_string(impl_->next_id++);
}

Result<LogSource> SourceManager::subscribe(const LogSourceType& type, const std::string& tab_id,
                                           TabSender sender) {
    if (auto joined = impl_->join(type, tab_id, sender))
        return std::move(*joined);

    std::lock_guard creating(impl_->creation_mutex);
    // Another first subscriber may have created it while this one waited.
    if (auto joined = impl_->join(type, tab_id, sender))
        return std::move(*joined);

    auto debug = debug_text(type);
    spdlog::info("SourceManager: Creating new source {}", debug);
    auto id = generate_id();

    const auto network = network_of(type);
    if (network) {
        spdlog::info("SourceManager: Checking if {} {}:{} is available", network->label,
                     *network->bind_address, network->port);
        if (!is_port_available_for_protocol(*network->bind_address, network->port, std::nullopt)) {
            spdlog::error("SourceManager: {} port {} is already in use", network->label,
                          network->port);
            return Err{std::string(network->label) + " port " + std::to_string(network->port) +
                       " is already in use"};
        }
    } else {
        const auto& path = std::get<File>(type).path;
        TARNWICK_TRY(util::check_path(path));
        spdlog::info("SourceManager: Checking if file exists: {}", path);
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            spdlog::error("SourceManager: File does not exist: {}", path);
            return Err{"File does not exist: " + path};
        }
        // A FIFO, a device, a socket or a directory has no lines to follow,
        // and opening some of them would wait.
        if (!S_ISREG(info.st_mode)) {
            spdlog::error("SourceManager: {} is not a regular file", path);
            return Err{path + " is not a regular file"};
        }
    }

    // Bounded for the listeners that can wait (TCP, HTTP): a source that
    // outruns its tabs is held back instead of queueing without end.
    // Named, not a structured binding: the lambdas below capture the sender,
    // and clang-tidy's compiler captures no structured binding.
    auto channel = runtime::make_channel<LogEntry>(kSourceCapacity);
    auto& source_sender = channel.first;
    auto& source_receiver = channel.second;
    auto& rt = *impl_->runtime;
    SourceHandle handle;
    std::shared_ptr<std::atomic<std::uint64_t>> dropped;
    if (std::holds_alternative<Udp>(type))
        dropped = std::make_shared<std::atomic<std::uint64_t>>(0);
    if (network) {
        spdlog::info("SourceManager: Starting {} listener on {}:{}", network->label,
                     *network->bind_address, network->port);
        handle = std::visit(
            util::Overloaded{
                [&](const Tcp& t) {
                    return server::listeners::start_tcp_listener(
                        rt, std::move(source_sender), t.port, t.bind_address, kCloseAccepted);
                },
                [&](const Udp& u) {
                    return server::listeners::start_udp_listener(rt, std::move(source_sender),
                                                                 u.port, u.bind_address, dropped);
                },
                [&](const Http& h) {
                    return server::listeners::start_http_only(rt, std::move(source_sender), h.port,
                                                              h.bind_address, kCloseAccepted);
                },
                [](const File&) { return runtime::TaskHandle(); }},
            type);
    } else {
        const auto& file = std::get<File>(type);
        spdlog::info("SourceManager: Starting file tailer for {} (load_existing: {})", file.path,
                     file.load_existing);
        auto follower = server::file_source::start_file_source(
            rt, file.path, std::move(source_sender),
            file.load_existing ? server::file_source::LoadExisting::Yes
                               : server::file_source::LoadExisting::No);
        if (!follower)
            return Err{"Failed to start file source: " + file.path};
        handle = std::move(*follower);
    }

    auto subscribers = std::make_shared<Subscribers>();
    subscribers->senders.emplace(tab_id, std::move(sender));
    auto multiplexer =
        runtime::spawn(rt, "source multiplexer",
                       [receiver = std::move(source_receiver), source = to_source_string(type),
                        debug, subscribers]() mutable {
                           return multiplex(std::move(receiver), std::move(source),
                                            std::move(debug), std::move(subscribers));
                       });

    SourceInfo info{
        std::move(handle), id, SourceStatus{}, type, subscribers, std::move(multiplexer),
        std::move(dropped)};
    LogSource described = Impl::describe(info, 1);
    {
        std::lock_guard lock(impl_->registry_mutex);
        impl_->registry.insert_or_assign(type, std::move(info));
        spdlog::info("SourceManager: Source {} created successfully", id);
    }
    return described;
}

Result<void> SourceManager::unsubscribe(const LogSourceType& type, std::string_view tab_id) {
    std::lock_guard lock(impl_->registry_mutex);
    const auto debug = debug_text(type);
    auto it = impl_->registry.find(type);
    if (it == impl_->registry.end()) {
        spdlog::debug(
            "SourceManager: Source {} not found during unsubscribe (already removed or never "
            "created)",
            debug);
        return ok;
    }
    spdlog::info("SourceManager: Removing subscriber {} from {}", tab_id, debug);
    std::size_t left;
    {
        std::lock_guard subscribers_lock(it->second.subscribers->mutex);
        auto& senders = it->second.subscribers->senders;
        if (auto found = senders.find(std::string(tab_id)); found != senders.end())
            senders.erase(found);
        left = senders.size();
    }
    if (left == 0) {
        spdlog::info("SourceManager: No subscribers left for {}, stopping source", debug);
        auto info = std::move(it->second);
        impl_->registry.erase(it);
        // The listener's socket is closed when this returns; the multiplexer
        // ends by itself once the last producer of its channel has gone.
        std::visit(util::Overloaded{[](runtime::TaskHandle& task) { task.abort(); },
                                    [](server::FileSourceHandle& file) { std::move(file).stop(); }},
                   info.handle);
        spdlog::info("SourceManager: Source {} stopped and removed", debug);
    }
    return ok;
}

std::vector<LogSource> SourceManager::get_tab_sources(std::string_view tab_id) const {
    std::vector<LogSource> out;
    std::lock_guard lock(impl_->registry_mutex);
    const std::string key(tab_id);
    for (const auto& [type, info] : impl_->registry) {
        std::lock_guard subscribers_lock(info.subscribers->mutex);
        if (info.subscribers->senders.contains(key))
            out.push_back(Impl::describe(info, info.subscribers->senders.size()));
    }
    return out;
}

bool is_port_available_for_protocol(std::string_view bind_address, std::uint16_t port,
                                    std::optional<std::string_view> protocol) {
    std::vector<std::string> addresses;
    if (bind_address == "127.0.0.1") {
        addresses.push_back("127.0.0.1:" + std::to_string(port));
        addresses.push_back("[::1]:" + std::to_string(port));
    } else {
        addresses.push_back(server::address_text(bind_address, port));
    }
    const bool tcp = !protocol || (*protocol != "udp");
    const bool udp = !protocol || (*protocol != "tcp" && *protocol != "http");
    for (const auto& text : addresses) {
        auto address = server::parse_socket_address(text);
        if (!address)
            return false;
        for (auto transport : {server::Transport::Tcp, server::Transport::Udp}) {
            if ((transport == server::Transport::Tcp && !tcp) ||
                (transport == server::Transport::Udp && !udp))
                continue;
            auto bound = server::probe_bind(*address, transport);
            if (bound)
                continue;
            // A machine without IPv6 on loopback cannot host a listener there
            // either: that says nothing about whether the port is taken.
            const int code = bound.error().code;
            if (address->is_v6 && (code == EADDRNOTAVAIL || code == EAFNOSUPPORT))
                continue;
            return false;
        }
    }
    return true;
}

}  // namespace tarnwick::source_manager
