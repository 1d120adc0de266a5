#include <gtest/gtest.h>
#include <sys/resource.h>

#include <boost/json/parse.hpp>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "lib/harness_process.hpp"

namespace tarnwick::lib {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using namespace std::chrono_literals;
using tarnwick::testing::HarnessProcess;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

/// A "Vm…:" figure of /proc/PID/status in bytes; 0 when it cannot be read.
std::uint64_t vm_figure(pid_t pid, std::string_view name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.starts_with(name))
            return std::stoull(line.substr(name.size())) * 1024;
    }
    return 0;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer reserves terabytes of address space for its shadow: no address
// space limit can hold it, so there the peak resident size alone is checked.
constexpr bool kAddressSpaceLimit = false;
#else
constexpr bool kAddressSpaceLimit = true;
#endif

class HarnessImport : public tarnwick::testing::HarnessHomeTest {};

TEST_F(HarnessImport, ASparseMultiGigabyteFileImportsInBoundedMemory) {
    // A line, two gigabytes of NUL bytes without a line feed (a hole on
    // disk), and a last line: read whole, the file alone would take 2 GiB.
    const fs::path file = home_ / "sparse.log";
    {
        std::ofstream out(file, std::ios::binary);
        out << "first\n";
    }
    fs::resize_file(file, 2 * kGiB);
    {
        std::ofstream out(file, std::ios::binary | std::ios::app);
        out << "\nlast\n";
    }

    HarnessProcess h(home_);
    ASSERT_TRUE(h.started());
    // A small tab, so that its own store stays small; a query that matches
    // nothing keeps its window events small too: what grows is the import's.
    ASSERT_EQ(h.call("create_tab", {{"tabId", "t1"}, {"maxLogs", 2}}).at("ok"), true);
    ASSERT_EQ(h.call("set_tab_query", {{"tabId", "t1"}, {"query", "no-such-text"}}).at("ok"), true);
    const std::uint64_t resident_before = vm_figure(h.pid(), "VmHWM:");
    ASSERT_GT(resident_before, 0u);
    if constexpr (kAddressSpaceLimit) {
        const rlimit limit{vm_figure(h.pid(), "VmSize:") + kGiB,
                           vm_figure(h.pid(), "VmSize:") + kGiB};
        ASSERT_EQ(::prlimit(h.pid(), RLIMIT_AS, &limit, nullptr), 0);
    }

    // Every NUL run of 1 MiB is a line of its own, as a listener cuts it.
    const std::uint64_t nul_lines = (2 * kGiB - 6 + kMiB - 1) / kMiB;
    const json::value reply = h.call_discarding_events(
        "import_file_content", {{"tabId", "t1"}, {"path", file.string()}}, 18min);
    EXPECT_EQ(reply.is_object() ? json::value(reply.at("ok")) : reply, json::value(true)) << reply;
    if (reply.is_object() && reply.at("ok") == true) {
        EXPECT_EQ(reply.at("value"), json::value(nul_lines + 2));
    }

    const std::uint64_t peak_growth = vm_figure(h.pid(), "VmHWM:") - resident_before;
    EXPECT_LT(peak_growth, kGiB) << "peak resident size grew by " << peak_growth / kMiB << " MiB";
    const json::value stats = h.call_discarding_events("get_tab_stats", {{"tabId", "t1"}}, 2min);
    ASSERT_TRUE(stats.is_object()) << stats;
    EXPECT_LE(stats.at("value").at("log_count").to_number<std::uint64_t>(), 2u) << stats;
}

}  // namespace
}  // namespace tarnwick::lib
