#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "brep_tessellation/face/segment_pairs.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

// The numbering as a plain ordered map of the two ends' keys, smaller first,
// gives it: the table must give the same numbers, twins and order.
SegmentPairs plain_pairs(const std::vector<const std::vector<Vec3>*>& loops)
{
    SegmentPairs out;
    std::map<std::pair<PointKey, PointKey>, std::uint32_t> numbers;
    std::vector<int> met;
    std::size_t total = 0;
    for (const auto* loop : loops) total += loop->size();
    out.number_of.reset(new std::uint32_t[total]);
    std::size_t at = 0;
    for (const auto* loop : loops) {
        const std::size_t n = loop->size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3 a = (*loop)[i];
            const Vec3 b = (*loop)[(i + 1) % n];
            PointKey p = point_key(a);
            PointKey q = point_key(b);
            if (q < p) std::swap(p, q);
            const auto [it, fresh] = numbers.try_emplace({p, q}, static_cast<std::uint32_t>(numbers.size()));
            if (fresh) met.push_back(0);
            out.number_of[at++] = it->second;
            if (++met[it->second] == 2) {
                out.twin_pair.push_back(it->second);
                out.twins.emplace_back(a, b);
            }
        }
    }
    out.count = static_cast<std::uint32_t>(numbers.size());
    return out;
}

bool same_bits(const Vec3& a, const Vec3& b) { return point_key(a) == point_key(b); }

void expect_same(const std::vector<std::vector<Vec3>>& lists)
{
    std::vector<const std::vector<Vec3>*> loops;
    std::size_t total = 0;
    for (const auto& l : lists) {
        loops.push_back(&l);
        total += l.size();
    }
    const SegmentPairs want = plain_pairs(loops);
    const SegmentPairs got = number_segment_pairs(loops);
    ASSERT_EQ(got.count, want.count);
    for (std::size_t k = 0; k < total; ++k) ASSERT_EQ(got.number_of[k], want.number_of[k]) << "segment " << k;
    ASSERT_EQ(got.twin_pair, want.twin_pair);
    ASSERT_EQ(got.twins.size(), want.twins.size());
    for (std::size_t t = 0; t < want.twins.size(); ++t) {
        EXPECT_TRUE(same_bits(got.twins[t].first, want.twins[t].first)) << "twin " << t;
        EXPECT_TRUE(same_bits(got.twins[t].second, want.twins[t].second)) << "twin " << t;
    }
}

// Loops drawn from a few points, many of them alike but for their bits (the
// two zeros, NaNs of two payloads), with runs repeated backwards as the face
// across an edge holds them, loops of one and two points and empty ones:
// pairs are told by bits either way round, and a set met a third time is no
// twin again.
TEST(SegmentPairs, NumbersAsAPlainMapOfTheEndsBitsDoes)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double other_nan = -std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> values = {0.0, -0.0, 1.0, -1.0, nan, other_nan, inf, -inf, 1e-300, 2.5};
    std::mt19937_64 random(65);
    for (int trial = 0; trial < 400; ++trial) {
        const std::size_t pool_size = 2 + random() % (trial < 200 ? 6 : 400);
        std::vector<Vec3> pool;
        for (std::size_t k = 0; k < pool_size; ++k) {
            const auto pick = [&] {
                return random() % 3 == 0 ? values[random() % values.size()] : static_cast<double>(random() % 7);
            };
            pool.push_back({pick(), pick(), pick()});
        }
        std::vector<std::vector<Vec3>> lists;
        const std::size_t loop_count = 1 + random() % 8;
        for (std::size_t l = 0; l < loop_count; ++l) {
            std::vector<Vec3> loop;
            const std::size_t n = random() % 5 == 0 ? random() % 3 : random() % 60;
            for (std::size_t k = 0; k < n; ++k) loop.push_back(pool[random() % pool.size()]);
            lists.push_back(loop);
            if (random() % 2 == 0) lists.emplace_back(loop.rbegin(), loop.rend());
        }
        expect_same(lists);
    }
}

// Many distinct segments with a twin each, and many without: the table
// probes past many taken slots and still finds each pair.
TEST(SegmentPairs, FindsEveryTwinAmongManySegments)
{
    std::vector<std::vector<Vec3>> lists(3);
    for (int k = 0; k < 20000; ++k) lists[0].push_back({std::sin(k * 0.001), std::cos(k * 0.001), k * 1e-3});
    lists[1].assign(lists[0].rbegin(), lists[0].rend());
    for (int k = 0; k < 5000; ++k) lists[2].push_back({k * 0.5, -0.0, 0.0});
    expect_same(lists);
    std::vector<const std::vector<Vec3>*> loops = {&lists[0], &lists[1]};
    EXPECT_EQ(number_segment_pairs(loops).twins.size(), 20000u);
}

}  // namespace
}  // namespace morvalden
