// The pool's loops: every index once, nested loops on the same threads,
// failures reported as a plain loop meets them, early stops, a pool of one
// thread that is the plain loop, workers that start only after the warm-up
// and only as many as the queued items need, or all at once when asked,
// sleepers woken for every loop that needs them, and waiting items that help.

#include "core/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <map>
#include <pthread.h>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/held_loop.h"
#include "support/spin_deadline.h"

namespace morvalden {
namespace {

TEST(WorkPool, RunsEveryIndexOnceAtEveryPoolSize)
{
    for (const unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
        WorkPool pool(threads);
        EXPECT_EQ(pool.threads(), threads == 0 ? 1u : threads);
        for (const std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
            std::vector<std::atomic<int>> runs(n);
            pool.for_each_index(n, [&](std::size_t i) { runs[i].fetch_add(1); });
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(runs[i].load(), 1) << threads << " threads, index " << i;
        }
    }
}

// Loops inside items of another loop (the faces of each node inside the loop
// over nodes), three levels deep, on more items than threads: nothing waits
// for a queued item, so the run ends, and every innermost item runs once.
TEST(WorkPool, NestedLoopsFinishAndRunEveryItem)
{
    WorkPool pool(4);
    constexpr std::size_t kOuter = 9, kMiddle = 7, kInner = 5;
    std::vector<std::atomic<int>> runs(kOuter * kMiddle * kInner);
    pool.for_each_index(kOuter, [&](std::size_t a) {
        pool.for_each_index(kMiddle, [&](std::size_t b) {
            pool.for_each_index(kInner, [&](std::size_t c) { runs[(a * kMiddle + b) * kInner + c].fetch_add(1); });
        });
    });
    for (const std::atomic<int>& r : runs) ASSERT_EQ(r.load(), 1);
}

TEST(WorkPool, SeveralThreadsTakeItems)
{
    WorkPool pool(4);
    std::mutex lock;
    std::set<std::thread::id> seen;
    std::atomic<int> waiting{0};
    // Each of the first four items waits until four items have started, so
    // they must run on four threads at once.
    pool.for_each_index(4, [&](std::size_t) {
        {
            const std::lock_guard guard(lock);
            seen.insert(std::this_thread::get_id());
        }
        waiting.fetch_add(1);
        while (waiting.load() < 4) std::this_thread::yield();
    });
    EXPECT_EQ(seen.size(), 4u);
}

// Workers run on stacks of the pool's size (the system's default when that
// is smaller), not the default: stacks that small stay in the threads
// library's cache from one pool to the next.
TEST(WorkPool, WorkersRunOnStacksOfThePoolsSize)
{
    pthread_attr_t defaults;
    ASSERT_EQ(pthread_getattr_default_np(&defaults), 0);
    std::size_t default_size = 0;
    ASSERT_EQ(pthread_attr_getstacksize(&defaults, &default_size), 0);
    pthread_attr_destroy(&defaults);
    const std::size_t expected = std::min(default_size, WorkPool::kWorkerStackSize);

    WorkPool pool(4);
    std::mutex lock;
    std::map<std::thread::id, std::size_t> sizes;
    std::atomic<int> waiting{0};
    const std::thread::id caller = std::this_thread::get_id();
    pool.for_each_index(4, [&](std::size_t) {
        pthread_attr_t own;
        std::size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &own) == 0) {
            if (pthread_attr_getstacksize(&own, &size) != 0) size = 0;
            pthread_attr_destroy(&own);
        }
        {
            const std::lock_guard guard(lock);
            sizes[std::this_thread::get_id()] = size;
        }
        waiting.fetch_add(1);
        while (waiting.load() < 4) std::this_thread::yield();
    });
    ASSERT_EQ(sizes.size(), 4u);
    for (const auto& [thread, size] : sizes) {
        if (thread == caller) continue;
        EXPECT_EQ(size, expected);
    }
}

// Every item runs; the failure of the smallest failing index comes out, which
// is the one a plain loop would have stopped at.
TEST(WorkPool, RethrowsTheFailureOfTheSmallestIndex)
{
    for (const unsigned threads : {2u, 3u, 8u}) {
        WorkPool pool(threads);
        std::atomic<int> runs{0};
        try {
            pool.for_each_index(200, [&](std::size_t i) {
                runs.fetch_add(1);
                if (i == 37 || i == 150 || i == 199) throw std::runtime_error("item " + std::to_string(i));
            });
            ADD_FAILURE() << "no failure reached the caller";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "item 37");
        }
        EXPECT_EQ(runs.load(), 200);
        // The pool stays usable after a failed loop.
        std::atomic<int> after{0};
        pool.for_each_index(10, [&](std::size_t) { after.fetch_add(1); });
        EXPECT_EQ(after.load(), 10);
    }
}

TEST(WorkPool, OneThreadIsThePlainLoopAndStopsAtTheFirstFailure)
{
    WorkPool pool(1);
    std::vector<std::size_t> order;
    EXPECT_THROW(pool.for_each_index(10,
                                     [&](std::size_t i) {
                                         order.push_back(i);
                                         if (i == 3) throw std::runtime_error("stop");
                                     }),
                 std::runtime_error);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3}));
}

// Claiming stops once the stop test holds; items already claimed finish.
// With indices claimed in order, everything claimed before the stop is a
// prefix, so the items that ran are exactly the first ones.
TEST(WorkPool, StopTestEndsClaiming)
{
    for (const unsigned threads : {1u, 2u, 8u}) {
        WorkPool pool(threads);
        std::vector<std::atomic<int>> runs(1000);
        std::atomic<int> count{0};
        pool.for_each_index_until(
            runs.size(), [&](std::size_t i) { runs[i].fetch_add(1), count.fetch_add(1); },
            [&] { return count.load() >= 50; });
        const int ran = count.load();
        EXPECT_GE(ran, 50);
        EXPECT_LE(ran, 50 + static_cast<int>(threads));
        for (std::size_t i = 0; i < runs.size(); ++i)
            ASSERT_EQ(runs[i].load(), i < static_cast<std::size_t>(ran) ? 1 : 0) << threads << " threads, index " << i;
    }
}

// Until the warm-up is over the calling thread runs everything, nested loops
// included, and no worker starts.
TEST(WorkPool, NoWorkerStartsDuringTheWarmUp)
{
    WorkPool pool(8, std::chrono::hours(1));
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<int> elsewhere{0}, runs{0};
    pool.for_each_index(50, [&](std::size_t) {
        pool.for_each_index(20, [&](std::size_t) {
            runs.fetch_add(1);
            if (std::this_thread::get_id() != caller) elsewhere.fetch_add(1);
        });
    });
    EXPECT_EQ(runs.load(), 1000);
    EXPECT_EQ(elsewhere.load(), 0);
    EXPECT_EQ(pool.started_workers(), 0u);
}

// Once the warm-up is over, the items still queued go to workers. Items from
// index 2 wait for a second thread to show up, so the loop can end only if a
// worker started.
TEST(WorkPool, WorkersStartAfterTheWarmUp)
{
    WorkPool pool(4, std::chrono::milliseconds(2));
    std::mutex lock;
    std::set<std::thread::id> seen;
    auto threads_seen = [&] {
        const std::lock_guard guard(lock);
        return seen.size();
    };
    pool.for_each_index(100, [&](std::size_t i) {
        {
            const std::lock_guard guard(lock);
            seen.insert(std::this_thread::get_id());
        }
        if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        if (i >= 2) {
            while (threads_seen() < 2) std::this_thread::yield();
        }
    });
    EXPECT_GE(seen.size(), 2u);
    EXPECT_GE(pool.started_workers(), 1u);
    EXPECT_LE(pool.started_workers(), 3u);
}

// An item that takes half the warm-up ends it: the next claim starts a
// worker, which the second item sees before the warm-up would have ended.
TEST(WorkPool, ALongItemEndsTheWarmUp)
{
    WorkPool pool(4, std::chrono::seconds(1));
    const auto start = std::chrono::steady_clock::now();
    std::atomic<int> started{0};
    std::atomic<bool> met{false};
    pool.for_each_index(3, [&](std::size_t i) {
        started.fetch_add(1);
        if (i == 0) std::this_thread::sleep_for(std::chrono::milliseconds(600));
        if (i != 1) return;
        // Index 2 can start meanwhile only on a worker.
        while (started.load() < 3 && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(950))
            std::this_thread::yield();
        met = started.load() == 3;
    });
    EXPECT_TRUE(met.load());
    EXPECT_GE(pool.started_workers(), 1u);
}

// A loop of two items needs one worker, however large the pool: the two
// items wait for each other, so they run at once, the second on a worker.
TEST(WorkPool, StartsNoMoreWorkersThanQueuedItems)
{
    WorkPool pool(8);
    std::atomic<int> started{0};
    pool.for_each_index(2, [&](std::size_t) {
        started.fetch_add(1);
        while (started.load() < 2) std::this_thread::yield();
    });
    EXPECT_EQ(pool.started_workers(), 1u);
}

// Runs a loop of n items that each wait until all n have started, so it ends
// only with n threads on it at once; false when they did not meet in time.
bool items_meet(WorkPool& pool, std::size_t n)
{
    std::atomic<std::size_t> started{0};
    std::atomic<bool> met{true};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    pool.for_each_index(n, [&](std::size_t) {
        started.fetch_add(1);
        while (started.load() < n) {
            if (std::chrono::steady_clock::now() > deadline) {
                met = false;
                return;
            }
            std::this_thread::yield();
        }
    });
    return met.load();
}

// Asked for, every worker starts, the warm-up notwithstanding, started by
// the workers before; a pool closed while they are still starting joins them.
TEST(WorkPool, StartWorkersStartsThemAllInSpiteOfTheWarmUp)
{
    WorkPool pool(8, std::chrono::hours(1));
    pool.start_workers();
    const SpinDeadline deadline;
    deadline.wait([&] { return pool.started_workers() >= 7; });
    EXPECT_EQ(pool.started_workers(), 7u);
    EXPECT_TRUE(items_meet(pool, 8));
    for (int k = 0; k < 50; ++k) {
        WorkPool closed_early(8);
        closed_early.start_workers();
        if (k % 2 == 0) closed_early.for_each_index(3, [](std::size_t) {});
    }
}

// Sleeping workers are woken one by one, each by a thread that claimed an
// item: many small loops, one after another, each need as many threads as
// items, and none may be left to the caller alone for want of a wake-up.
TEST(WorkPool, EverySmallLoopWakesTheSleepersItNeeds)
{
    WorkPool pool(8);
    pool.start_workers();
    for (int round = 0; round < 300; ++round) {
        const std::size_t n = 2 + static_cast<std::size_t>(round % 7);
        ASSERT_TRUE(items_meet(pool, n)) << "round " << round << ", " << n << " items";
        // Workers go back to sleep between loops now and then.
        if (round % 50 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Nested loops wake sleepers too: each outer item's inner pair meets.
    std::atomic<int> met{0};
    pool.for_each_index(3, [&](std::size_t) { met.fetch_add(items_meet(pool, 2) ? 1 : 0); });
    EXPECT_EQ(met.load(), 3);
}

// A loop's owner, left waiting for an item another thread runs, runs the
// queued items of a loop nested in that item: on a pool of two threads, the
// nested loop's first item waits until another of its items has run on the
// other thread, which only the waiting owner can be.
TEST(WorkPool, AWaitingOwnerRunsTheItemsNestedInTheItemsItWaitsFor)
{
    WorkPool pool(2);
    pool.start_workers();
    const SpinDeadline deadline;
    std::atomic<bool> outer_started{false}, helped{false};
    std::atomic<int> inner_runs{0};
    pool.for_each_index(2, [&](std::size_t i) {
        if (i == 0) {
            // Holds this thread until the other one has taken item 1.
            deadline.wait([&] { return outer_started.load(); });
            return;
        }
        outer_started = true;
        helped = run_loop_held_until_helped(pool, 10, deadline, inner_runs);
    });
    EXPECT_TRUE(outer_started.load());
    EXPECT_TRUE(helped.load());
    EXPECT_EQ(inner_runs.load(), 10);
}

// A thread waiting in help_until for what another item makes runs the
// queued items of the loops nested in that item, and returns once woken
// with its wait over: on a pool of two threads, the maker's nested loop holds
// its first item until another of its items has run on the waiting thread.
TEST(WorkPool, AHelperRunsTheItemsNestedInTheItemItWaitsFor)
{
    WorkPool pool(2);
    pool.start_workers();
    const SpinDeadline deadline;
    std::atomic<bool> making{false}, made{false}, helped{false};
    std::atomic<int> inner_runs{0};
    pool.for_each_index(2, [&](std::size_t i) {
        if (i == 0) {
            deadline.wait([&] { return making.load(); });
            pool.help_until([&] { return made.load(); });
            return;
        }
        making = true;
        helped = run_loop_held_until_helped(pool, 10, deadline, inner_runs);
        made = true;
        pool.wake_helpers();
    });
    EXPECT_TRUE(helped.load());
    EXPECT_TRUE(made.load());
    EXPECT_EQ(inner_runs.load(), 10);
}

}  // namespace
}  // namespace morvalden
