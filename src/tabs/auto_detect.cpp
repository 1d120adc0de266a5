/*
 * Collects lines that failed to parse as distinct samples, decides when a detection is due and
 * records how the last one ended. on_parse_failed fills the set, should_trigger judges it by size
 * and waiting time, start marks a detection as running, and one of the complete methods ends it
 * and stores a hash of the samples. That hash later stops a failed attempt from being repeated on
 * the same samples. Nothing here locks, so callers must guard the state; TabContext does so with a
 * reader-writer lock.
 */
#include "tabs/auto_detect.hpp"

#include <cstring>

#include "server/log_entry.hpp"

namespace tarnwick::tabs::auto_detect {

namespace {

constexpr std::int64_t kRetryBlockSeconds = 86400;
// With fewer samples than this, waiting alone does not make a detection due.
constexpr std::size_t kMinSamplesForWait = 3;

// b must lie between 1 and 63, since a shift by 64 is undefined; the callers use 13 to 32.
std::uint64_t rotl(std::uint64_t x, int b) {
    return (x << b) | (x >> (64 - b));
}

// Takes its input in pieces: the split between writes does not affect the hash. finish() changes
// the state, so one object gives one hash.
class SipHash13 {
  public:
    void write(const unsigned char* p, std::size_t n) {
        total_ += n;
        while (n > 0) {
            // With 5 bytes buffered and 10 arriving, 3 complete a word that is compressed at once
            // and the other 7 stay buffered.
            const std::size_t take = std::min<std::size_t>(n, 8 - fill_);
            std::memcpy(buffer_ + fill_, p, take);
            fill_ += take;
            p += take;
            n -= take;
            if (fill_ == 8) {
                compress(load(buffer_));
                fill_ = 0;
            }
        }
    }
    void write(std::string_view s) {
        write(reinterpret_cast<const unsigned char*>(s.data()), s.size());
    }
    void write_byte(unsigned char b) { write(&b, 1); }

    std::uint64_t finish() {
        // The top byte holds the length modulo 256. write() empties a full buffer, so at most 7
        // bytes are left and they never reach that byte.
        std::uint64_t last = (total_ & 0xff) << 56;
        for (std::size_t i = 0; i < fill_; ++i)
            last |= std::uint64_t(buffer_[i]) << (8 * i);
        compress(last);
        v2_ ^= 0xff;
        for (int i = 0; i < 3; ++i)
            round();
        return v0_ ^ v1_ ^ v2_ ^ v3_;
    }

  private:
    // Builds the word low byte first by shifts, so the hash is the same on hosts of either byte
    // order.
    static std::uint64_t load(const unsigned char* p) {
        std::uint64_t x = 0;
        for (int i = 0; i < 8; ++i)
            x |= std::uint64_t(p[i]) << (8 * i);
        return x;
    }
    void round() {
        v0_ += v1_;
        v1_ = rotl(v1_, 13);
        v1_ ^= v0_;
        v0_ = rotl(v0_, 32);
        v2_ += v3_;
        v3_ = rotl(v3_, 16);
        v3_ ^= v2_;
        v0_ += v3_;
        v3_ = rotl(v3_, 21);
        v3_ ^= v0_;
        v2_ += v1_;
        v1_ = rotl(v1_, 17);
        v1_ ^= v2_;
        v2_ = rotl(v2_, 32);
    }
    void compress(std::uint64_t m) {
        v3_ ^= m;
        round();
        v0_ ^= m;
    }

    // Keys are zero, so the state starts as the bare constants.
    std::uint64_t v0_ = 0x736f6d6570736575ULL;
    std::uint64_t v1_ = 0x646f72616e646f6dULL;
    std::uint64_t v2_ = 0x6c7967656e657261ULL;
    std::uint64_t v3_ = 0x7465646279746573ULL;
    unsigned char buffer_[8] = {};
    std::size_t fill_ = 0;
    std::uint64_t total_ = 0;
};

std::string now_text(const util::Clock& clock) {
    return server::log_entry::format_utc_offset(clock.utc_now());
}

}  // namespace

std::uint64_t siphash13(std::string_view bytes) {
    SipHash13 h;
    h.write(bytes);
    return h.finish();
}

std::uint64_t line_hash(std::string_view line) {
    SipHash13 h;
    h.write(line);
    h.write_byte(0xff);
    return h.finish();
}

std::uint64_t samples_hash(const std::vector<std::string>& samples) {
    SipHash13 h;
    for (const auto& s : samples) {
        h.write(s);
        // The separator keeps the boundaries in the hash: "ab", "c" and "a", "bc" feed different
        // bytes. 0xFF cannot occur in valid UTF-8 text.
        h.write_byte(0xff);
    }
    return h.finish();
}

TabAutoDetectState::TabAutoDetectState(std::shared_ptr<const util::Clock> clock)
    : clock_(std::move(clock)) {}

AutoDetectStatus TabAutoDetectState::get_status() const {
    if (!enabled_)
        return status::Disabled{};
    return status_;
}

bool TabAutoDetectState::on_parse_failed(std::string_view line, const AutoDetectConfig& config) {
    if (!enabled_ || in_progress_)
        return false;
    // After a success no line is collected until the status changes, for instance through reset().
    if (std::holds_alternative<status::Completed>(status_))
        return false;
    if (std::holds_alternative<status::Idle>(status_))
        status_ = status::Collecting{0, now_text(*clock_)};
    // Set even when the line is then refused as a duplicate, and not moved by later failures: the
    // wait counts from the first one until reset().
    if (!first_failure_at_)
        first_failure_at_ = clock_->steady_now();
    // A full set refuses every line whether seen or not, so the hash is
    // computed only while there is room.
    if (samples_.size() >= config.max_samples)
        return false;
    const std::uint64_t hash = line_hash(line);
    if (seen_hashes_.contains(hash))
        return false;
    seen_hashes_.insert(hash);
    samples_.emplace_back(line);
    if (auto* collecting = std::get_if<status::Collecting>(&status_))
        collecting->sample_count = samples_.size();
    return true;
}

bool TabAutoDetectState::should_trigger(const AutoDetectConfig& config) const {
    if (!enabled_ || in_progress_)
        return false;
    const std::size_t n = samples_.size();
    if (n == 0)
        return false;
    // A failed attempt blocks only the same samples, for one day. One further distinct sample
    // changes the hash and lifts the block; a set that is already full cannot change that way.
    if (last_attempt_) {
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(
                             clock_->utc_now() - last_attempt_->attempted_at)
                             .count();
        if (age < kRetryBlockSeconds &&
            std::holds_alternative<FailedOutcome>(last_attempt_->outcome) &&
            last_attempt_->samples_hash == compute_samples_hash())
            return false;
    }
    if (n >= config.min_samples)
        return true;
    if (n < kMinSamplesForWait)
        return false;
    if (!first_failure_at_)
        return false;
    // Whole seconds count: with the defaults and 4 samples, 4.9 seconds give 4 and are too few,
    // while 5.0 are enough.
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(clock_->steady_now() - *first_failure_at_)
            .count();
    return waited >= 0 && static_cast<std::uint64_t>(waited) >= config.wait_seconds;
}

void TabAutoDetectState::complete_failure(std::string error, bool can_retry) {
    in_progress_ = false;
    // The error is copied into the status here because the next statement moves it into the
    // attempt.
    status_ = status::Failed{error, can_retry};
    last_attempt_ = AutoDetectAttempt{FailedOutcome{std::move(error)}, compute_samples_hash(),
                                      clock_->utc_now()};
}

void TabAutoDetectState::complete_success(const Uuid& processor_id, std::string processor_name) {
    in_progress_ = false;
    status_ = status::Completed{processor_name, now_text(*clock_)};
    last_attempt_ = AutoDetectAttempt{Succeeded{processor_id, std::move(processor_name)},
                                      compute_samples_hash(), clock_->utc_now()};
}

bool TabAutoDetectState::cancel() {
    // Read before reset() wipes the status, or the answer would always be false.
    const bool active = in_progress_ || std::holds_alternative<status::Collecting>(status_) ||
                        std::holds_alternative<status::Analyzing>(status_);
    reset();
    return active;
}

void TabAutoDetectState::start() {
    in_progress_ = true;
    status_ = status::Analyzing{};
}

void TabAutoDetectState::set_enabled(bool enabled) {
    enabled_ = enabled;
    if (!enabled)
        status_ = status::Disabled{};
    else if (std::holds_alternative<status::Disabled>(status_))
        status_ = status::Idle{};
}

// Forgetting the attempt also lifts the one-day block; the samples stay, so a detection may be due
// again at once.
void TabAutoDetectState::clear_history() {
    last_attempt_.reset();
    if (std::holds_alternative<status::Failed>(status_))
        status_ = status::Idle{};
}

// last_attempt_ and enabled_ are kept, so collecting the same lines again in the same order still
// meets the block of a failed attempt.
void TabAutoDetectState::reset() {
    samples_.clear();
    seen_hashes_.clear();
    first_failure_at_.reset();
    in_progress_ = false;
    status_ = status::Idle{};
}

}  // namespace tarnwick::tabs::auto_detect
