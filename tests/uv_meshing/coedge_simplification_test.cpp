/*
 * Runs simplify_coedge_samples over a table of sample runs and checks both results of each call:
 * the samples returned and the chords left in the segment set. A case names its expected samples
 * by index, so expected points and chord ends come from the input itself and compare exactly. The
 * fake source decides whether a chord strays, which lets one straight run be tried with and
 * without a veto.
 */
#include "uv_meshing/boundary/coedge_simplification.h"

#include <gtest/gtest.h>

#include <vector>

#include "support/fake_trim_loop_source.h"

namespace morvalden {
namespace {

// Takes (u, v) from x and y, so a run with z = 0 has the same shape in the plane and in space.
std::vector<TrimSample> samples_at(const std::vector<Vec3>& points)
{
    std::vector<TrimSample> s;
    for (const Vec3& p : points) s.push_back({{p.x, p.y}, p});
    return s;
}

TEST(SimplifyCoedgeSamples, Cases)
{
    struct Case {
        const char* name;
        std::vector<TrimSample> samples;
        bool strays;
        std::vector<std::size_t> kept;  // indices into samples
        // Index pairs that end a chord: the corner case skips samples 1 and 3, giving 0-2 and 2-4.
        std::vector<std::pair<std::size_t, std::size_t>> chords;
    };
    const std::vector<Vec3> line4{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    // Samples at one 3-D point (a pole run) are judged in (u, v).
    std::vector<TrimSample> pole{{{0, 1}, {0, 0, 1}}, {{1, 1}, {0, 0, 1}}, {{2, 1}, {0, 0, 1}}, {{3, 1}, {0, 0, 1}}};
    std::vector<TrimSample> bent_pole = pole;
    // Moves one sample off v = 1 while its 3-D point stays, so only (u, v) can show the bend.
    bent_pole[1].uv.y = 1.5;
    const Case cases[] = {
        {"straight run: ends only", samples_at(line4), false, {0, 3}, {{0, 3}}},
        {"the source vetoes the chord", samples_at(line4), true, {0, 1, 2, 3}, {}},
        {"three samples are never simplified", samples_at({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), false, {0, 1, 2}, {}},
        {"a corner stays", samples_at({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {2, 2, 0}}), false, {0, 2, 4},
         {{0, 2}, {2, 4}}},
        {"doubling back stays", samples_at({{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {3, 0, 0}}), false, {0, 1, 2, 3}, {}},
        {"collinear pole run in (u, v)", pole, false, {0, 3}, {{0, 3}}},
        {"bent pole run", bent_pole, false, {0, 1, 2, 3}, {}},
    };
    for (const Case& c : cases) {
        test::FakeTrimLoopSource source;
        source.strays = c.strays;
        SegmentSet segments;
        const std::vector<TrimSample> got = simplify_coedge_samples(c.samples, 1e-3, segments, source);
        std::vector<TrimSample> expected;
        for (const std::size_t i : c.kept) expected.push_back(c.samples[i]);
        EXPECT_EQ(got, expected) << c.name;
        // Together with the lookups below, the count rules out chords beyond the expected ones.
        EXPECT_EQ(segments.size(), c.chords.size()) << c.name;
        for (const auto& [a, b] : c.chords)
            EXPECT_TRUE(segments.contains(c.samples[a].point, c.samples[b].point)) << c.name;
    }
}

}  // namespace
}  // namespace morvalden
