/*
 * Renders the backend contract as TypeScript text and compares it byte for byte with the copy kept
 * in the source tree. With an environment switch the first test writes that copy instead of
 * checking it. The second test searches the same rendered text for sample rows, so a broken
 * renderer is caught even when the stored copy was written by it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "lib/backend_contract.hpp"

using namespace tarnwick::lib;

namespace {

std::filesystem::path committed_contract() {
    // Two steps up from the test data directory give the root that the contract path is joined to.
    return std::filesystem::path(TARNWICK_TEST_DATA_DIR).parent_path().parent_path() /
           backend_contract_path;
}

}  // namespace

// The front end types its calls by the committed module and its fake backend
// checks them against it: a command renamed or removed here must reach it.
TEST(BackendContract, CommittedModuleIsWhatTheTablesSay) {
    const auto path = committed_contract();
    const std::string expected = backend_contract_typescript();
    // A value must start with 1 to write; unset, empty or 0 goes on to the comparison. Writing
    // ends as skipped, so it never counts as a pass.
    if (const char* write = std::getenv("TARNWICK_WRITE_CONTRACT"); write && *write == '1') {
        std::ofstream(path, std::ios::binary) << expected;
        GTEST_SKIP() << "wrote " << path;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "cannot read " << path;
    std::stringstream committed;
    committed << file.rdbuf();
    EXPECT_EQ(committed.str(), expected)
        << path << " is not what the command and service tables say. Write it again with "
        << "TARNWICK_WRITE_CONTRACT=1 and this test, then fix the front end's calls that the "
        << "type check and the front end's tests report.";
}

TEST(BackendContract, ListsEveryCommandWithItsArgumentsEveryServiceAndTheMenusEvents) {
    const std::string text = backend_contract_typescript();
    for (const char* row : {
             "    create_tab: { tabId: \"text\", name: \"text?\", maxLogs: \"count?\" },\n",
             "    get_logs: {},\n",
             "    set_tab_pipeline: { tabId: \"text\", pipeline: \"record?\" },\n",
             "    \"window\": [\"close\", \"set_min_size\",",
             "    \"clipboard-manager\": [\"write_text\"],\n",
             "    { item: \"clear_logs\", event: \"menu-clear-logs\", payload: null },\n",
             "    { item: \"switch_tab_9\", event: \"menu-switch-tab\", payload: 9 },\n",
         })
        EXPECT_NE(text.find(row), std::string::npos) << row;
}
