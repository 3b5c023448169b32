#pragma once
// A nested loop that cannot finish on its own thread: for tests in which
// another thread must help with the loops of the item a thread runs.

#include <atomic>
#include <cstddef>
#include <thread>

#include "core/work_pool.h"
#include "support/spin_deadline.h"

namespace morvalden {

// Runs n items on the pool from the calling thread, holding item 0 until
// another thread has run one of them (or the deadline has passed). Counts
// every item run in `runs`; true when a thread other than the caller ran one.
inline bool run_loop_held_until_helped(WorkPool& pool, std::size_t n, const SpinDeadline& deadline,
                                       std::atomic<int>& runs)
{
    std::atomic<bool> helped{false};
    const std::thread::id owner = std::this_thread::get_id();
    pool.for_each_index(n, [&](std::size_t k) {
        runs.fetch_add(1);
        if (std::this_thread::get_id() != owner) helped = true;
        if (k != 0) return;
        deadline.wait([&] { return helped.load(); });
    });
    return helped.load();
}

}  // namespace morvalden
