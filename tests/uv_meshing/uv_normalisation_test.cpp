#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "core/error.h"
#include "uv_meshing/delaunay/boundary_segment_grid.h"
#include "uv_meshing/delaunay/uv_normalisation.h"
#include "brep_tessellation/face/parameter_lists.h"
#include "support/fake_uv_surface.h"

namespace morvalden {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<double> evenly(double a, double b, int steps)
{
    std::vector<double> out;
    for (int i = 0; i <= steps; ++i) out.push_back(a + (b - a) * i / steps);
    return out;
}

std::vector<Vec3> circle(int segments, double turns = 1.0)
{
    std::vector<Vec3> out;
    for (int i = 0; i <= segments; ++i) {
        const double a = 2 * kPi * turns * i / segments;
        out.push_back({std::cos(a), std::sin(a), 0});
    }
    return out;
}

TEST(TurningSubdivisionCount, Table)
{
    EXPECT_EQ(turning_subdivision_count(circle(24)), 1.0);
    EXPECT_EQ(turning_subdivision_count(circle(96)), 4.0);
    EXPECT_EQ(turning_subdivision_count(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}}), kInf);
    EXPECT_EQ(turning_subdivision_count(std::vector<Vec3>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}), kInf);
    // A zero-length segment adds no angle at its ends but counts in the divisor:
    // 90 degrees over 3 segments is 30 per segment, so floor(15 / 30) -> 1;
    // over 7 segments, 12.86 per segment -> 1; over 13 -> 2.
    std::vector<Vec3> corner{{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    EXPECT_EQ(turning_subdivision_count(corner), kInf);  // the turn sits at the repeated point
    std::vector<Vec3> bent{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}};
    for (int i = 0; i < 11; ++i) bent.push_back({1, 2.0 + i, 0});
    EXPECT_EQ(turning_subdivision_count(bent), 2.0);
}

TEST(UvNormalisationScale, ScalesByMidLineLengths)
{
    // 100 x 1 parameter units, mid lines 100 and 10 long, both straight.
    // Lines of 11 points each, and of more than the two share on the stack.
    const UvBox box{0, 0, 100, 1};
    for (const int steps : {10, 100}) {
        const test::FakeUvSurface plane = test::scaled_plane(1.0, 10.0);
        const UvNormalisation n = uv_normalisation_scale(plane, evenly(0, 100, steps), evenly(0, 1, steps), box);
        EXPECT_DOUBLE_EQ(n.scale_u, 0.01) << steps;
        EXPECT_DOUBLE_EQ(n.scale_v, 0.1) << steps;
        EXPECT_DOUBLE_EQ(n.world_u, 100.0) << steps;
        EXPECT_DOUBLE_EQ(n.world_v, 10.0) << steps;
        EXPECT_EQ(plane.evaluations, 2u * static_cast<std::size_t>(steps + 1)) << steps;
    }

    // A single u value or none: the plain box scale, and no evaluation for none.
    const test::FakeUvSurface counted = test::scaled_plane(1.0, 10.0);
    const UvNormalisation single = uv_normalisation_scale(counted, std::vector<double>{5.0}, evenly(0, 1, 10), box);
    EXPECT_DOUBLE_EQ(single.scale_u, 0.01);
    EXPECT_DOUBLE_EQ(single.scale_v, 1.0);
    const test::FakeUvSurface none = test::scaled_plane(1.0, 10.0);
    const UvNormalisation empty = uv_normalisation_scale(none, {}, {}, box);
    EXPECT_DOUBLE_EQ(empty.scale_u, 0.01);
    EXPECT_DOUBLE_EQ(empty.scale_v, 1.0);
    EXPECT_EQ(none.evaluations, 0u);
}

TEST(UvNormalisationScale, StretchesTheDenseDirectionUpToTheTurningLimit)
{
    // v runs around a cylinder of radius 1/(2 pi) (one unit around) in 24
    // segments turning 15 degrees each (t = 1, limit 2); u runs 1 unit
    // straight in one step. Normalised steps: u 1, v 1/24, so the v scale
    // grows by 1 / (2 / 24) = 12, then both shrink by the new extent 12.
    const double r = 1.0 / (2 * kPi);
    const test::FakeUvSurface tube(
        [r](double u, double v) { return Vec3{r * std::cos(2 * kPi * v), r * std::sin(2 * kPi * v), u}; });
    const UvBox box{0, 0, 1, 1};
    const UvNormalisation n = uv_normalisation_scale(tube, evenly(0, 1, 1), evenly(0, 1, 24), box);
    // After the stretch the u step is twice the v step: the v extent is 12
    // units of u, then the larger extent is brought back to 1.
    EXPECT_NEAR(n.scale_v, 1.0, 1e-12);
    EXPECT_NEAR(n.scale_u, 1.0 / 12.0, 1e-12);
}

// With a turning count of 1 the limit is 2: the dense direction is stretched
// exactly when the other step is more than twice its own, by the excess,
// whichever direction turns, through the threshold (12 straight steps against
// the 24 around pass it by 0.3%).
TEST(UvNormalisationScale, StretchesJustPastTwiceTheStep)
{
    const double r = 1.0 / (2 * kPi);
    const test::FakeUvSurface tube(
        [r](double u, double v) { return Vec3{r * std::cos(2 * kPi * v), r * std::sin(2 * kPi * v), u}; });
    const test::FakeUvSurface swapped(
        [r](double u, double v) { return Vec3{r * std::cos(2 * kPi * u), r * std::sin(2 * kPi * u), v}; });
    const UvBox box{0, 0, 1, 1};
    std::size_t stretched = 0;
    for (const bool turning_v : {true, false}) {
        for (int straight_steps = 1; straight_steps <= 30; ++straight_steps) {
            const std::vector<double> straight = evenly(0, 1, straight_steps), around = evenly(0, 1, 24);
            const UvNormalisation n = turning_v ? uv_normalisation_scale(tube, straight, around, box)
                                                : uv_normalisation_scale(swapped, around, straight, box);
            const double world_straight = turning_v ? n.world_u : n.world_v;
            const double world_around = turning_v ? n.world_v : n.world_u;
            const double ratio = (world_straight / straight_steps) / (world_around / 24);
            const double scale_straight = turning_v ? n.scale_u : n.scale_v;
            const double scale_around = turning_v ? n.scale_v : n.scale_u;
            const double stretch = ratio > 2.0 ? ratio / 2.0 : 1.0;
            stretched += ratio > 2.0 ? 1 : 0;
            EXPECT_NEAR(scale_around / scale_straight, world_around / world_straight * stretch, 1e-12)
                << turning_v << " " << straight_steps;
        }
    }
    EXPECT_EQ(stretched, 24u);
}

TEST(BoundarySegmentGrid, KeepsFiniteSegmentsAndRejectsFarOnes)
{
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    const UvBox box{0, 0, 1, 1};
    // Mapped onto the unit square: one point, a two-segment loop with a NaN point.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<std::vector<Vec2>> loops{{{0.5, 0.5}}, {{0.005, 0.005}, {0.025, 0.005}}, {{0.3, 0.3}, {nan, 0.3}}};
    const BoundarySegmentGrid grid = build_boundary_segment_grid(plane, loops, evenly(0, 1, 2), evenly(0, 1, 2), box);
    EXPECT_EQ(grid.segment_count(), 3u);  // the NaN segments are left out
    EXPECT_EQ(grid.candidate_count({0.5, 0.5}), 1u);  // the one-point loop's zero-length segment
    EXPECT_EQ(grid.candidate_count({0.015, 0.005}), 2u);  // there and back
    EXPECT_TRUE(point_is_near_boundary(grid, 0.5, 0.5 + 0.5e-4));
    EXPECT_FALSE(point_is_near_boundary(grid, 0.3, 0.3));

    EXPECT_THROW(BoundarySegmentGrid({0, 0}, {1, 1}, {{Vec2{0, 0}, Vec2{1e6, 1e6}}}), InternalError);
    EXPECT_NO_THROW(BoundarySegmentGrid({0, 0}, {1, 1}, {}));
    // A segment's box may span up to 1e8 squares of 0.01, about 100 units
    // square: ends within 40 of the origin always pass, and past that the
    // squares are counted.
    struct Far {
        Vec2 a, b;
        bool refused;
    };
    for (const Far& c : {Far{{-40, -40}, {40, 40}, false}, Far{{-49.9, -49.9}, {49.9, 49.9}, false},
                         Far{{-50.5, -50.5}, {50.5, 50.5}, true}, Far{{0, 0}, {100.5, 100.5}, true},
                         Far{{0, 0}, {1e7, 0}, true}, Far{{nan, -1e7}, {0, 1e7}, true}, Far{{0, nan}, {0.5, 0.5}, false}}) {
        const auto build = [&] { return BoundarySegmentGrid({0, 0}, {1, 1}, {{c.a, c.b}}); };
        if (c.refused) {
            EXPECT_THROW(build(), InternalError) << c.a.x << ", " << c.a.y << " - " << c.b.x << ", " << c.b.y;
        } else {
            EXPECT_NO_THROW(build()) << c.a.x << ", " << c.a.y << " - " << c.b.x << ", " << c.b.y;
        }
        // The checks made without a grid, and the rows, refuse the same loop
        // segments, a loop's segment with a NaN end being left out.
        const std::vector<std::vector<Vec2>> loop{{c.a, c.b}};
        const bool finite = std::isfinite(c.a.x) && std::isfinite(c.a.y) && std::isfinite(c.b.x) && std::isfinite(c.b.y);
        const UvBox unit{0, 0, 1, 1};
        const UvNormalisation same{1, 1};
        const auto check = [&] { check_boundary_segment_grid(loop, unit, same); };
        const auto rows = [&] { return BoundarySegmentRows::fit(loop, unit, same, std::vector<double>{0.5}, 1); };
        if (c.refused && finite) {
            EXPECT_THROW(check(), InternalError) << c.a.x << ", " << c.a.y << " - " << c.b.x << ", " << c.b.y;
            EXPECT_THROW(rows(), InternalError) << c.a.x << ", " << c.a.y << " - " << c.b.x << ", " << c.b.y;
        } else {
            EXPECT_NO_THROW(check()) << c.a.x << ", " << c.a.y << " - " << c.b.x << ", " << c.b.y;
            EXPECT_NO_THROW(rows()) << c.a.x << ", " << c.a.y << " - " << c.b.x << ", " << c.b.y;
        }
    }
}

namespace {

bool near_any(std::span<const NormalisedSegment> segments, Vec2 p)
{
    for (const NormalisedSegment& s : segments) {
        const Vec2 d = s[1] - s[0];
        const Vec2 w = p - s[0];
        const double dd = d.x * d.x + d.y * d.y;
        const double t = dd > 0.0 ? std::clamp((w.x * d.x + w.y * d.y) / dd, 0.0, 1.0) : 0.0;
        const Vec2 off = p - (s[0] + d * t);
        if (off.x * off.x + off.y * off.y < 1e-8) return true;
    }
    return false;
}

// Every point on a lattice around the segments and at their ends finds a
// segment within 1e-4 exactly when one is there, `steps` points along each;
// returns how many did.
std::size_t check_near_points(const std::vector<NormalisedSegment>& segments, int steps)
{
    const BoundarySegmentGrid grid({0, 0}, {1, 1}, segments);
    std::size_t near_points = 0;
    for (int k = 0; k <= steps; ++k) {
        for (const NormalisedSegment& s : segments) {
            const double t = k / static_cast<double>(steps);
            const Vec2 on = s[0] + (s[1] - s[0]) * t;
            for (const double offset : {0.0, 0.5e-4, 0.99e-4, 1.01e-4, 0.004, 0.0101}) {
                for (const Vec2 p : {on + Vec2{offset, 0.0}, on - Vec2{0.0, offset}}) {
                    const bool expected = near_any(segments, p);
                    near_points += expected ? 1 : 0;
                    EXPECT_EQ(point_is_near_boundary(grid, p.x, p.y), expected) << p.x << " " << p.y;
                    if (point_is_near_boundary(grid, p.x, p.y) != expected) return near_points;
                }
            }
        }
    }
    return near_points;
}

}  // namespace

// The rows answer as the grid does for every point of their lines: points
// on random loops' segments and corners, and off them by a little less or
// more than the reach, on both axes, in boxes away from the origin with
// uneven scales, over lines in ascending order or not.
TEST(BoundarySegmentRows, AnswerAsTheGridDoes)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double offsets[] = {0.0, 0.5e-4, 0.99e-4, 1.01e-4, 1.9e-4, 2.1e-4, 3e-3};
    std::size_t near = 0, far = 0;
    for (int round = 0; round < 60; ++round) {
        const UvBox box{-3.0 + unit(rng), 10.0 * unit(rng), 2.0 + 5.0 * unit(rng), 12.0 + unit(rng)};
        const UvNormalisation n{0.2 + unit(rng), 0.05 + 0.3 * unit(rng)};
        std::vector<std::vector<Vec2>> loops(1 + round % 3);
        for (std::vector<Vec2>& loop : loops) {
            const int corners = 3 + static_cast<int>(rng() % 6);
            for (int k = 0; k < corners; ++k) {
                // Every other corner shares a coordinate with the one before:
                // segments along the axes, as on real faces.
                Vec2 p{box.u_min + (box.u_max - box.u_min) * unit(rng), box.v_min + (box.v_max - box.v_min) * unit(rng)};
                if (k % 2 == 1) (rng() % 2 ? p.x : p.y) = rng() % 2 ? loop.back().x : loop.back().y;
                loop.push_back(p);
            }
        }
        // Lines and points through the corners, the segments' middles and off them.
        std::vector<double> row_v, u_values;
        for (const std::vector<Vec2>& loop : loops) {
            for (std::size_t k = 0; k < loop.size(); ++k) {
                const Vec2 mid = (loop[k] + loop[(k + 1) % loop.size()]) * 0.5;
                for (const double offset : offsets) {
                    for (const double sign : {-1.0, 1.0}) {
                        row_v.push_back(loop[k].y + sign * offset / n.scale_v);
                        row_v.push_back(mid.y + sign * offset / n.scale_v);
                        u_values.push_back(loop[k].x + sign * offset / n.scale_u);
                        u_values.push_back(mid.x + sign * offset / n.scale_u);
                    }
                }
            }
        }
        // Half the rounds take even rows across the box in ascending order,
        // as a grid's rows come: a segment's first and last rows then cross
        // it, where the lines above stand off its ends.
        if (round % 2 == 0) {
            row_v.clear();
            for (int k = 0; k <= 200; ++k) row_v.push_back(box.v_min + (box.v_max - box.v_min) * (k / 200.0));
        }
        const std::optional<BoundarySegmentRows> rows = BoundarySegmentRows::fit(loops, box, n, row_v, u_values.size());
        ASSERT_TRUE(rows.has_value()) << round;
        const BoundarySegmentGrid grid = build_boundary_segment_grid(loops, box, n);
        for (std::size_t r = 0; r < row_v.size(); ++r) {
            for (const double u : u_values) {
                const bool expected = point_is_near_boundary(grid, u, row_v[r]);
                ASSERT_EQ(rows->near(r, u, row_v[r]), expected) << round << ": " << u << ", " << row_v[r];
                ++(expected ? near : far);
            }
        }
    }
    EXPECT_GT(near, 1000u);
    EXPECT_GT(far, 1000u);
}

TEST(BoundarySegmentGrid, SlantedSegmentsAreFiledAlongTheirPath)
{
    const std::vector<NormalisedSegment> segments{
        {Vec2{0.0, 0.0}, Vec2{1.0, 0.7}}, {Vec2{0.95, 0.02}, Vec2{0.013, 0.98}}, {Vec2{0.5, 0.5}, Vec2{0.52, 0.9}}};
    const BoundarySegmentGrid grid({0, 0}, {1, 1}, segments);
    // Not under every cell of their boxes.
    EXPECT_LT(grid.filing_count(), grid.cell_count() * segments.size() / 2);
    EXPECT_GT(check_near_points(segments, 4000), 10000u);
}

TEST(BoundarySegmentGrid, BoxCollapsedToALineSpreadsTheSegments)
{
    // A wall of no height: hundreds of short segments along one line, and
    // their returns at a height far below the reach.
    std::vector<NormalisedSegment> segments;
    for (int k = 0; k < 300; ++k) {
        const double x0 = k / 300.0, x1 = (k + 1) / 300.0;
        segments.push_back({Vec2{x0, 0.0}, Vec2{x1, 0.0}});
        segments.push_back({Vec2{x1, 1e-9}, Vec2{x0, 1e-9}});
        segments.push_back({Vec2{x0, 0.0}, Vec2{x0, 1e-9}});
    }
    const BoundarySegmentGrid grid({0, 0}, {1, 1}, segments);
    EXPECT_LE(grid.candidate_count({0.5, 0.0}), 30u);
    EXPECT_LE(grid.filing_count(), segments.size() * 10);
    EXPECT_GT(check_near_points(segments, 8), 5000u);
    // The same stretched and far from the origin.
    std::vector<NormalisedSegment> far;
    for (const NormalisedSegment& s : segments) {
        far.push_back({Vec2{1e3 * s[0].x + 250.0, s[0].y - 40.0}, Vec2{1e3 * s[1].x + 250.0, s[1].y - 40.0}});
    }
    EXPECT_GT(check_near_points(far, 8), 5000u);
}

TEST(BoundarySegmentGrid, LongSegmentsCoarsenTheGridWithinTheFilingBound)
{
    // Over a thousand segments each across the whole box: at about four cells a
    // segment they would be filed hundreds of times each, so coarser grids are
    // tried until the filings fit.
    std::vector<NormalisedSegment> segments;
    for (int k = 0; k < 1200; ++k) {
        const double y = (k % 97) / 97.0 * 0.5;
        segments.push_back(k % 2 == 0 ? NormalisedSegment{Vec2{0.0, y}, Vec2{1.0, y + 0.5}}
                                       : NormalisedSegment{Vec2{1.0, 1.0 - y}, Vec2{0.0, 0.5 - y}});
    }
    const BoundarySegmentGrid grid({0, 0}, {1, 1}, segments);
    EXPECT_LT(grid.cell_count(), 2 * segments.size());  // below the first try of four a segment
    EXPECT_GT(grid.cell_count(), 1u);
    EXPECT_LE(grid.filing_count(), std::max<std::size_t>(64 * segments.size(), 65536));
    EXPECT_GE(grid.filing_count(), segments.size());
    EXPECT_GT(check_near_points(segments, 1), 2000u);
}

TEST(PointIsNearBoundary, FindsPointsOnSegmentsOnly)
{
    const BoundarySegmentGrid grid({0, 0}, {1, 1}, {{Vec2{0.1, 0.1}, Vec2{0.9, 0.1}}});
    EXPECT_TRUE(point_is_near_boundary(grid, 0.5, 0.1));
    EXPECT_TRUE(point_is_near_boundary(grid, 0.5, 0.1 + 0.9e-4));
    EXPECT_FALSE(point_is_near_boundary(grid, 0.5, 0.1 + 1.1e-4));
    EXPECT_FALSE(point_is_near_boundary(grid, 0.5, std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(point_is_near_boundary(grid, kInf, 0.1));
    EXPECT_FALSE(point_is_near_boundary(grid, 2.0, 0.1));
}

TEST(NormalisedPointIsSearched, AsTheSquaresIndexRangeSays)
{
    // The plain rule: finite, and floor(x / 0.01) short of both saturated ends.
    const auto in_range = [](double x) {
        const std::int64_t i = BoundarySegmentGrid::cell_index(x);
        return std::isfinite(x) && i != std::numeric_limits<std::int64_t>::min() &&
               i != std::numeric_limits<std::int64_t>::max();
    };
    // Coordinates on both sides of where the quotient reaches 2^63, and of
    // every other edge a rule could misplace.
    std::vector<double> xs{0.0, -0.0, 1e-310, -1e-310, 0.5, -7.25, 1e16, -1e300, std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::lowest(), kInf, -kInf,
                           std::numeric_limits<double>::quiet_NaN()};
    for (const double edge : {0x1p63 * 0.01, -0x1p63 * 0.01}) {
        double x = edge;
        for (int k = 0; k < 40; ++k) x = std::nextafter(x, 0.0);
        for (int k = 0; k < 80; ++k, x = std::nextafter(x, 2.0 * edge)) xs.push_back(x);
    }
    std::size_t searched = 0;
    for (const double x : xs) {
        for (const double y : {0.25, x}) {
            const bool expected = in_range(x) && in_range(y);
            EXPECT_EQ(normalised_point_is_searched({x, y}), expected) << x << ", " << y;
            EXPECT_EQ(normalised_point_is_searched({y, x}), expected) << y << ", " << x;
            searched += expected;
        }
    }
    EXPECT_GT(searched, 40u);
    EXPECT_LT(searched, 2 * xs.size() - 40);
}

TEST(ParameterLists, ClipRepeatAndRefine)
{
    EXPECT_EQ(clip_parameter_list(std::vector<double>{0, 0.5, 1}, 0, 1), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(clip_parameter_list(std::vector<double>{0.5e-9, 0.5, 1 - 0.5e-9}, 0, 1), (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(clip_parameter_list({}, 2, 3), (std::vector<double>{2, 3}));

    const std::vector<double> base{0, 1, 2};
    EXPECT_EQ(repeat_parameters_over_periods(base, true, 0, 2, 1.5, 3.5), (std::vector<double>{0, 1, 2, 3, 4}));
    EXPECT_EQ(repeat_parameters_over_periods(base, true, 0, 2, 0.5, 1.5), base);
    EXPECT_EQ(repeat_parameters_over_periods(base, false, 0, 2, 10, 20), base);
    EXPECT_EQ(repeat_parameters_over_periods(base, true, 0, 2, 2.5, 1.5), std::vector<double>{});  // no period overlaps

    // Unsorted lists, within one period, with both period ends, and reaching
    // past it: every copy in order, values closer than the tolerance merged.
    const auto plain = [](std::vector<double> list, double a, double b, double lo, double hi) {
        const double p = b - a;
        std::vector<double> all;
        for (double k = std::ceil((lo - b) / p); k <= std::floor((hi - a) / p); ++k)
            for (double t : list) all.push_back(t + k * p);
        std::sort(all.begin(), all.end());
        std::vector<double> merged;
        for (double t : all)
            if (merged.empty() || std::fabs(t - merged.back()) > p * 1e-9) merged.push_back(t);
        return merged;
    };
    const std::vector<std::vector<double>> lists{
        {1.5, 0.25, 1.0, 0.5},
        {-3.141592653589793, 0.1, 3.141592653589793, -1.0},
        {2.5, -0.75, 0.5, 5.5, 1.25},
    };
    for (const std::vector<double>& list : lists) {
        const double a = list == lists[1] ? -3.141592653589793 : 0.0;
        const double b = list == lists[1] ? 3.141592653589793 : 2.0;
        EXPECT_EQ(repeat_parameters_over_periods(list, true, a, b, 0.3, 4000.7), plain(list, a, b, 0.3, 4000.7));
    }

    std::vector<double> thousand;
    for (int i = 0; i < 1000; ++i) thousand.push_back(i);
    EXPECT_EQ(insert_marked_midpoints(thousand, std::vector<std::uint8_t>(999, 1)).size(), 1999u);
    std::vector<double> longer = thousand;
    longer.push_back(1000);
    longer.push_back(1001);
    const std::vector<double> capped = insert_marked_midpoints(longer, std::vector<std::uint8_t>(1001, 1));
    EXPECT_EQ(capped.size(), 1999u);
    EXPECT_EQ(capped[1], 0.5);       // early intervals are halved first
    EXPECT_EQ(capped[1998], 1001);   // the last value is always kept
    EXPECT_EQ(capped[1997], 1000);   // and the last intervals are left whole
    EXPECT_EQ(insert_marked_midpoints(std::vector<double>{0, 1, 2}, std::vector<std::uint8_t>{0, 1}),
              (std::vector<double>{0, 1, 1.5, 2}));
}

}  // namespace
}  // namespace morvalden
