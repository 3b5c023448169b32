#pragma once
// Running one step for every face of a meshing run on several threads, so that
// the result is the one a plain loop gives: the steps of different indices
// must touch disjoint data, and failures are reported as the loop reports them.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace morvalden {

// Calls f(i) for every i in [0, n) on up to `threads` threads, the calling one
// included; indices are claimed in increasing order. Every call runs even when
// another fails; afterwards the failure of the smallest index is rethrown,
// which is the one a loop on one thread would have stopped at. With one
// thread (or one index) it is that loop, stopping at the first failure.
template <class F>
void for_each_index_on_threads(std::size_t n, unsigned threads, F&& f)
{
    const std::size_t wanted = std::min<std::size_t>(std::max(threads, 1u), n);
    if (wanted <= 1) {
        for (std::size_t i = 0; i < n; ++i) f(i);
        return;
    }
    std::vector<std::exception_ptr> failures(n);
    std::atomic<std::size_t> next{0};
    // Catches every failure: nothing may leave a worker thread.
    const auto run = [&]() noexcept {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            try {
                f(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    };
    std::vector<std::thread> workers;
    try {
        workers.reserve(wanted - 1);
        for (std::size_t t = 1; t < wanted; ++t) workers.emplace_back(run);
    } catch (...) {
        // Fewer workers than asked for: the ones started and this thread share the work.
    }
    run();
    for (std::thread& w : workers) w.join();
    for (const std::exception_ptr& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace morvalden
