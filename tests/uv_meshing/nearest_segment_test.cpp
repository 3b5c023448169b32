#include "uv_meshing/boundary/nearest_segment.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace morvalden {
namespace {

// The plain search: from the guess over every other segment, least distance,
// ties to the lower index (a NaN distance never wins, nor loses the guess).
std::pair<std::size_t, SegmentProjection> plain_nearest(const std::vector<TrimSample>& line, Vec3 p, std::size_t guess)
{
    std::size_t best = guess;
    SegmentProjection near = project_onto_segment(p, line[guess].point, line[guess + 1].point);
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const SegmentProjection q = project_onto_segment(p, line[i].point, line[i + 1].point);
        if (q.distance < near.distance || (q.distance == near.distance && i < best)) {
            near = q;
            best = i;
        }
    }
    return {best, near};
}

bool same_bits(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

void expect_as_plain(const std::vector<TrimSample>& line, const std::vector<Vec3>& queries, std::mt19937_64& rng)
{
    const NearestSegmentIndex index(line);
    std::uniform_int_distribution<std::size_t> segment(0, line.size() - 2);
    for (const Vec3& p : queries) {
        for (const std::size_t guess : {std::size_t{0}, line.size() - 2, segment(rng), segment(rng)}) {
            const auto want = plain_nearest(line, p, guess);
            const auto got = index.nearest(p, guess);
            ASSERT_EQ(got.first, want.first) << "guess " << guess << " at " << p.x << " " << p.y << " " << p.z;
            ASSERT_TRUE(same_bits(got.second.fraction, want.second.fraction));
            ASSERT_TRUE(same_bits(got.second.distance, want.second.distance));
        }
    }
}

std::vector<TrimSample> line_of(const std::vector<Vec3>& points)
{
    std::vector<TrimSample> line;
    for (const Vec3& p : points) line.push_back({{0.0, 0.0}, p});
    return line;
}

// Smooth curves, closed ones, lines on a coarse grid with repeated and
// retraced points (equal distances to several segments), from any guess: the
// index answers as the plain search, bit for bit.
TEST(NearestSegmentIndex, AnswersAsThePlainSearch)
{
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> coord(-1.0, 1.0);
    std::uniform_int_distribution<int> grid(-3, 3);
    for (int round = 0; round < 60; ++round) {
        const int n = 2 + round * 3;
        std::vector<Vec3> arc, snapped;
        for (int k = 0; k <= n; ++k) {
            const double a = (round % 2 == 0 ? 6.283185307179586 : 2.0) * k / n;
            arc.push_back({std::cos(a), std::sin(a), 0.1 * a});
            snapped.push_back({grid(rng) * 0.5, grid(rng) * 0.5, 0.0});
            if (k % 5 == 2) snapped.push_back(snapped.back());  // a segment of no length
        }
        for (const std::vector<Vec3>* points : {&arc, &snapped}) {
            std::vector<Vec3> queries;
            for (const Vec3& q : *points) {
                queries.push_back(q);
                queries.push_back(q + Vec3{coord(rng), coord(rng), coord(rng)} * 0.05);
            }
            for (int k = 0; k < 40; ++k) queries.push_back({coord(rng) * 2.0, coord(rng) * 2.0, coord(rng)});
            for (int k = 0; k < 40; ++k) queries.push_back({grid(rng) * 0.25, grid(rng) * 0.25, 0.0});
            expect_as_plain(line_of(*points), queries, rng);
        }
    }
}

TEST(NearestSegmentIndex, NonFiniteQueriesAndPoints)
{
    std::mt19937_64 rng(3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<Vec3> points;
    for (int k = 0; k < 40; ++k) points.push_back({0.1 * k, k % 3 == 0 ? 0.0 : 0.2, 0.0});
    points[7].y = nan;
    points[25] = {inf, 0.0, 0.0};
    expect_as_plain(line_of(points), {{1.0, 0.1, 0.0}, {nan, 0.0, 0.0}, {inf, 0.0, 0.0}, {2.2, -0.3, 0.0}}, rng);
}

}  // namespace
}  // namespace morvalden
