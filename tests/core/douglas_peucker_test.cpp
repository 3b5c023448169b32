#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "core/flatten/douglas_peucker.h"

namespace morvalden {
namespace {

using Mask = std::vector<std::uint8_t>;

TEST(DouglasPeucker, MaskTable)
{
    struct Case {
        const char* name;
        std::vector<Vec3> points;
        double tol;
        Mask mask;
    };
    const Case cases[] = {
        {"empty", {}, 1.0, {}},
        {"one", {{0, 0, 0}}, 1.0, {1}},
        {"two", {{0, 0, 0}, {5, 5, 5}}, 100.0, {1, 1}},
        {"collinear middle dropped", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, 0.1, {1, 0, 1}},
        {"exactly at tolerance dropped", {{0, 0, 0}, {1, 0.5, 0}, {2, 0, 0}}, 0.5, {1, 0, 1}},
        {"just beyond tolerance kept", {{0, 0, 0}, {1, 0.5000001, 0}, {2, 0, 0}}, 0.5, {1, 1, 1}},
        // Distances are to the chord line, not the segment: points beyond the ends go.
        {"zig-zag along the line", {{0, 0, 0}, {5, 0.01, 0}, {-3, -0.01, 0}, {1, 0, 0}}, 0.1, {1, 0, 0, 1}},
        // Closed loop: the chord is a point, distances are from the first point.
        {"closed loop keeps far point", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 0}}, 0.1, {1, 0, 1, 1}},
        {"zero tolerance is 1e-9", {{0, 0, 0}, {1, 1e-8, 0}, {2, 0, 0}}, 0.0, {1, 1, 1}},
        {"NaN tolerance is 1e-9", {{0, 0, 0}, {1, 1e-10, 0}, {2, 0, 0}}, std::nan(""), {1, 0, 1}},
        // Equal distances: the lowest index wins, then the halves are resolved.
        {"tie takes lowest index", {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}, 0.5, {1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(douglas_peucker_mask(c.points, c.tol), c.mask) << c.name;
}

TEST(DouglasPeucker, WrappersApplyTheMask)
{
    const std::vector<Vec3> points{{0, 0, 0}, {1, 0.5, 0}, {2, 1, 0}, {3, 0, 0}};
    const auto kept = simplify_polyline(points, 0.1);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_TRUE((kept[1] == Vec3{2, 1, 0}));

    std::vector<ParameterSample> samples;
    for (std::size_t i = 0; i < points.size(); ++i) samples.push_back({0.5 * static_cast<double>(i), points[i]});
    const auto kept_samples = simplify_parameter_samples(samples, 0.1);
    ASSERT_EQ(kept_samples.size(), 3u);
    EXPECT_EQ(kept_samples[1].t, 1.0);
    EXPECT_EQ(kept_samples[2].t, 1.5);
}

TEST(DouglasPeucker, InPlaceKeepsTheCopyingPoints)
{
    // Lengths around the stack mask's size, noisy lines and repeated points.
    std::mt19937 rng(61);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (const std::size_t n : {0u, 1u, 2u, 3u, 17u, 511u, 512u, 513u, 2000u}) {
        for (const double tol : {0.0, 0.05, 0.5}) {
            std::vector<Vec3> points;
            for (std::size_t i = 0; i < n; ++i) {
                const double t = static_cast<double>(i);
                points.push_back(i % 7 == 3 && i > 0 ? points.back() : Vec3{t, 0.1 * noise(rng), noise(rng) * noise(rng)});
            }
            const std::vector<Vec3> want = simplify_polyline(points, tol);
            simplify_polyline_in_place(points, tol);
            EXPECT_EQ(points, want) << n << " points at " << tol;
        }
    }
}

TEST(DouglasPeucker, LongSawtoothNeedsNoDeepRecursion)
{
    // Every point is kept and each split lands next to the chord's start: a
    // recursive implementation would nest as deep as the point count.
    std::vector<Vec3> points;
    const int n = 200000;
    for (int i = 0; i < n; ++i) {
        const double x = static_cast<double>(i);
        points.push_back({x, x * x * 1e-3, 0});
    }
    const auto mask = douglas_peucker_mask(points, 1e-12);
    std::size_t kept = 0;
    for (auto m : mask) kept += m;
    EXPECT_EQ(kept, static_cast<std::size_t>(n));
}

TEST(DouglasPeucker, ZigzagSplitNextToTheStartKeepsEveryPoint)
{
    // Decaying zigzag: the farthest point of each span is the one after its
    // start, so the splits test the square of the points and run past the
    // work budget; the spans left then keep all their points, as thinning
    // them would have.
    std::vector<Vec3> points;
    const int n = 8000;
    double amplitude = 1.0;
    for (int i = 0; i < n; ++i) {
        points.push_back({static_cast<double>(i), (i % 2 == 0 ? 1.0 : -1.0) * amplitude, 0});
        amplitude *= 0.999;
    }
    const auto mask = douglas_peucker_mask(points, 1e-6);
    std::size_t kept = 0;
    for (auto m : mask) kept += m;
    EXPECT_EQ(kept, static_cast<std::size_t>(n));
}

// The simplifications keep their mask and span stack in scratch storage, on
// the stack below a size and on the heap above it: over polylines on both
// sides of those sizes they keep exactly the points the mask marks, each call
// starting from a clean mask whatever the calls before it left.
TEST(DouglasPeucker, SimplificationsKeepWhatTheMaskMarks)
{
    std::mt19937_64 random(57);
    std::uniform_real_distribution<double> wobble(-1.0, 1.0);
    for (const std::size_t n : {3u, 4u, 63u, 64u, 65u, 200u, 511u, 512u, 513u, 3000u}) {
        for (const double tol : {1e-3, 0.3, 2.0}) {
            std::vector<Vec3> points;
            std::vector<ParameterSample> samples;
            for (std::size_t i = 0; i < n; ++i) {
                const double x = static_cast<double>(i);
                points.push_back({x, wobble(random), 0.1 * wobble(random)});
                samples.push_back({0.5 * x, points.back()});
            }
            const Mask mask = douglas_peucker_mask(points, tol);
            std::vector<Vec3> expected;
            std::vector<double> expected_t;
            for (std::size_t i = 0; i < n; ++i) {
                if (!mask[i]) continue;
                expected.push_back(points[i]);
                expected_t.push_back(samples[i].t);
            }
            EXPECT_EQ(simplify_polyline(points, tol), expected) << n << " points, tolerance " << tol;
            std::vector<double> kept_t;
            for (const ParameterSample& s : simplify_parameter_samples(samples, tol)) kept_t.push_back(s.t);
            EXPECT_EQ(kept_t, expected_t) << n << " points, tolerance " << tol;
        }
    }
}

TEST(DouglasPeucker, SplitsNextToTheEndKeepEveryPoint)
{
    // A growing zigzag: the farthest point of each span is the one before
    // its end, so every split leaves a one-step span waiting, the most spans
    // that can wait at once, on both sides of the count kept on the stack.
    for (const int n : {3, 64, 65, 66, 1000}) {
        std::vector<Vec3> points;
        double amplitude = 1.0;
        for (int i = 0; i < n; ++i) {
            points.push_back({static_cast<double>(i), (i % 2 == 0 ? 1.0 : -1.0) * amplitude, 0});
            amplitude *= 1.001;
        }
        EXPECT_EQ(simplify_polyline(points, 1e-6), points) << n;
    }
}

}  // namespace
}  // namespace morvalden
