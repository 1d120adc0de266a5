/*
 * Checks how long PageRecovery tells its caller to wait after the page's process ends, for
 * different spacings of those ends. Each case moves a manual clock by its gaps, reports an end
 * after each one and compares the collected pauses, so no real time passes. One recovery object
 * serves a whole case, because an answer depends on the ends before it.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <vector>

#include "desktop/page_recovery.hpp"

namespace tarnwick::desktop {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

struct Case {
    const char* label;
    // The first gap counts from construction and a later one from the end before it: 10, 31 and 60
    // put the ends at 10, 41 and 101 seconds. A gap of 29 still lets the pause grow, 30 resets it.
    std::vector<seconds> gaps;  // time before each end of the process, from the start
    std::vector<milliseconds> pauses;
    friend void PrintTo(const Case& c, std::ostream* os) { *os << c.label; }
};

class PageRecoveryPauses : public ::testing::TestWithParam<Case> {};

TEST_P(PageRecoveryPauses, GrowWhileTheProcessKeepsEnding) {
    auto clock = std::make_shared<util::ManualClock>();
    PageRecovery recovery(clock);
    std::vector<milliseconds> pauses;
    for (auto gap : GetParam().gaps) {
        clock->advance(gap);
        pauses.push_back(recovery.on_terminated());
    }
    EXPECT_EQ(pauses, GetParam().pauses);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PageRecoveryPauses,
    ::testing::Values(
        Case{"a single crash reloads at once", {seconds{100}}, {milliseconds{0}}},
        Case{"crashes far apart each reload at once",
             {seconds{10}, seconds{31}, seconds{60}},
             {milliseconds{0}, milliseconds{0}, milliseconds{0}}},
        Case{"crashes soon after each reload wait twice as long each time",
             {seconds{1}, seconds{1}, seconds{2}, seconds{2}},
             {milliseconds{0}, milliseconds{500}, milliseconds{1000}, milliseconds{2000}}},
        Case{"the pause stops growing at half a minute",
             std::vector<seconds>(10, seconds{29}),
             {milliseconds{0}, milliseconds{500}, milliseconds{1000}, milliseconds{2000},
              milliseconds{4000}, milliseconds{8000}, milliseconds{16000}, milliseconds{30000},
              milliseconds{30000}, milliseconds{30000}}},
        Case{"a page that stayed up half a minute starts again from no pause",
             {seconds{1}, seconds{1}, seconds{30}, seconds{1}},
             {milliseconds{0}, milliseconds{500}, milliseconds{0}, milliseconds{500}}}),
    [](const ::testing::TestParamInfo<Case>& param_info) {
        // GoogleTest accepts only letters, digits and underscores here and needs unique names, so
        // two labels must differ in more than punctuation.
        std::string name = param_info.param.label;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

}  // namespace
}  // namespace tarnwick::desktop
