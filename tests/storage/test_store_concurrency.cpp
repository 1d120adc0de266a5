/*
 * Runs four writer threads and one reader against a shared processor store, then compares the
 * store with a second one opened from its file. Failures in the threads are counted in an atomic
 * and checked on the main thread after the joins.
 */
#include <gtest/gtest.h>

#include <thread>

#include "storage/processor_store.hpp"
#include "store_test_support.hpp"

using namespace tarnwick;
using namespace tarnwick::storage;
using namespace tarnwick::testing;

// Writers and readers on one store at once: every save lands, readers never
// see a torn list, and the file ends up holding exactly the memory image.
TEST(StoreConcurrency, SavesAndReadsInterleaveSafely) {
    TempDirectory tmp;
    auto store = *ProcessorStore::open(store_options(tmp.path()));
    constexpr int kWriters = 4;
    constexpr int kSavesEach = 25;
    std::atomic<bool> done{false};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&, w] {
            for (int i = 0; i < kSavesEach; ++i) {
                SaveProcessorRequest request;
                // Gives the 100 saved entries distinct names, such as w2-7.
                request.name = "w" + std::to_string(w) + "-" + std::to_string(i);
                request.config = log_parser::LogfmtConfig{};
                if (!store->save(std::move(request)))
                    ++failures;
            }
        });
    std::thread reader([&] {
        std::size_t last = 0;
        while (!done) {
            const auto size = store->list().size();
            if (size < last)
                ++failures;  // the list only grows here
            last = size;
            // A built-in id, so exactly one entry must be found at any moment of the writing.
            const Uuid ids[] = {*Uuid::parse("00000000-0000-0000-0000-000000000001")};
            if (store->get_many(ids).size() != 1)
                ++failures;
        }
    });
    for (auto& t : threads)
        t.join();
    // Set after the writers are joined, so the reader can run beside them to the end; joining the
    // reader before this would wait forever.
    done = true;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    // 74 built-ins plus 4 * 25 saves, 174 in all.
    EXPECT_EQ(store->list().size(), 74u + kWriters * kSavesEach);
    auto reopened = ProcessorStore::open(store_options(tmp.path()));
    ASSERT_TRUE(reopened);
    EXPECT_EQ((*reopened)->list(), store->list());
}
