#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "brep_tessellation/face/conform_loop.h"
#include "core/error.h"
#include "core/work_pool.h"

namespace morvalden {
namespace {

constexpr double kS = 0.01;

struct Loop {
    std::vector<Vec2> uv;
    std::vector<Vec3> points;
};

// A planar loop whose (u, v) are its x and y.
Loop planar(std::vector<Vec2> corners)
{
    Loop loop;
    for (const Vec2& c : corners) {
        loop.uv.push_back(c);
        loop.points.push_back({c.x, c.y, 0.0});
    }
    return loop;
}

// The corners of a square of side `side` from the origin, counter-clockwise:
// `bottom` corners `bottom_step` apart along the first side, then `per_side`
// corners `step` apart along each of the other three.
std::vector<Vec2> square_corners(int bottom, double bottom_step, double side, int per_side, double step)
{
    std::vector<Vec2> corners;
    for (int k = 0; k < bottom; ++k) corners.push_back({bottom_step * k, 0.0});
    for (int k = 0; k < per_side; ++k) corners.push_back({side, step * k});
    for (int k = 0; k < per_side; ++k) corners.push_back({side - step * k, side});
    for (int k = 0; k < per_side; ++k) corners.push_back({0.0, side - step * k});
    return corners;
}

// The grid of a run: the loop's own points, the neighbours' points and, to
// force the walk along segments instead of the scan over all cells, filler
// points in distant cells.
BoundaryPointGrid grid_of(const Loop& loop, const std::vector<Vec3>& neighbours, int filler_cells = 0)
{
    BoundaryPointGrid grid(4 * kS);
    for (const Vec3& p : loop.points) grid.add(p);
    for (const Vec3& p : neighbours) grid.add(p);
    for (int i = 0; i < filler_cells; ++i) grid.add({1000.0 + i, 1000.0, 0.0});
    return grid;
}

// Two searches' findings, field for field and bit for bit.
void expect_same_candidates(const LoopCandidates& found, const LoopCandidates& expected)
{
    EXPECT_EQ(found.first, expected.first);
    EXPECT_EQ(found.search_budget_spent, expected.search_budget_spent);
    ASSERT_EQ(found.candidates.size(), expected.candidates.size());
    for (std::size_t k = 0; k < found.candidates.size(); ++k) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(found.candidates[k].t), std::bit_cast<std::uint64_t>(expected.candidates[k].t));
        EXPECT_EQ(point_key(found.candidates[k].point), point_key(expected.candidates[k].point));
    }
    ASSERT_EQ(found.refused.size(), expected.refused.size());
    for (std::size_t k = 0; k < found.refused.size(); ++k) {
        EXPECT_EQ(found.refused[k].segment, expected.refused[k].segment);
        EXPECT_EQ(found.refused[k].point, expected.refused[k].point);
    }
}

InsertedPointSet keys_of(const std::vector<Vec3>& points)
{
    InsertedPointSet set;
    for (const Vec3& p : points) set.insert(point_key(p));
    return set;
}

TEST(ConformLoop, InsertsNeighbourPointsInOrderWithParametersOnTheSegment)
{
    for (int filler : {0, 2000}) {  // the scan over all cells, then the walk along the segment
        SCOPED_TRACE(filler);
        Loop loop = planar({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        // Shift (u, v) so that the inserted parameters cannot be mistaken for 3-D points.
        for (Vec2& uv : loop.uv) uv = uv * 2.0;
        const std::vector<Vec3> neighbours{{0.6, 0.0, 0.0}, {0.3, 0.0, 0.0}};
        const BoundaryPointGrid grid = grid_of(loop, neighbours, filler);
        const InsertedPointSet inserted = conform_loop_to_neighbours(loop.uv, loop.points, grid, SegmentSet{}, {}, kS);

        EXPECT_EQ(inserted, keys_of(neighbours));
        const std::vector<Vec3> want_points{{0, 0, 0}, {0.3, 0, 0}, {0.6, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
        EXPECT_EQ(loop.points, want_points);
        const std::vector<Vec2> want_uv{{0, 0}, {0.6, 0}, {1.2, 0}, {2, 0}, {2, 2}, {0, 2}};
        ASSERT_EQ(loop.uv.size(), want_uv.size());
        for (std::size_t i = 0; i < want_uv.size(); ++i) {
            EXPECT_NEAR(loop.uv[i].x, want_uv[i].x, 1e-15) << i;
            EXPECT_NEAR(loop.uv[i].y, want_uv[i].y, 1e-15) << i;
        }
    }
}

TEST(ConformLoop, InsertsOnlyCandidatesWithinTheToleranceAndAwayFromTheEnds)
{
    struct Case {
        const char* name;
        Vec3 candidate;
        bool tight_segment;
        bool inserted;
    };
    const std::vector<Case> cases{
        {"half s from the segment", {0.5, 0.5 * kS, 0}, false, true},
        {"1.5 s from the segment", {0.5, 1.5 * kS, 0}, false, false},
        {"half s from a segment of the set", {0.5, 0.5 * kS, 0}, true, false},
        {"within the tight limit", {0.5, 0.0005 * kS, 0}, true, true},
        {"within s of the start", {0.9 * kS, 0, 0}, false, false},
        {"within s of the end", {1.0 - 0.9 * kS, 0, 0}, false, false},
        {"before the start", {-0.1, 0, 0}, false, false},
        {"beyond the end", {1.1, 0, 0}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loop loop = planar({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        SegmentSet segments;
        if (c.tight_segment) segments.insert({1, 0, 0}, {0, 0, 0});  // stored either way round
        const BoundaryPointGrid grid = grid_of(loop, {c.candidate});
        const InsertedPointSet inserted = conform_loop_to_neighbours(loop.uv, loop.points, grid, segments, {}, kS);
        EXPECT_EQ(inserted.size(), c.inserted ? 1u : 0u);
        EXPECT_EQ(loop.points.size(), c.inserted ? 5u : 4u);
    }
}

TEST(ConformLoop, CandidatesCloserThanTheToleranceCollapseIntoTheFirst)
{
    Loop loop = planar({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    const BoundaryPointGrid grid = grid_of(loop, {{0.5 + 0.5 * kS, 0, 0}, {0.5, 0, 0}});
    const InsertedPointSet inserted = conform_loop_to_neighbours(loop.uv, loop.points, grid, SegmentSet{}, {}, kS);
    EXPECT_EQ(inserted, keys_of({{0.5, 0, 0}}));
    EXPECT_EQ(loop.points[1], (Vec3{0.5, 0, 0}));
}

TEST(ConformLoop, LeavesShortSegmentsAndDegenerateLoopsAlone)
{
    // Every segment of this square is shorter than s.
    Loop small = planar({{0, 0}, {0.5 * kS, 0}, {0.5 * kS, 0.5 * kS}, {0, 0.5 * kS}});
    const Loop small_before = small;
    BoundaryPointGrid grid = grid_of(small, {{0.25 * kS, 0, 0}});
    EXPECT_TRUE(conform_loop_to_neighbours(small.uv, small.points, grid, SegmentSet{}, {}, kS).empty());
    EXPECT_EQ(small.points, small_before.points);

    Loop two = planar({{0, 0}, {1, 0}});
    grid = grid_of(two, {{0.5, 0, 0}});
    EXPECT_TRUE(conform_loop_to_neighbours(two.uv, two.points, grid, SegmentSet{}, {}, kS).empty());
    EXPECT_EQ(two.points.size(), 2u);

    Loop mismatched = planar({{0, 0}, {1, 0}, {1, 1}});
    mismatched.uv.pop_back();
    grid = grid_of(mismatched, {{0.5, 0, 0}});
    EXPECT_TRUE(conform_loop_to_neighbours(mismatched.uv, mismatched.points, grid, SegmentSet{}, {}, kS).empty());
    EXPECT_EQ(mismatched.points.size(), 3u);
    EXPECT_EQ(mismatched.uv.size(), 2u);
}

// A loop given no candidate is left as it is, a loop through one point twice
// among them (a detour insertion would remove); runs that name candidates
// there are none of are refused, as any run past the list is.
TEST(ConformLoop, InsertingNoCandidateLeavesTheLoopAndRefusesRunsPastTheList)
{
    Loop loop = planar({{0, 0}, {1, 0}, {2, 0}, {1, 0}, {1, 1}});
    const Loop before = loop;
    struct Case {
        const char* name;
        std::vector<std::size_t> first;
        bool refused;
    };
    for (const Case& c : {Case{"no runs", {0, 0, 0, 0, 0, 0}, false}, Case{"a run past the list", {0, 0, 1, 1, 1, 1}, true},
                          Case{"an end past the list", {0, 0, 0, 0, 0, 1}, true}}) {
        SCOPED_TRACE(c.name);
        LoopCandidates found;
        found.first = c.first;
        if (c.refused) {
            EXPECT_THROW(insert_loop_candidates(loop.uv, loop.points, found, RefusedInsertions{}, {}, kS), InternalError);
            continue;
        }
        EXPECT_TRUE(insert_loop_candidates(loop.uv, loop.points, found, RefusedInsertions{}, {}, kS).empty());
        EXPECT_EQ(loop.points, before.points);
        EXPECT_EQ(loop.uv, before.uv);
    }
}

TEST(ConformLoop, TakesItsOwnPointOnlyFromTheInnerSide)
{
    // A counter-clockwise square with a notch from the top whose tip comes
    // within s of the bottom edge: from inside the face it touches the edge,
    // from outside it crosses it and the loop does not fold back.
    for (const double tip_y : {0.5 * kS, -0.5 * kS}) {
        SCOPED_TRACE(tip_y);
        Loop loop = planar({{0, 0}, {4, 0}, {4, 4}, {2.2, 4}, {2, tip_y}, {1.8, 4}, {0, 4}});
        const Vec3 tip = loop.points[4];
        const BoundaryPointGrid grid = grid_of(loop, {});
        const InsertedPointSet inserted = conform_loop_to_neighbours(loop.uv, loop.points, grid, SegmentSet{}, {}, kS);
        EXPECT_EQ(inserted.contains(point_key(tip)), tip_y > 0);
    }

    // A wedge thinner than s: its tip lies on the inner side of the bottom
    // edge, but the loop runs from the tip straight back along that edge.
    // Taking the tip would pinch the wedge to a point and fold it over.
    Loop wedge = planar({{0, 0}, {4, 0}, {4, 4}, {2, 0.5 * kS}});
    const Loop wedge_before = wedge;
    const BoundaryPointGrid grid = grid_of(wedge, {});
    EXPECT_TRUE(conform_loop_to_neighbours(wedge.uv, wedge.points, grid, SegmentSet{}, {}, kS).empty());
    EXPECT_EQ(wedge.points, wedge_before.points);
}

// The loop runs up a slit to Z and back; the neighbours' points X and Y lie on
// the slit, so both traversals receive them: W X Y Z [Z'] Y X W'.
Loop slit_loop(bool seam_at_tip)
{
    Loop loop = planar({{0, 0}, {4, 0}, {4, 4}, {2, 4}, {2, 1}, {2, 4}, {0, 4}});
    if (seam_at_tip) {
        // The way back lies one period further in u, through a second copy of
        // the tip: the slit is a seam crossing, not a detour.
        loop.uv.insert(loop.uv.begin() + 5, Vec2{12, 1});
        loop.points.insert(loop.points.begin() + 5, loop.points[4]);
        loop.uv[6] = {12, 4};
    }
    return loop;
}

TEST(ConformLoop, RemovesTheDetourAlongASlitButNotAcrossASeam)
{
    const std::vector<Vec3> slit_points{{2, 3, 0}, {2, 2, 0}};

    Loop plain = slit_loop(false);
    BoundaryPointGrid grid = grid_of(plain, slit_points);
    conform_loop_to_neighbours(plain.uv, plain.points, grid, SegmentSet{}, {}, kS);
    // X to X is the longest palindrome: Y, Z, Y and the second X go in one pass.
    const std::vector<Vec3> want{{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {2, 4, 0}, {2, 3, 0}, {2, 4, 0}, {0, 4, 0}};
    EXPECT_EQ(plain.points, want);

    Loop seam = slit_loop(true);
    grid = grid_of(seam, slit_points);
    const UvPeriodicity periodic_u{true, 10.0, false, 0.0};
    conform_loop_to_neighbours(seam.uv, seam.points, grid, SegmentSet{}, periodic_u, kS);
    EXPECT_EQ(seam.points.size(), 12u);  // 8 of its own and X, Y on each traversal

    // The same loop on a surface that is not periodic loses the detour.
    Loop flat = slit_loop(true);
    grid = grid_of(flat, slit_points);
    conform_loop_to_neighbours(flat.uv, flat.points, grid, SegmentSet{}, {}, kS);
    EXPECT_EQ(flat.points.size(), 7u);
}

TEST(ConformLoop, OrdersCandidatesAlongThenAcrossThenByCoordinates)
{
    const Vec3 a{0, 0, 0};
    const Vec3 d{1, 0, 0};
    const double q = 1e-3;
    const SegmentCandidate near_start{0.2, {0.2, 0.0, 0}};
    const SegmentCandidate off_line{0.2, {0.2, 0.005, 0}};
    const SegmentCandidate same_quantum{0.2, {0.2, -0.0, 0}};
    const SegmentCandidate later{0.3, {0.3, 0, 0}};
    EXPECT_TRUE(compare_points_along_segment(a, d, 1.0, q, near_start, later));
    EXPECT_FALSE(compare_points_along_segment(a, d, 1.0, q, later, near_start));
    EXPECT_TRUE(compare_points_along_segment(a, d, 1.0, q, near_start, off_line));
    // Equal quanta: -0 sorts before +0.
    EXPECT_TRUE(compare_points_along_segment(a, d, 1.0, q, same_quantum, near_start));
    EXPECT_FALSE(compare_points_along_segment(a, d, 1.0, q, near_start, near_start));
}

// Whatever the search along a segment gathers, the candidates must be exactly
// the points a test of every point against the segment finds. Points are
// scattered at every distance up to twice the tolerance around long segments
// in every direction, on both paths (the tree of wide cells for a grid of
// fewer cells than the segment crosses, the walk along the segment), at the
// plain and at the tight tolerance of a segment of the segment set.
TEST(ConformLoop, CandidatesAreEveryPointWithinTheToleranceOfTheSegment)
{
    std::uint64_t state = 12345;
    const auto unit = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    for (int trial = 0; trial < 16; ++trial) {
        SCOPED_TRACE(trial);
        Loop loop;
        for (int k = 0; k < 3; ++k) {
            loop.points.push_back({unit() * 2 - 1, unit() * 2 - 1, unit() * 2 - 1});
            loop.uv.push_back({static_cast<double>(k), static_cast<double>(k * k)});
        }
        const bool tight = trial % 4 >= 2;
        const double tolerance = tight ? 0.001 * kS : kS;
        SegmentSet segments;
        if (tight) {
            for (std::size_t i = 0; i < 3; ++i) segments.insert(loop.points[i], loop.points[(i + 1) % 3]);
        }
        std::vector<Vec3> neighbours;
        for (std::size_t i = 0; i < 3; ++i) {
            const Vec3 a = loop.points[i], b = loop.points[(i + 1) % 3];
            for (int k = 0; k < 300; ++k) {
                const Vec3 off{unit() * 2 - 1, unit() * 2 - 1, unit() * 2 - 1};
                const double reach = 2 * tolerance * unit();
                neighbours.push_back(a + (b - a) * unit() + off * (reach / std::max(length(off), 1e-9)));
            }
        }
        const BoundaryPointGrid grid = grid_of(loop, neighbours, trial % 2 == 0 ? 0 : 20000);
        const LoopCandidates found = find_loop_candidates(loop.uv, loop.points, grid, segments, kS);
        ASSERT_EQ(found.first.size(), 4u);
        for (std::size_t i = 0; i < 3; ++i) {
            const Vec3 a = loop.points[i], b = loop.points[(i + 1) % 3];
            const Vec3 d = b - a;
            InsertedPointSet want;
            for (const Vec3& p : neighbours) {
                const double t = dot(p - a, d) / dot(d, d);
                if (t > 0 && t < 1 && length(p - (a + d * t)) <= tolerance && length(p - a) > kS && length(p - b) > kS)
                    want.insert(point_key(p));
            }
            InsertedPointSet got;
            for (std::size_t c = found.first[i]; c < found.first[i + 1]; ++c) got.insert(point_key(found.candidates[c].point));
            EXPECT_EQ(got, want) << "segment " << i;
            EXPECT_FALSE(want.empty());
        }
    }
}

// A circle of many points at a fine tolerance: each segment crosses far more
// cells than the grid holds. Scanning every cell for each segment would spend
// the loop's budget many times over; the tree of wide cells finds the points
// near each segment (a neighbour's point halfway along every seventh).
TEST(ConformLoop, SegmentsLongerThanTheGridFindTheirPointsWithinTheBudget)
{
    constexpr int n = 4000;
    constexpr double s = 1e-6;
    Loop loop;
    for (int i = 0; i < n; ++i) {
        const double angle = 2 * M_PI * i / n;
        loop.uv.push_back({std::cos(angle), std::sin(angle)});
        loop.points.push_back({1000 * std::cos(angle), 1000 * std::sin(angle), 0.0});
    }
    BoundaryPointGrid grid(4 * s);
    for (const Vec3& p : loop.points) grid.add(p);
    InsertedPointSet halfway;
    for (int i = 0; i < n; i += 7) {
        const Vec3 p = loop.points[i] * 0.5 + loop.points[(i + 1) % n] * 0.5;
        grid.add(p);
        halfway.insert(point_key(p));
    }
    const LoopCandidates found = find_loop_candidates(loop.uv, loop.points, grid, SegmentSet{}, s);
    EXPECT_FALSE(found.search_budget_spent);
    InsertedPointSet got;
    for (const SegmentCandidate& c : found.candidates) got.insert(point_key(c.point));
    EXPECT_EQ(got, halfway);
}

// A loop that runs back and forth along a line, each pass a little shorter:
// every segment holds most of the loop's points, its own, so the candidates
// alone grow with the square of the points (about 7.8 million here). The
// search stops at the loop's budget; the segments before that keep theirs.
TEST(ConformLoop, SearchAlongALoopFoldedOntoALineStopsAtItsBudget)
{
    constexpr std::size_t n = 4000;
    Loop loop;
    for (std::size_t i = 0; i < n; ++i) {
        const double shrink = 0.1 * static_cast<double>(i) / n;
        const double x = i % 2 == 0 ? shrink : 1.0 - shrink;
        loop.points.push_back({x, 0.0, 0.0});
        loop.uv.push_back({x, 1e-3 * static_cast<double>(i)});
    }
    const BoundaryPointGrid grid = grid_of(loop, {});
    const LoopCandidates found = find_loop_candidates(loop.uv, loop.points, grid, SegmentSet{}, 1e-3);
    ASSERT_EQ(found.first.size(), n + 1);
    EXPECT_TRUE(found.search_budget_spent);
    // The last segment searched may overrun the budget by its own points.
    EXPECT_LE(found.candidates.size() + found.refused.size(), loop_search_budget(n) + n);
    const SegmentKey first_segment = segment_key(loop.points[0], loop.points[1]);
    const auto first_refused = std::count_if(found.refused.begin(), found.refused.end(),
                                             [&](const RefusedInsertion& r) { return r.segment == first_segment; });
    EXPECT_GT(found.first[1] - found.first[0] + static_cast<std::size_t>(first_refused), n / 2);
    EXPECT_EQ(found.first[n], found.first[n - 1]);
}

// The search through the grid's sorted points must find what the walk finds,
// field for field, and leave to the walk the loops whose work it cannot bound
// within the budget: neighbours scattered about every segment, a slit and a
// notch whose own points are taken or refused, segments far longer than the
// grid has cells, and a loop folded onto a line that spends its budget.
TEST(ConformLoop, SortedPointSearchFindsWhatTheWalkFinds)
{
    std::uint64_t state = 7;
    const auto unit = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    struct Case {
        const char* name;
        Loop loop;
        std::vector<Vec3> neighbours;
        double cell;
        double s;
        bool tight_segments;
    };
    std::vector<Case> cases;
    {
        Case scattered{"scattered neighbours", planar({{0, 0}, {1, 0}, {1.2, 0.7}, {0.3, 1}}), {}, 4 * kS, kS, false};
        for (std::size_t i = 0; i < 4; ++i) {
            const Vec3 a = scattered.loop.points[i], b = scattered.loop.points[(i + 1) % 4];
            for (int k = 0; k < 200; ++k) {
                const Vec3 off{unit() * 2 - 1, unit() * 2 - 1, unit() * 2 - 1};
                scattered.neighbours.push_back(a + (b - a) * unit() + off * (2 * kS * unit() / std::max(length(off), 1e-9)));
            }
        }
        Case tight = scattered;
        tight.name = "scattered neighbours, shared segments";
        tight.tight_segments = true;
        cases.push_back(std::move(scattered));
        cases.push_back(std::move(tight));
    }
    cases.push_back({"slit", slit_loop(false), {{2, 2, 0}, {2, 3, 0}}, 4 * kS, kS, false});
    cases.push_back({"notch", planar({{0, 0}, {4, 0}, {4, 4}, {2.2, 4}, {2, 0.5 * kS}, {1.8, 4}, {0, 4}}), {}, 4 * kS, kS, false});
    cases.push_back({"wedge", planar({{0, 0}, {4, 0}, {4, 4}, {2, 0.5 * kS}}), {}, 4 * kS, kS, false});
    {
        Case circle{"segments longer than the grid", {}, {}, 4e-6, 1e-6, false};
        constexpr int n = 600;
        for (int i = 0; i < n; ++i) {
            const double angle = 2 * M_PI * i / n;
            circle.loop.uv.push_back({std::cos(angle), std::sin(angle)});
            circle.loop.points.push_back({std::cos(angle), std::sin(angle), 0.0});
        }
        for (int i = 0; i < n; i += 7) circle.neighbours.push_back(circle.loop.points[i] * 0.5 + circle.loop.points[(i + 1) % n] * 0.5);
        cases.push_back(std::move(circle));
    }
    {
        Case folded{"folded onto a line", {}, {}, 4e-3, 1e-3, false};
        constexpr std::size_t n = 1500;
        for (std::size_t i = 0; i < n; ++i) {
            const double x = i % 2 == 0 ? 0.1 * static_cast<double>(i) / n : 1.0 - 0.1 * static_cast<double>(i) / n;
            folded.loop.points.push_back({x, 0.0, 0.0});
            folded.loop.uv.push_back({x, 1e-3 * static_cast<double>(i)});
        }
        cases.push_back(std::move(folded));
    }

    {
        // Enough points for the sorted search to keep them in columns, through
        // a slab thicker than the search reaches: the box around each segment
        // leaves out most of every column's run, and keeps the points near it.
        Case cloud{"a cloud kept in columns", planar({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), {}, 0.25, 0.05, false};
        for (int k = 0; k < 6000; ++k) cloud.neighbours.push_back({4.4 * unit() - 0.2, 4.4 * unit() - 0.2, unit() - 0.5});
        for (std::size_t i = 0; i < 4; ++i) {
            const Vec3 a = cloud.loop.points[i], b = cloud.loop.points[(i + 1) % 4];
            for (int k = 0; k < 100; ++k) {
                const Vec3 off{unit() * 2 - 1, unit() * 2 - 1, unit() * 2 - 1};
                cloud.neighbours.push_back(a + (b - a) * unit() + off * (0.1 * unit() / std::max(length(off), 1e-9)));
            }
        }
        cases.push_back(std::move(cloud));
    }
    {
        // Too few points for columns sorted up front, in slabs so thick that
        // the first segment's search sorts them.
        Case small{"a small cloud sorted into columns on demand", planar(square_corners(20, 0.2, 4.0, 20, 0.2)), {}, 0.25, 0.05,
                   false};
        for (int k = 0; k < 700; ++k) small.neighbours.push_back({4.4 * unit() - 0.2, 4.2 * unit() - 0.2, unit() - 0.5});
        for (std::size_t k = 0; k < 80; ++k) {
            const Vec3 a = small.loop.points[k], b = small.loop.points[(k + 1) % 80];
            small.neighbours.push_back(a + (b - a) * unit() + Vec3{0.0, 0.0, 0.02 * unit()});
        }
        cases.push_back(std::move(small));
    }

    {
        // A face across the sorting axis, as the planes of a machined part
        // lie: its slab holds every point of the plane, read through the
        // columns. Its own points are filed twice (once more for the face
        // across each edge), neighbours sit on its segments' lines (midpoints
        // too, some twice) or at random beside them, other points lie in its
        // plane, and a cloud spread along x makes x the sorting axis.
        Case plane{"a plane across the sorting axis", {}, {}, 4 * kS, kS, false};
        constexpr int side = 20;
        for (int k = 0; k < 4 * side; ++k) {
            const double f = static_cast<double>(k % side) / side;
            const Vec2 c = k < side ? Vec2{f, 0} : k < 2 * side ? Vec2{1, f} : k < 3 * side ? Vec2{1 - f, 1} : Vec2{0, 1 - f};
            plane.loop.uv.push_back(c);
            plane.loop.points.push_back({0.0, c.x, c.y});
        }
        const std::size_t n = plane.loop.points.size();
        for (std::size_t i = 0; i < n; ++i) {
            const Vec3 a = plane.loop.points[i], b = plane.loop.points[(i + 1) % n];
            plane.neighbours.push_back(a);
            plane.neighbours.push_back(a + (b - a) * 0.5);
            if (i % 3 == 0) plane.neighbours.push_back(a + (b - a) * 0.5);
            const Vec3 off{unit() - 0.5, unit() - 0.5, unit() - 0.5};
            const double reach = i % 2 ? 0.0 : 2 * kS * unit();
            plane.neighbours.push_back(a + (b - a) * unit() + off * (reach / std::max(length(off), 1e-9)));
        }
        for (int k = 0; k < 100; ++k) plane.neighbours.push_back({0.0, unit(), unit()});
        for (int k = 0; k < 300; ++k) plane.neighbours.push_back({6.0 * unit() - 3.0, unit(), unit()});
        cases.push_back(std::move(plane));
    }

    {
        // The same, folded onto a line a few cells long, with filler points
        // far off that keep its segments short of the most a walk crosses,
        // and just so many points that the loop's bound before its hits
        // stays within the budget: the walk spends its budget on the loop's
        // own points within every segment, and the sorted search must stop
        // where the hits pass it.
        Case folded{"folded onto a short line", {}, {}, 4e-3, 1e-3, false};
        constexpr std::size_t n = 900;
        for (std::size_t i = 0; i < n; ++i) {
            const double shrink = 0.004 * static_cast<double>(i) / n;
            const double x = i % 2 == 0 ? shrink : 0.04 - shrink;
            folded.loop.points.push_back({x, 0.0, 0.0});
            folded.loop.uv.push_back({x, 1e-3 * static_cast<double>(i)});
        }
        for (int k = 0; k < 60; ++k) folded.neighbours.push_back({1000.0 + k, 0.0, 0.0});
        cases.push_back(std::move(folded));
    }
    {
        // Neighbours filed many times over along one side, beyond the
        // tolerance of its segments but in the cells around them: the walk
        // gathers every filing and spends its budget without a hit, which
        // the sorted search must see before it starts from the loop's slab,
        // as no segment's box holds a neighbour.
        Case crowded{"a side crowded beyond the tolerance", planar(square_corners(500, 0.002, 1.0, 20, 0.05)), {}, 4e-3, 1e-3,
                     false};
        for (int k = 0; k < 500; ++k) crowded.neighbours.insert(crowded.neighbours.end(), 1500, Vec3{0.002 * k + 0.001, 0.0, 2e-3});
        cases.push_back(std::move(crowded));
    }

    for (const double far : {0.0, 1e6}) {
        // Neighbours just within and just beyond the tolerance of each
        // segment (and of the tighter one of shared segments), off its plane
        // and across it, at its middle and next to its ends: where the search
        // box across a segment is tightest. Near the origin and far from it,
        // where the coordinates round coarsely.
        Case edge{far == 0.0 ? "neighbours at the tolerance" : "neighbours at the tolerance, far out",
                  planar({{0, 0}, {3, 0.2}, {2.6, 2.9}, {-0.4, 2.2}}), {}, 4 * kS, kS, false};
        for (Vec3& p : edge.loop.points) p = p + Vec3{far, -far, 0.0};
        for (std::size_t i = 0; i < 4; ++i) {
            const Vec3 a = edge.loop.points[i], b = edge.loop.points[(i + 1) % 4];
            const Vec3 d = b - a;
            const Vec3 across = Vec3{-d.y, d.x, 0.0} / length(d);
            for (const double tolerance : {kS, 0.001 * kS}) {
                for (const double t : {1e-6, 0.5, 1 - 1e-6}) {
                    for (const double reach : {1 - 1e-9, 1 + 1e-9}) {
                        for (const Vec3 off : {Vec3{0, 0, 1}, Vec3{0, 0, -1}, across, across * -1.0})
                            edge.neighbours.push_back(a + d * t + off * (tolerance * reach));
                    }
                }
            }
        }
        Case tight = edge;
        tight.name = far == 0.0 ? "neighbours at the tolerance, shared segments"
                                : "neighbours at the tolerance, far out, shared segments";
        tight.tight_segments = true;
        cases.push_back(std::move(edge));
        cases.push_back(std::move(tight));
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundaryPointGrid grid(c.cell);
        for (const Vec3& p : c.loop.points) grid.add(p);
        for (const Vec3& p : c.neighbours) grid.add(p);
        SegmentSet segments;
        if (c.tight_segments) {
            for (std::size_t i = 0; i < c.loop.points.size(); i += 2)
                segments.insert(c.loop.points[i], c.loop.points[(i + 1) % c.loop.points.size()]);
        }
        const LoopCandidates walked = find_loop_candidates(c.loop.uv, c.loop.points, grid, segments, c.s);
        const SharedCellTree tree(grid);
        const SharedAxisSortedPoints sorted(grid);
        const LoopCandidates found = find_loop_candidates(c.loop.uv, c.loop.points, grid, segments, c.s, &tree, nullptr, &sorted);
        expect_same_candidates(found, walked);
        const std::string_view name = c.name;
        // Each fixture shows what it is for.
        if (name.starts_with("scattered") || name.starts_with("neighbours") || name == "slit" || name == "notch") {
            EXPECT_FALSE(found.candidates.empty());
        }
        if (name == "wedge") {
            EXPECT_FALSE(found.refused.empty());
        }
        if (name == "folded onto a line" || name == "folded onto a short line" ||
            name == "a side crowded beyond the tolerance") {
            EXPECT_TRUE(loop_search_sorts_points(grid));
            EXPECT_TRUE(found.search_budget_spent);
        }
        if (name == "a small cloud sorted into columns on demand") {
            EXPECT_TRUE(loop_search_sorts_points(grid));
            EXPECT_TRUE(sorted.get().has_columns());
            EXPECT_TRUE(sorted.get().columns_sorted());
            EXPECT_FALSE(found.candidates.empty());
        }
        if (name == "a plane across the sorting axis") {
            EXPECT_EQ(sorted.get().axis(), 0);
            EXPECT_TRUE(sorted.get().columns_sorted());
            EXPECT_FALSE(found.candidates.empty());
        }
        if (name == "a cloud kept in columns") {
            EXPECT_TRUE(loop_search_sorts_points(grid));
            EXPECT_TRUE(sorted.get().has_columns());
            EXPECT_FALSE(found.candidates.empty());
        }
    }
}

// The flags of segments_with_company spare the sorted search only segments
// that take nothing: every loop finds the same candidates and refusals, bit
// for bit, with the flags and without, and the flags are the same on any
// number of threads. Loops share their sides with a loop running the other
// way, as the faces around an edge do, and neighbours lie on segments, at
// their ends (bit for bit, and with a zero of the other sign), just within
// and beyond the tolerance and the search box, filed many times over, and
// beside long thin segments; then loops and neighbours at random.
TEST(ConformLoop, SegmentsWithoutCompanyFindWhatTheirSearchFinds)
{
    std::uint64_t state = 11;
    const auto unit = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    // A closed polygon through the corners, each side cut into `pieces`.
    const auto polygon = [](const std::vector<Vec2>& corners, int pieces) {
        std::vector<Vec2> cut;
        for (std::size_t k = 0; k < corners.size(); ++k) {
            const Vec2 a = corners[k], b = corners[(k + 1) % corners.size()];
            for (int r = 0; r < pieces; ++r) cut.push_back(a + (b - a) * (static_cast<double>(r) / pieces));
        }
        return planar(cut);
    };
    const auto reversed = [](Loop loop) {
        std::reverse(loop.uv.begin(), loop.uv.end());
        std::reverse(loop.points.begin(), loop.points.end());
        return loop;
    };
    struct Case {
        const char* name;
        std::vector<Loop> loops;
        std::vector<Vec3> neighbours;
        bool tight_segments;
        // Whether enough segments have a twin for the flags to be found.
        bool flagged = true;
    };
    std::vector<Case> cases;
    {
        // Three squares in a row, the middle one running the other way, and
        // a long thin loop beside them whose sides pass just within and
        // just beyond the tolerance of some neighbours.
        Case row{"shared sides", {}, {}, false};
        row.loops.push_back(polygon({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 5));
        row.loops.push_back(reversed(polygon({{1, 0}, {2, 0}, {2, 1}, {1, 1}}, 5)));
        row.loops.push_back(polygon({{2, 0}, {3, 0}, {3, 1}, {2, 1}}, 5));
        row.loops.push_back(planar({{0, 2}, {3, 2}, {3, 2 + 3 * kS}, {0, 2 + 3 * kS}}));
        for (const Loop& loop : row.loops) {
            const std::size_t n = loop.points.size();
            for (std::size_t i = 0; i < n; i += 3) {
                const Vec3 a = loop.points[i], b = loop.points[(i + 1) % n];
                const Vec3 d = b - a;
                const Vec3 across = Vec3{-d.y, d.x, 0.0} / length(d);
                row.neighbours.push_back(a + d * 0.5);                         // on the segment
                row.neighbours.push_back(a);                                   // an end again
                row.neighbours.push_back({a.x, a.y, -0.0});                    // the end with the other zero
                row.neighbours.insert(row.neighbours.end(), 3, a + d * 0.25);  // filed many times
                for (const double reach : {1 - 1e-9, 1 + 1e-9, 1.1, 1.2})
                    row.neighbours.push_back(a + d * 0.75 + across * (kS * reach));
            }
        }
        // Beside the long sides of the thin loop, off its plane.
        for (int k = 1; k < 30; ++k) {
            row.neighbours.push_back({0.1 * k, 2.0, kS * (1 + 1e-9)});
            row.neighbours.push_back({0.1 * k, 2.0 + 3 * kS, -kS * (1 - 1e-9)});
        }
        // The outer squares again the other way, as the faces behind them, beside
        // the same neighbours.
        row.loops.push_back(reversed(row.loops[0]));
        row.loops.push_back(reversed(row.loops[2]));
        cases.push_back(std::move(row));
    }
    for (const bool tight : {false, true}) {
        // Star-shaped loops at random, half of them twice, the other way,
        // in a cloud of neighbours near their segments and far from them.
        Case random{tight ? "random loops, shared segments" : "random loops", {}, {}, tight};
        // Enough segments for the flags to be found in several runs on the
        // pool's threads.
        for (int l = 0; l < 12; ++l) {
            const Vec2 centre{4 * unit(), 4 * unit()};
            std::vector<Vec2> corners;
            const int n = 3 + static_cast<int>(60 * unit());
            for (int k = 0; k < n; ++k) {
                const double angle = 2 * M_PI * k / n;
                const double radius = 0.2 + unit();
                corners.push_back(centre + Vec2{std::cos(angle), std::sin(angle)} * radius);
            }
            random.loops.push_back(planar(corners));
            if (l % 2 == 0) random.loops.push_back(reversed(planar(corners)));
        }
        for (const Loop& loop : random.loops) {
            const std::size_t n = loop.points.size();
            for (std::size_t i = 0; i < n; i += 2) {
                const Vec3 a = loop.points[i], b = loop.points[(i + 1) % n];
                const Vec3 off{unit() * 2 - 1, unit() * 2 - 1, unit() * 2 - 1};
                random.neighbours.push_back(a + (b - a) * unit() + off * (2 * kS * unit() / std::max(length(off), 1e-9)));
            }
        }
        for (int k = 0; k < 300; ++k) random.neighbours.push_back({6 * unit() - 1, 6 * unit() - 1, 0.1 * unit()});
        cases.push_back(std::move(random));
    }

    {
        // Too few twins, and a lone loop: no flags, the plain search.
        Case few{"few twins", {}, cases[0].neighbours, false, false};
        few.loops = {cases[0].loops[0], cases[0].loops[1], cases[0].loops[2], cases[0].loops[3]};
        cases.push_back(std::move(few));
        Case lone{"a lone loop", {cases[0].loops[0]}, cases[0].neighbours, false, false};
        cases.push_back(std::move(lone));
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoundaryPointGrid grid(4 * kS);
        std::vector<const std::vector<Vec3>*> loops;
        for (const Loop& loop : c.loops) {
            loops.push_back(&loop.points);
            for (const Vec3& p : loop.points) grid.add(p);
        }
        for (const Vec3& p : c.neighbours) grid.add(p);
        SegmentSet segments;
        if (c.tight_segments) {
            for (const Loop& loop : c.loops)
                for (std::size_t i = 0; i < loop.points.size(); i += 2)
                    segments.insert(loop.points[i], loop.points[(i + 1) % loop.points.size()]);
        }
        const SharedCellTree tree(grid);
        const SharedAxisSortedPoints sorted(grid);
        ASSERT_TRUE(loop_search_sorts_points(grid));
        const std::vector<std::vector<std::uint8_t>> company = segments_with_company(loops, grid, kS, sorted);
        WorkPool pool(3);
        EXPECT_EQ(segments_with_company(loops, grid, kS, sorted, &pool), company);
        ASSERT_EQ(company.size(), c.loops.size());
        if (!c.flagged) {
            for (const std::vector<std::uint8_t>& flags : company) EXPECT_TRUE(flags.empty());
            continue;
        }
        std::size_t alone = 0;
        std::size_t segment_count = 0;
        std::size_t found_any = 0;
        for (std::size_t l = 0; l < c.loops.size(); ++l) {
            const Loop& loop = c.loops[l];
            ASSERT_EQ(company[l].size(), loop.points.size());
            alone += static_cast<std::size_t>(std::count(company[l].begin(), company[l].end(), 0));
            segment_count += loop.points.size();
            const LoopCandidates plain = find_loop_candidates(loop.uv, loop.points, grid, segments, kS, &tree, nullptr, &sorted);
            const LoopCandidates fast =
                find_loop_candidates(loop.uv, loop.points, grid, segments, kS, &tree, nullptr, &sorted, company[l]);
            expect_same_candidates(fast, plain);
            found_any += plain.candidates.size();
        }
        // Both kinds of segment are there, and candidates to find.
        EXPECT_GT(alone, 0u);
        EXPECT_LT(alone, segment_count);
        EXPECT_GT(found_any, 0u);
    }
}

}  // namespace
}  // namespace morvalden
