/*
 * Exercises whole-buffer reads and writes over a pipe, once with a live reader and once with none.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <thread>

#include "support/scoped_temp_dir.hpp"
#include "util/unique_fd.hpp"

using namespace tarnwick;

namespace {

TEST(UniqueFd, WriteAllAndReadAllCarryMoreThanOnePipeBufferWhole) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    util::UniqueFd reader(ends[0]);
    util::UniqueFd writer(ends[1]);
    std::string payload(1 << 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i)
        payload[i] = static_cast<char>('a' + i % 26);
    std::string received;
    // The reader must already be running: a mebibyte overfills a default pipe, so writing first
    // would block forever.
    std::thread drain([&] { received = util::read_all(reader.get()).value_or("<failed>"); });
    const util::WriteOutcome outcome = util::write_all(writer.get(), payload);
    // Closing gives the reader its end of file, without which the join would hang.
    EXPECT_FALSE(writer.close());
    drain.join();
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.written, payload.size());
    EXPECT_EQ(received, payload);
}

TEST(UniqueFd, AFailedWriteSaysHowMuchWentOut) {
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    util::UniqueFd reader(ends[0]);
    util::UniqueFd writer(ends[1]);
    reader.reset();  // no reader: the write fails at once
    // Otherwise the signal would kill the process before the write could return its error.
    std::signal(SIGPIPE, SIG_IGN);
    const util::WriteOutcome outcome = util::write_all(writer.get(), "lost");
    EXPECT_EQ(outcome.error, std::errc::broken_pipe);
    EXPECT_EQ(outcome.written, 0u);
}

}  // namespace
