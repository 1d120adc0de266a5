/*
 * Declares the detection state of one tab, the variant that describes its status, and the event
 * payloads with their JSON descriptions. A caller feeds failed lines to TabAutoDetectState, asks
 * should_trigger, calls start and reports the end through complete_success or complete_failure.
 * The configuration is passed with each call and not stored. The records at the end tie the C++
 * members to the key names of the JSON text.
 */
#pragma once
// Per-tab collection of unparsed lines for format detection: which lines are
// kept as samples, when a detection is due, and how the last one ended.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "util/clock.hpp"
#include "util/record.hpp"
#include "util/uuid.hpp"

namespace tarnwick::tabs::auto_detect {

// With the defaults a detection is due at 10 samples, or from 3 samples on once 5 seconds have
// passed since the first failure.
struct AutoDetectConfig {
    std::uint64_t min_samples = 10;
    std::uint64_t wait_seconds = 5;
    // If this is below min_samples, the count alone never makes a detection due and only the
    // waiting rule is left.
    std::uint64_t max_samples = 20;
};

namespace status {
// Every status type defines equality because std::variant can be compared only when all its
// alternatives can.
struct Idle {
    bool operator==(const Idle&) const = default;
};
struct Collecting {
    // Follows the size of the sample set; on_parse_failed updates it with each line it keeps.
    std::uint64_t sample_count = 0;
    std::string started_at;
    bool operator==(const Collecting&) const = default;
};
struct Analyzing {
    bool operator==(const Analyzing&) const = default;
};
struct Completed {
    std::string processor_name;
    // The time at which the detection ended in success, as text.
    std::string created_at;
    bool operator==(const Completed&) const = default;
};
struct Failed {
    std::string error;
    // Carried for whoever reads the status; should_trigger does not consult it and goes by the
    // sample hash and the age of the attempt.
    bool can_retry = false;
    bool operator==(const Failed&) const = default;
};
struct Disabled {
    bool operator==(const Disabled&) const = default;
};
}  // namespace status

using AutoDetectStatus = std::variant<status::Idle, status::Collecting, status::Analyzing,
                                      status::Completed, status::Failed, status::Disabled>;

struct Succeeded {
    Uuid processor_id;
    std::string processor_name;
};
struct FailedOutcome {
    std::string error;
};

// Both the hash and the time are taken when the attempt ends, not when it starts. No samples are
// added in between, because on_parse_failed refuses lines while a detection runs.
struct AutoDetectAttempt {
    std::variant<Succeeded, FailedOutcome> outcome;
    std::uint64_t samples_hash = 0;
    Timestamp attempted_at;
};

/// SipHash-1-3 with both keys zero over the text and one 0xFF byte.
std::uint64_t line_hash(std::string_view line);
/// The same hash over every sample, each followed by 0xFF, in order.
std::uint64_t samples_hash(const std::vector<std::string>& samples);
/// SipHash-1-3, keys zero, over raw bytes.
std::uint64_t siphash13(std::string_view bytes);

// Not synchronised. While in_progress_ is set, no line is collected and no detection is due, so a
// start() must be followed by a complete method, cancel() or reset(), or the tab stays stuck in
// that state.
class TabAutoDetectState {
  public:
    explicit TabAutoDetectState(std::shared_ptr<const util::Clock> clock = util::system_clock());

    // Answers Disabled whenever the switch is off, whatever status_ holds, since start() and
    // reset() write status_ without looking at the switch.
    AutoDetectStatus get_status() const;
    // True only when the line was added as a new sample; a duplicate, a full set, a running
    // detection or a completed one gives false.
    bool on_parse_failed(std::string_view line, const AutoDetectConfig& config);
    bool should_trigger(const AutoDetectConfig& config) const;
    // Hashes the whole set anew on each call, so the cost grows with the text held. The order of
    // the samples counts.
    std::uint64_t compute_samples_hash() const { return samples_hash(samples_); }
    void complete_failure(std::string error, bool can_retry);
    void complete_success(const Uuid& processor_id, std::string processor_name);
    // True when a detection was running or samples were being collected; the state is reset in
    // either case.
    bool cancel();

    // Changes the tab context makes directly.
    void start();
    // Switching off keeps the samples, and switching on again returns to Idle with them still
    // held.
    void set_enabled(bool enabled);
    void clear_history();
    void reset();

    // Refers into the state: a caller that shares the object must copy what it needs before it
    // releases its lock.
    const std::vector<std::string>& samples() const { return samples_; }
    const std::optional<AutoDetectAttempt>& last_attempt() const { return last_attempt_; }
    bool enabled() const { return enabled_; }
    bool in_progress() const { return in_progress_; }

  private:
    std::shared_ptr<const util::Clock> clock_;
    std::vector<std::string> samples_;
    // One hash for each kept sample. It must be cleared together with samples_, or lines no longer
    // held would still be refused as seen.
    std::unordered_set<std::uint64_t> seen_hashes_;
    AutoDetectStatus status_ = status::Idle{};
    // Survives reset(); only clear_history() empties it.
    std::optional<AutoDetectAttempt> last_attempt_;
    // Steady time, so a change of the system clock does not disturb the wait. The age of the last
    // attempt is measured in UTC instead.
    std::optional<util::SteadyTime> first_failure_at_;
    bool enabled_ = true;
    bool in_progress_ = false;
};

/// The outcome of one detection as the front end gets it.
struct AutoDetectResult {
    bool success = false;
    std::optional<std::string> processor_id;
    std::optional<std::string> processor_name;
    std::optional<std::string> pipeline_id;
    std::optional<std::string> match_source;
    std::optional<std::string> error;
    std::optional<std::uint64_t> match_rate;
};

// Sent under kStatusChangedEvent, for example with Idle when a detection is cancelled.
struct AutoDetectStatusChanged {
    std::string tab_id;
    AutoDetectStatus status;
};

struct AutoDetectReadyToTrigger {
    std::string tab_id;
    std::uint64_t sample_count = 0;
};

struct AutoDetectCompleted {
    std::string tab_id;
    AutoDetectResult result;
};

inline constexpr std::string_view kStatusChangedEvent = "auto-detect-status-changed";
inline constexpr std::string_view kReadyEvent = "auto-detect-ready";
inline constexpr std::string_view kCompletedEvent = "auto-detect-completed";

}  // namespace tarnwick::tabs::auto_detect

namespace tarnwick::json {

namespace ad = tabs::auto_detect;

template <>
struct Record<ad::status::Idle> {
    static constexpr std::string_view name = "Idle";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<ad::status::Analyzing> {
    static constexpr std::string_view name = "Analyzing";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<ad::status::Disabled> {
    static constexpr std::string_view name = "Disabled";
    static constexpr auto fields = std::make_tuple();
};
template <>
struct Record<ad::status::Collecting> {
    static constexpr std::string_view name = "Collecting";
    // The keys are written out separately from the members, so renaming a member leaves the JSON
    // unchanged.
    static constexpr auto fields =
        std::make_tuple(field("sampleCount", &ad::status::Collecting::sample_count),
                        field("startedAt", &ad::status::Collecting::started_at));
};
template <>
struct Record<ad::status::Completed> {
    static constexpr std::string_view name = "Completed";
    static constexpr auto fields =
        std::make_tuple(field("processorName", &ad::status::Completed::processor_name),
                        field("createdAt", &ad::status::Completed::created_at));
};
template <>
struct Record<ad::status::Failed> {
    static constexpr std::string_view name = "Failed";
    static constexpr auto fields =
        std::make_tuple(field("error", &ad::status::Failed::error),
                        field("canRetry", &ad::status::Failed::can_retry));
};
template <>
struct InternallyTagged<ad::AutoDetectStatus> {
    static constexpr std::string_view name = "AutoDetectStatus";
    static constexpr std::string_view tag = "type";
    // The names stand in the order of the alternatives in AutoDetectStatus; an alternative added
    // or moved there needs the same change here.
    static constexpr std::array<std::string_view, 6> names = {
        "idle", "collecting", "analyzing", "completed", "failed", "disabled"};
};

template <>
struct Record<ad::AutoDetectResult> {
    using R = ad::AutoDetectResult;
    static constexpr std::string_view name = "AutoDetectResult";
    static constexpr auto fields = std::make_tuple(
        field("success", &R::success), field_skip_absent("processorId", &R::processor_id),
        field_skip_absent("processorName", &R::processor_name),
        field_skip_absent("pipelineId", &R::pipeline_id),
        field_skip_absent("matchSource", &R::match_source), field_skip_absent("error", &R::error),
        field_skip_absent("matchRate", &R::match_rate));
};
template <>
struct Record<ad::AutoDetectStatusChanged> {
    static constexpr std::string_view name = "AutoDetectStatusChanged";
    static constexpr auto fields =
        std::make_tuple(field("tabId", &ad::AutoDetectStatusChanged::tab_id),
                        field("status", &ad::AutoDetectStatusChanged::status));
};
template <>
struct Record<ad::AutoDetectReadyToTrigger> {
    static constexpr std::string_view name = "AutoDetectReadyToTrigger";
    static constexpr auto fields =
        std::make_tuple(field("tabId", &ad::AutoDetectReadyToTrigger::tab_id),
                        field("sampleCount", &ad::AutoDetectReadyToTrigger::sample_count));
};
template <>
struct Record<ad::AutoDetectCompleted> {
    static constexpr std::string_view name = "AutoDetectCompleted";
    static constexpr auto fields =
        std::make_tuple(field("tabId", &ad::AutoDetectCompleted::tab_id),
                        field("result", &ad::AutoDetectCompleted::result));
};

}  // namespace tarnwick::json
