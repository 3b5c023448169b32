/*
 * Exercises a lazily filled cell through its cycle: empty, filled once, reset and set directly,
 * then a fill that throws, then sixteen threads racing for the first fill.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/once_cell.h"

namespace morvalden {
namespace {

TEST(OnceCell, FillsOnceUntilReset)
{
    OnceCell<int> cell;
    EXPECT_EQ(cell.get(), nullptr);
    int calls = 0;
    EXPECT_EQ(cell.get_or_fill([&] { return ++calls; }), 1);
    EXPECT_EQ(cell.get_or_fill([&] { return ++calls; }), 1);
    EXPECT_FALSE(cell.try_set(7));
    cell.reset();
    EXPECT_TRUE(cell.try_set(7));
    // The cell already holds 7, so this callable must not run and calls stays at 1.
    EXPECT_EQ(cell.get_or_fill([&] { return ++calls; }), 7);
    EXPECT_EQ(calls, 1);
}

TEST(OnceCell, AFailedFillLeavesTheCellUnset)
{
    OnceCell<int> cell;
    EXPECT_THROW(cell.get_or_fill([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(cell.get(), nullptr);
    EXPECT_EQ(cell.get_or_fill([] { return 3; }), 3);
}

TEST(OnceCell, ConcurrentFirstRequestsShareOneFill)
{
    OnceCell<std::vector<int>> cell;
    std::atomic<int> fills{0};
    // Holds the threads back until all 16 are created, so their first requests overlap.
    std::atomic<bool> go{false};
    std::vector<const std::vector<int>*> seen(16);
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            seen[t] = &cell.get_or_fill([&] {
                fills.fetch_add(1);
                // Stretches the fill so other threads ask while it is still running.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                return std::vector<int>{1, 2, 3};
            });
        });
    }
    go.store(true);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(fills.load(), 1);
    // Equal addresses show one stored vector was shared, where equal contents alone could be
    // copies.
    for (const auto* v : seen) EXPECT_EQ(v, seen[0]);
    EXPECT_EQ(*seen[0], (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace morvalden
