#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

#include "brep_tessellation/face/boundary_snapping.h"
#include "brep_tessellation/face/conform_loop.h"
#include "brep_tessellation/face/refused_insertions.h"
#include "uv_meshing/boundary/surface_periodicity.h"
#include "core/grid_cells.h"
#include "core/work_pool.h"
#include "support/fake_uv_surface.h"

namespace morvalden {
namespace {

constexpr double kE = 1e-9;  // snap distance of the direct snapping tests

FaceBoundary loop_of(const std::vector<Vec3>& points)
{
    FaceBoundary b;
    for (const Vec3& p : points) {
        b.outer_uv.push_back({p.x, p.y});
        b.outer_points.push_back(p);
    }
    return b;
}

TEST(BoundarySnapping, SnapDistanceIsRelativeWithAFloor)
{
    EXPECT_EQ(boundary_snap_distance(0.011), 0.011 * 1e-6);
    EXPECT_EQ(boundary_snap_distance(0.0), 1e-300);
    EXPECT_EQ(boundary_snap_distance(std::nan("")), 1e-300);
}

TEST(BoundarySnapping, LaterPointsTakeTheFirstRepresentativeWithinTheDistance)
{
    struct Case {
        const char* name;
        std::vector<Vec3> first_face;
        std::vector<Vec3> second_face;
        std::vector<Vec3> want_second;
    };
    const Vec3 a{1.0, 2.0, 3.0};
    const Vec3 near_a{1.0 + 0.5 * kE, 2.0, 3.0};
    const Vec3 far{1.0 + 1.5 * kE, 2.0, 3.0};
    const Vec3 b{1.0 + 1.2 * kE, 2.0, 3.0};  // within kE of far and of near_a, not of a
    const std::vector<Case> cases{
        {"the first face wins", {a, {5, 5, 5}}, {near_a, {6, 6, 6}}, {a, {6, 6, 6}}},
        {"further than e stays apart", {a}, {far}, {far}},
        // b is near the representative 'far' (filed by the first face after a)
        // and not near a; near_a snapped to a and so is no representative.
        {"only representatives attract", {a, far}, {near_a, b}, {a, far}},
        {"first of two representatives in search order", {{1.0 - 0.6 * kE, 2.0, 3.0}, {1.0 + 0.6 * kE, 2.0, 3.0}},
         {a}, {{1.0 - 0.6 * kE, 2.0, 3.0}}},
        {"near across the other axes", {a, {1.0, 7.0, 3.0}}, {{1.0, 2.0, 3.0 + 0.5 * kE}, {1.0, 7.0 + 0.9 * kE, 3.0}},
         {a, {1.0, 7.0, 3.0}}},
        {"a zero of the other sign", {{0.0, 1.0, 2.0}}, {{-0.0, 1.0, 2.0}}, {{0.0, 1.0, 2.0}}},
        {"copies stay", {a, {5, 5, 5}}, {{5, 5, 5}, a}, {{5, 5, 5}, a}},
    };
    const auto keys = [](const std::vector<Vec3>& points) {
        std::vector<PointKey> out;
        for (const Vec3& p : points) out.push_back(point_key(p));
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::optional<FaceBoundary>> faces{loop_of(c.first_face), std::nullopt, loop_of(c.second_face)};
        SegmentSet segments;
        snap_boundary_points(faces, segments, kE);
        EXPECT_EQ(faces[0]->outer_points, c.first_face);
        EXPECT_FALSE(faces[1].has_value());
        EXPECT_EQ(keys(faces[2]->outer_points), keys(c.want_second));
        // (u, v) are never touched.
        EXPECT_EQ(faces[2]->outer_uv, loop_of(c.second_face).outer_uv);
    }
}

// Points on a few planes of one x, as models drawn along the axes give them:
// long runs of one x, copies, and now and then a point within the distance of
// an earlier one across y or z only. Each point has at most one earlier
// point within the distance, so the rule is plain: it takes that point's
// coordinates when that point kept its own, else it keeps its own.
TEST(BoundarySnapping, PointsOnPlanesOfOneCoordinateSnapAsTheRuleSays)
{
    std::uint64_t state = 47;
    const auto below = [&](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    for (int round = 0; round < 200; ++round) {
        std::vector<Vec3> placed;
        std::vector<Vec3> want;
        std::vector<Vec3> lattice;  // copies and near points are of these alone
        // Half the rounds have a single near point: nothing else shows that
        // it was looked for.
        int near_left = round % 2 == 0 ? 1 : 300;
        for (int k = 0; k < 300; ++k) {
            Vec3 p{static_cast<double>(below(2)), 1e-3 * static_cast<double>(below(40)), 1e-3 * static_cast<double>(below(40))};
            std::uint64_t kind = below(8);
            if (kind == 1 && near_left-- <= 0) kind = 2;
            if (kind == 0 && !lattice.empty()) p = lattice[below(lattice.size())];
            if (kind == 1 && !lattice.empty()) {
                p = lattice[below(lattice.size())];
                (below(2) ? p.y : p.z) += (below(2) ? 0.9 : -0.9) * kE;
            }
            if (kind > 1) lattice.push_back(p);
            Vec3 snapped = p;
            for (std::size_t m = 0; m < placed.size(); ++m) {
                if (point_key(placed[m]) != point_key(p) && distance(placed[m], p) <= kE) {
                    snapped = point_key(want[m]) == point_key(placed[m]) ? placed[m] : p;
                    break;
                }
            }
            placed.push_back(p);
            want.push_back(snapped);
        }
        std::vector<std::optional<FaceBoundary>> faces{loop_of(placed)};
        SegmentSet segments;
        snap_boundary_points(faces, segments, kE);
        for (std::size_t k = 0; k < placed.size(); ++k)
            ASSERT_EQ(point_key(faces[0]->outer_points[k]), point_key(want[k])) << "round " << round << " point " << k;
    }
}

// Chains of near points, each within the distance of one or more earlier
// ones, snap alike whether the grid sees the points near another alone or
// every point: a face of many points on one line, far off, puts the search
// for near points past its comparisons, and then every point goes through
// the grid. With x spread by a few units on each plane across x, the search
// along x runs out of comparisons and the search in columns finds them.
TEST(BoundarySnapping, ChainsOfNearPointsSnapAsWhenEveryPointIsFiled)
{
    std::uint64_t state = 4747;
    const auto below = [&](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    std::vector<Vec3> line;
    for (int k = 0; k < 200; ++k) line.push_back({1000.0, 1000.0, static_cast<double>(k)});
    for (const bool spread_x : {false, true}) {
    SCOPED_TRACE(spread_x);
    int moved = 0;
    for (int round = 0; round < 200; ++round) {
        std::vector<Vec3> placed;
        for (int k = 0; k < (spread_x ? 400 : 120); ++k) {
            Vec3 p{1e-3 * static_cast<double>(below(6)), 1e-3 * static_cast<double>(below(6)), 1e-3 * static_cast<double>(below(6))};
            if (spread_x) p.x = std::nextafter(p.x + 1.0, 2.0 * static_cast<double>(below(8)));
            if (below(2) && !placed.empty()) {
                p = placed[below(placed.size())];
                const double step[3] = {0.6 * kE, -0.6 * kE, 0.0};
                p = p + Vec3{step[below(3)], step[below(3)], step[below(3)]};
            }
            placed.push_back(p);
        }
        std::vector<std::optional<FaceBoundary>> alone{loop_of(placed)};
        std::vector<std::optional<FaceBoundary>> with_line{loop_of(placed), loop_of(line)};
        SegmentSet a, b;
        snap_boundary_points(alone, a, kE);
        snap_boundary_points(with_line, b, kE);
        for (std::size_t k = 0; k < placed.size(); ++k) {
            ASSERT_EQ(point_key(alone[0]->outer_points[k]), point_key(with_line[0]->outer_points[k]))
                << "round " << round << " point " << k;
            if (point_key(alone[0]->outer_points[k]) != point_key(placed[k])) ++moved;
        }
    }
    EXPECT_GT(moved, 1000);
    }
}

// The snapping rule by brute force: a point equal to a representative in its
// own cell takes it; else it takes the representative within the distance
// whose cell comes first among the 27 around its own (x slowest, z fastest),
// the first filed within one cell; else it becomes a representative.
std::vector<Vec3> snapped_by_rule(const std::vector<Vec3>& points, double e)
{
    const auto cell = [e](Vec3 p) {
        return CellKey{floored_grid_coordinate(p.x, e), floored_grid_coordinate(p.y, e), floored_grid_coordinate(p.z, e)};
    };
    std::vector<Vec3> representatives;
    std::vector<Vec3> out;
    for (const Vec3& p : points) {
        const CellKey c = cell(p);
        std::optional<Vec3> best;
        std::int64_t best_rank = 27;
        for (const Vec3& r : representatives) {
            const CellKey rc = cell(r);
            const std::int64_t dx = rc.x - c.x, dy = rc.y - c.y, dz = rc.z - c.z;
            if (std::max({std::abs(dx), std::abs(dy), std::abs(dz)}) > 1) continue;
            if (rc == c && point_key(r) == point_key(p)) {
                best = r;
                break;
            }
            const std::int64_t rank = (dx + 1) * 9 + (dy + 1) * 3 + (dz + 1);
            if (distance(p, r) <= e && rank < best_rank) {
                best = r;
                best_rank = rank;
            }
        }
        if (!best) representatives.push_back(p);
        out.push_back(best.value_or(p));
    }
    return out;
}

// Points on the grid's cell borders and at the distance from each other on
// one axis or several, across zero: which representative a point takes
// depends on the order of the cells around it and on the members within one,
// and most points are no near point, which the search turns away first.
TEST(BoundarySnapping, NearPointsOnCellBordersTakeTheRepresentativeTheRuleGives)
{
    const double e = 0x1p-20;  // the cells are e wide: borders at multiples of e
    std::uint64_t state = 5959;
    const auto below = [&](std::uint64_t n) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (state >> 33) % n;
    };
    // Coordinates in halves of e from -4e to 4e, now and then a unit in the
    // last place off; far points keep most points apart from any other.
    const auto coordinate = [&] {
        double c = (static_cast<double>(below(17)) - 8.0) * 0.5 * e;
        if (below(4) == 0) c = std::nextafter(c, below(2) ? 1.0 : -1.0);
        return c;
    };
    int moved = 0;
    int chose = 0;  // points within the distance of two representatives or more
    for (int round = 0; round < 300; ++round) {
        std::vector<Vec3> placed;
        for (int k = 0; k < 60; ++k) {
            Vec3 p{coordinate(), coordinate(), coordinate()};
            if (below(3) == 0) p = {1.0 + static_cast<double>(k), 2.0, 3.0};
            placed.push_back(p);
        }
        const std::vector<Vec3> want = snapped_by_rule(placed, e);
        std::vector<std::optional<FaceBoundary>> faces{loop_of(placed)};
        SegmentSet segments;
        snap_boundary_points(faces, segments, e);
        for (std::size_t k = 0; k < placed.size(); ++k) {
            ASSERT_EQ(point_key(faces[0]->outer_points[k]), point_key(want[k])) << "round " << round << " point " << k;
            if (point_key(want[k]) != point_key(placed[k])) ++moved;
            std::vector<PointKey> within;
            for (std::size_t m = 0; m < k; ++m)
                if (point_key(want[m]) == point_key(placed[m]) && distance(placed[m], placed[k]) <= e)
                    within.push_back(point_key(placed[m]));
            std::sort(within.begin(), within.end());
            chose += std::unique(within.begin(), within.end()) - within.begin() >= 2;
        }
    }
    EXPECT_GT(moved, 1000);
    EXPECT_GT(chose, 20);
}

TEST(BoundarySnapping, HolesAreSnappedAfterTheOuterLoopAndSegmentsFollow)
{
    const Vec3 a{0, 0, 0}, b{1, 0, 0}, moved_b{1 + 0.3 * kE, 0, 0};
    FaceBoundary first = loop_of({a, b, {1, 1, 0}});
    FaceBoundary second = loop_of({{5, 5, 5}, {6, 5, 5}, {6, 6, 5}});
    second.holes_uv = {{{0, 0}, {1, 0}}};
    second.holes_points = {{{0.2 * kE, 0, 0}, moved_b}};
    std::vector<std::optional<FaceBoundary>> faces{first, second};

    SegmentSet segments;
    segments.insert(moved_b, {0.2 * kE, 0, 0});  // a segment of the second face
    segments.insert({5, 5, 5}, {6, 5, 5});
    snap_boundary_points(faces, segments, kE);
    EXPECT_EQ(faces[1]->holes_points[0], (std::vector<Vec3>{a, b}));
    EXPECT_EQ(segments.size(), 2u);
    EXPECT_TRUE(segments.contains(a, b));
    EXPECT_TRUE(segments.contains({5, 5, 5}, {6, 5, 5}));

    // Nothing moved: the set is kept as it was.
    SegmentSet unchanged;
    unchanged.insert(moved_b, {7, 7, 7});
    std::vector<std::optional<FaceBoundary>> apart{loop_of({a}), loop_of({{3, 3, 3}})};
    snap_boundary_points(apart, unchanged, kE);
    EXPECT_TRUE(unchanged.contains(moved_b, {7, 7, 7}));
}

TEST(BoundarySnapping, NeighbouringSquaresEndWithTheSameEdgePoints)
{
    // Two unit squares in the plane z = 0 sharing the edge x = 1. The left face
    // samples it at y = 0.5, the right one at y = 0.25 and 0.75 and with a
    // corner off by far less than the snap distance.
    const double t = 0.01;
    const double e = boundary_snap_distance(0.11 * t);
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    std::vector<std::optional<FaceBoundary>> faces{
        loop_of({{0, 0, 0}, {1, 0, 0}, {1, 0.5, 0}, {1, 1, 0}, {0, 1, 0}}),
        loop_of({{1 + 0.1 * e, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 0.75, 0}, {1, 0.25, 0}}),
        std::nullopt,
    };
    const std::vector<const UvSurface*> surfaces{&plane, &plane, nullptr};
    SegmentSet segments;
    const std::vector<InsertedPointSet> inserted = snap_and_conform_boundaries(faces, surfaces, segments, t);

    ASSERT_EQ(inserted.size(), 3u);
    const std::vector<Vec3> want_left{{0, 0, 0}, {1, 0, 0}, {1, 0.25, 0}, {1, 0.5, 0}, {1, 0.75, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<Vec3> want_right{{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}, {1, 0.75, 0}, {1, 0.5, 0}, {1, 0.25, 0}};
    EXPECT_EQ(faces[0]->outer_points, want_left);
    EXPECT_EQ(faces[1]->outer_points, want_right);
    EXPECT_EQ(faces[0]->outer_uv.size(), want_left.size());
    EXPECT_EQ(inserted[0], (InsertedPointSet{point_key({1, 0.25, 0}), point_key({1, 0.75, 0})}));
    EXPECT_EQ(inserted[1], (InsertedPointSet{point_key({1, 0.5, 0})}));
    EXPECT_TRUE(inserted[2].empty());
    EXPECT_FALSE(faces[2].has_value());

    const std::vector<const UvSurface*> too_few{&plane};
    EXPECT_THROW(snap_and_conform_boundaries(faces, too_few, segments, t), InternalError);
}

// The phase as its steps read, one after the other: snapping, the grid of
// the snapped points, and each loop's candidates found by the walk through
// the grid's cells.
std::vector<InsertedPointSet> plain_phase(std::vector<std::optional<FaceBoundary>>& faces,
                                          const std::vector<const UvSurface*>& surfaces, SegmentSet& segments, double t)
{
    const double s = 0.11 * t;
    snap_boundary_points(faces, segments, boundary_snap_distance(s));
    const BoundaryPointGrid grid = build_boundary_point_grid(faces, 4.0 * s);
    std::vector<std::vector<LoopCandidates>> found(faces.size());
    RefusedInsertions refused;
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (!faces[i]) continue;
        found[i].push_back(find_loop_candidates(faces[i]->outer_uv, faces[i]->outer_points, grid, segments, s));
        for (std::size_t h = 0; h < faces[i]->holes_points.size(); ++h)
            found[i].push_back(find_loop_candidates(faces[i]->holes_uv[h], faces[i]->holes_points[h], grid, segments, s));
        for (const LoopCandidates& loop : found[i]) refused.insert(loop.refused);
    }
    std::vector<InsertedPointSet> inserted(faces.size());
    for (std::size_t i = 0; i < faces.size(); ++i) {
        if (!faces[i]) continue;
        const UvPeriodicity periodicity = uv_periodicity_of(*surfaces[i]);
        FaceBoundary& b = *faces[i];
        inserted[i] = insert_loop_candidates(b.outer_uv, b.outer_points, found[i][0], refused, periodicity, s);
        for (std::size_t h = 0; h < b.holes_points.size(); ++h) {
            const InsertedPointSet got =
                insert_loop_candidates(b.holes_uv[h], b.holes_points[h], found[i][h + 1], refused, periodicity, s);
            inserted[i].insert(got.begin(), got.end());
        }
    }
    return inserted;
}

// The phase fills its grid before snapping, finds the near points in the
// grid's sorted points, and refiles the points that moved, keeping the sorted
// columns none of them left or entered: it must end where the plain steps
// end, bit for bit, on a strip of squares whose shared edges the two sides
// sample apart (so that loops take points), many points or few (sorted
// points without columns), with points within the snap distance of others
// (so that points move, within their cells or across the border of cells at
// zero) or none, on one thread and on several.
TEST(BoundarySnapping, FillingTheGridBeforeSnappingEndsAsThePlainSteps)
{
    const double t = 0.01;
    const double e = boundary_snap_distance(0.11 * t);
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    for (const int squares : {3, 40}) {
        // 0: no point moves; 1: points move along x within their cells;
        // 2: points move from below z = 0 onto it, into other cells.
        for (const int moves : {0, 1, 2}) {
            const bool moved = moves != 0;
            for (const unsigned threads : {1u, 3u}) {
                SCOPED_TRACE(testing::Message() << squares << " squares, moves " << moves << ", threads " << threads);
                std::vector<std::optional<FaceBoundary>> faces;
                std::vector<const UvSurface*> surfaces;
                const auto nudged = [&](int k) { return moved && k % 3 == 1; };
                // A tab standing up from the edge x = k at its middle, ahead
                // of the squares: a square's point nudged off that middle
                // snaps to the tab's corner, and only a grid filled again
                // sees where the point went, not where it was.
                for (int k = 0; k < squares; ++k) {
                    if (!nudged(k)) continue;
                    FaceBoundary tab;
                    for (const Vec3& p : {Vec3{1.0 * k, 0.5, 0}, Vec3{1.0 * k, 0.5, 1}, Vec3{1.0 * k, 0.6, 1}}) {
                        tab.outer_uv.push_back({p.y, p.z});
                        tab.outer_points.push_back(p);
                    }
                    faces.push_back(tab);
                    surfaces.push_back(&plane);
                }
                const std::size_t first_square = faces.size();
                for (int k = 0; k < squares; ++k) {
                    // The left side at quarters, the right at thirds: the
                    // loops take each other's points.
                    const double x = k;
                    std::vector<Vec3> loop{{x, 0, 0}, {x + 1, 0, 0}};
                    for (const double f : {1.0 / 3, 2.0 / 3}) loop.push_back({x + 1, f, 0});
                    loop.push_back({x + 1, 1, 0});
                    loop.push_back({x, 1, 0});
                    for (const double f : {0.75, 0.5, 0.25}) {
                        const bool nudge = nudged(k) && f == 0.5;
                        loop.push_back({nudge && moves == 1 ? x - 0.5 * e : x, f, nudge && moves == 2 ? -0.5 * e : 0.0});
                    }
                    faces.push_back(loop_of(loop));
                    surfaces.push_back(&plane);
                }
                std::vector<std::optional<FaceBoundary>> plain = faces;
                SegmentSet segments, plain_segments;
                std::optional<WorkPool> pool;
                if (threads > 1) pool.emplace(threads);
                const std::vector<InsertedPointSet> inserted =
                    snap_and_conform_boundaries(faces, surfaces, segments, t, pool ? &*pool : nullptr);
                const std::vector<InsertedPointSet> want = plain_phase(plain, surfaces, plain_segments, t);
                EXPECT_EQ(inserted, want);
                std::size_t taken = 0;
                for (std::size_t i = 0; i < faces.size(); ++i) {
                    ASSERT_EQ(faces[i]->outer_points.size(), plain[i]->outer_points.size()) << i;
                    for (std::size_t k = 0; k < faces[i]->outer_points.size(); ++k) {
                        EXPECT_EQ(point_key(faces[i]->outer_points[k]), point_key(plain[i]->outer_points[k])) << i;
                        EXPECT_EQ(faces[i]->outer_uv[k], plain[i]->outer_uv[k]) << i;
                    }
                    taken += inserted[i].size();
                }
                EXPECT_GT(taken, static_cast<std::size_t>(squares));
                if (moved) {
                    // The nudged points took the tabs' coordinates.
                    const std::vector<Vec3>& got = faces[first_square + 1]->outer_points;
                    EXPECT_EQ(std::find(got.begin(), got.end(), Vec3{1.0 - 0.5 * e, 0.5, 0}), got.end());
                    EXPECT_EQ(std::find(got.begin(), got.end(), Vec3{1.0, 0.5, -0.5 * e}), got.end());
                    EXPECT_NE(std::find(got.begin(), got.end(), Vec3{1.0, 0.5, 0}), got.end());
                }
            }
        }
    }
}

// A face in the plane y = 0 on the edge from (0, 0, 0) to (1, 0, 0), which it
// runs from `from` to `to`: (u, v) are x and z.
FaceBoundary upright_square(Vec3 from, Vec3 to)
{
    FaceBoundary b;
    for (const Vec3& p : {from, to, Vec3{to.x, 0, 1}, Vec3{from.x, 0, 1}}) {
        b.outer_uv.push_back({p.x, p.z});
        b.outer_points.push_back(p);
    }
    return b;
}

TEST(BoundarySnapping, FacesAcrossAnEdgeTakeTheSamePointsWhicheverWayTheyRunIt)
{
    // Points of a third face lie along the edge 0.6 s apart. Candidates within
    // s of the last one taken are passed over, so walked from the two ends
    // the run gives (p0, p2) and (p3, p1): the faces would not meet.
    const double t = 0.01, s = 0.11 * t;
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    std::vector<Vec3> run;
    for (int k = 0; k < 4; ++k) run.push_back({0.3 + 0.6 * s * k, 0, 0});
    FaceBoundary third;
    for (const Vec3& p : {run[0], run[1], run[2], run[3], Vec3{0.3, 0, -1}}) {
        third.outer_uv.push_back({p.x, p.z});
        third.outer_points.push_back(p);
    }
    std::vector<std::optional<FaceBoundary>> faces{upright_square({0, 0, 0}, {1, 0, 0}),
                                                   loop_of({{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}), third};
    const std::vector<const UvSurface*> surfaces{&plane, &plane, &plane};
    SegmentSet segments;
    const std::vector<InsertedPointSet> inserted = snap_and_conform_boundaries(faces, surfaces, segments, t);
    const InsertedPointSet every_other{point_key(run[0]), point_key(run[2])};
    EXPECT_EQ(inserted[0], every_other);
    EXPECT_EQ(inserted[1], every_other);
    EXPECT_EQ(faces[0]->outer_points, (std::vector<Vec3>{{0, 0, 0}, run[0], run[2], {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}));
    EXPECT_EQ(faces[1]->outer_points, (std::vector<Vec3>{{1, 0, 0}, run[2], run[0], {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}));
}

TEST(BoundarySnapping, APointAFaceRefusesForItsEdgeIsRefusedAcrossTheEdge)
{
    // The lower face wraps round the end of its own edge from (0, 0, 0) to
    // (1, 0, 0) and comes back to a point p just outside that edge, from
    // below: its loop does not fold back onto the edge there, so it keeps p
    // out. The face across the edge, upright in the plane y = 0, has no
    // reason of its own to refuse p; taking it alone would open the edge.
    const double t = 0.1;
    const Vec3 p{0.5, -0.005, 0};
    const test::FakeUvSurface plane = test::scaled_plane(1.0, 1.0);
    const FaceBoundary wrapping =
        loop_of({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 0}, {0.5, -1, 0}, p, {0.1, -0.5, 0}});
    const FaceBoundary across = upright_square({1, 0, 0}, {0, 0, 0});
    std::vector<std::optional<FaceBoundary>> faces{wrapping, across};
    const std::vector<const UvSurface*> surfaces{&plane, &plane};
    SegmentSet segments;
    const std::vector<InsertedPointSet> inserted = snap_and_conform_boundaries(faces, surfaces, segments, t);
    EXPECT_TRUE(inserted[0].empty());
    EXPECT_TRUE(inserted[1].empty());
    EXPECT_EQ(faces[0]->outer_points, wrapping.outer_points);
    EXPECT_EQ(faces[1]->outer_points, across.outer_points);
}

}  // namespace
}  // namespace morvalden
