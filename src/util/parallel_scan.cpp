/*
 * Cuts [0, n) into contiguous parts and scans them side by side, with the caller's thread taking
 * part 0. Failures are held per part until all threads have been joined, then the one of the
 * lowest part is rethrown.
 */
#include "util/parallel_scan.hpp"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace tarnwick::util {

std::size_t scan_parts(std::size_t n, std::size_t max_parts) {
    // hardware_concurrency may return 0 when the count is unknown.
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::max<std::size_t>(1, std::min({max_parts, cores, n / kParallelScanRun}));
}

std::size_t parallel_scan(std::size_t n, std::size_t max_parts,
                          const std::function<void(std::size_t, std::size_t, std::size_t)>& scan) {
    const std::size_t parts = scan_parts(n, max_parts);
    if (parts == 1) {
        scan(0, 0, n);
        return 1;
    }
    std::vector<std::exception_ptr> failures(parts);
    const auto run = [&](std::size_t part) {
        try {
            // 50000 entries in 3 parts give bounds 0, 16666, 33333, 50000: no gap, no overlap.
            scan(part, n * part / parts, n * (part + 1) / parts);
        } catch (...) {
            // An exception leaving a thread's function would end the process.
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    for (std::size_t part = 1; part < parts; ++part)
        threads.emplace_back(run, part);
    run(0);
    for (auto& t : threads)
        t.join();
    for (const auto& f : failures)
        if (f)
            std::rethrow_exception(f);
    return parts;
}

}  // namespace tarnwick::util
