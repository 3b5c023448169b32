#include "lod/collapse_queue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

namespace morvalden {
namespace {

auto key(const CollapseCandidate& c) { return std::make_tuple(c.cost, c.removed, c.kept); }

// Pops interleaved with pushes, some cheaper than anything queued and some
// dearer, and a purge on the way: the queue must give what one heap of all of
// them gives. Costs come from a few values (ties decided by the vertices,
// buckets that no bound divides), from a wide range (buckets that split) and
// from a range crowded at its low end (a sorted bucket whose costs mostly
// share their leading bits).
TEST(CollapseQueue, ComesOutInTheOrderOfOneHeap)
{
    enum class Costs { Wide, Few, Crowded };
    for (const Costs costs : {Costs::Wide, Costs::Few, Costs::Crowded}) {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> wide(0.0, 1.0);
        std::uniform_int_distribution<std::uint32_t> vertex(0, 500);
        const auto make = [&](double floor) {
            double cost = floor + wide(random);
            if (costs == Costs::Few) cost = static_cast<double>(random() % 3) + floor;
            if (costs == Costs::Crowded) cost = floor + std::pow(wide(random), 12.0);
            return CollapseCandidate{cost, static_cast<std::uint32_t>(random() % 4), 0, vertex(random), vertex(random)};
        };
        RandomAccessPodArray<CollapseCandidate> first;
        for (int i = 0; i < 60000; ++i) first.push_back(make(0.0));
        CollapseQueue queue;
        CollapseHeap reference;
        queue.assign(first);
        reference.assign(first);
        const auto dropped = [](const CollapseCandidate& c) { return c.removed_version == 3; };
        double last = 0.0;
        for (int step = 0; step < 50000; ++step) {
            if (step == 20000) {
                queue.remove_if(dropped);
                reference.remove_if(dropped);
            }
            CollapseCandidate got;
            ASSERT_TRUE(queue.pop(got, [](const CollapseCandidate&) { return false; }));
            const CollapseCandidate want = reference.pop();
            ASSERT_EQ(key(got), key(want)) << "step " << step;
            last = got.cost;
            for (int k = 0; k < 3; ++k) {
                const CollapseCandidate c = make(k == 0 ? last / 2 : last);
                queue.push(c);
                reference.push(c);
            }
            ASSERT_EQ(queue.size(), reference.size());
        }
    }
}

// Candidates that the taker calls stale may vanish unseen, when a bucket is
// taken or, asked, from the front; the others still come out in order, those
// pushed cheaper than every bucket among them, and an empty queue says so.
TEST(CollapseQueue, DropsWhatTheTakerRefusesAndEnds)
{
    for (const bool drop_front : {false, true}) {
        RandomAccessPodArray<CollapseCandidate> first;
        for (std::uint32_t i = 0; i < 40000; ++i) first.push_back({static_cast<double>(i % 977), i % 2, 0, i, i + 1});
        CollapseQueue queue;
        queue.assign(first);
        const auto odd = [](const CollapseCandidate& c) { return c.removed_version == 1; };
        std::vector<CollapseCandidate> out;
        std::size_t wanted = 20000;
        CollapseCandidate c;
        for (std::uint32_t step = 0; queue.pop(c, odd); ++step) {
            if (drop_front) {
                ASSERT_FALSE(odd(c)) << step;
            }
            if (!odd(c)) out.push_back(c);
            if (step % 7 == 0) {
                // As dear as the last taken, ordered after it by its ends.
                queue.push({c.cost, step % 3 == 0 ? 1u : 0u, 0, 100000 + step, 0});
                wanted += step % 3 == 0 ? 0 : 1;
            }
            if (drop_front) queue.drop_front_while(odd);
        }
        EXPECT_TRUE(queue.empty());
        ASSERT_EQ(out.size(), wanted) << drop_front;
        for (std::size_t i = 1; i < out.size(); ++i) ASSERT_TRUE(CollapseOrder{}(out[i - 1], out[i])) << i;
    }
}

}  // namespace
}  // namespace morvalden
