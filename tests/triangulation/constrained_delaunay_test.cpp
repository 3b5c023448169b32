#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "triangulation/cdt/constrained_delaunay.h"
#include "triangulation/cdt/exact_predicates.h"
#include "core/error.h"

namespace morvalden {
namespace {

using Segment = std::pair<CdtVertex, CdtVertex>;

int sign(double v) { return (v > 0.0) - (v < 0.0); }

// q strictly inside segment a-b (exactly).
bool inside_segment(Vec2 a, Vec2 b, Vec2 q)
{
    if (orient2d(a, b, q) != 0.0 || q == a || q == b) return false;
    return a.x != b.x ? (std::min(a.x, b.x) < q.x && q.x < std::max(a.x, b.x))
                      : (std::min(a.y, b.y) < q.y && q.y < std::max(a.y, b.y));
}

// Everything the triangulation promises, checked with exact predicates:
// counter-clockwise faces, symmetric neighbours with matching flags, the empty
// circle across every unconstrained edge, a convex hull that the faces tile
// (Euler count and area), the rotation lists agreeing with the faces, and every
// accepted constraint present as a chain of constraint edges through the
// vertices lying on it.
void expect_valid(const ConstrainedDelaunay& cdt, const std::vector<Segment>& constraints)
{
    const std::vector<CdtFace> faces = cdt.inner_faces();
    const std::size_t n = cdt.vertex_count();
    std::vector<Vec2> p(n);
    for (CdtVertex v = 0; v < n; ++v) p[v] = cdt.vertex_position(v);
    // The edge query agrees with the rotation lists, for edges and non-edges.
    for (CdtVertex v = 0; v < n; ++v) {
        const std::vector<CdtEdge> around = cdt.edges_around_vertex(v);
        for (const CdtEdge& e : around) ASSERT_EQ(cdt.is_constraint_edge(v, e.target), e.constrained);
        for (CdtVertex w = 0; w < std::min<std::size_t>(n, 48); ++w) {
            const bool listed = std::any_of(around.begin(), around.end(),
                                            [w](const CdtEdge& e) { return e.target == w && e.constrained; });
            ASSERT_EQ(cdt.is_constraint_edge(v, w), listed) << v << "-" << w;
        }
    }
    std::set<std::pair<CdtVertex, CdtVertex>> directed;
    std::size_t hull_edges = 0;
    double area = 0.0;
    std::set<CdtVertex> used;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const CdtFace& face = faces[f];
        const Vec2 a = p[face.vertices[0]], b = p[face.vertices[1]], c = p[face.vertices[2]];
        ASSERT_GT(orient2d(a, b, c), 0.0) << "face " << f;
        area += 0.5 * ((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x));
        for (int i = 0; i < 3; ++i) {
            const CdtVertex from = face.vertices[i], to = face.vertices[(i + 1) % 3];
            used.insert(from);
            ASSERT_TRUE(directed.insert({from, to}).second) << "edge used twice";
            const std::uint32_t g = face.neighbours[i];
            if (g == kCdtOuterFace) {
                ++hull_edges;
                for (CdtVertex v = 0; v < n; ++v) ASSERT_GE(orient2d(p[from], p[to], p[v]), 0.0) << "hull not convex";
                continue;
            }
            ASSERT_LT(g, faces.size());
            const CdtFace& other = faces[g];
            int j = 0;
            while (j < 3 && !(other.vertices[j] == to && other.vertices[(j + 1) % 3] == from)) ++j;
            ASSERT_LT(j, 3) << "neighbour does not share the edge";
            ASSERT_EQ(other.neighbours[j], f);
            ASSERT_EQ(other.constrained[j], face.constrained[i]);
            if (!face.constrained[i]) {
                ASSERT_LE(incircle(a, b, c, p[other.vertices[(j + 2) % 3]]), 0.0) << "not Delaunay across an edge";
            }
        }
    }
    if (faces.empty()) return;
    const std::size_t edges = (3 * faces.size() + hull_edges) / 2;
    EXPECT_EQ(used.size(), n) << "a vertex is in no face";
    EXPECT_EQ(static_cast<long>(n) - static_cast<long>(edges) + static_cast<long>(faces.size()), 1) << "Euler";

    // The hull polygon's area equals the faces' area (both taken about the first
    // vertex, so that tiny clusters far from the origin keep their digits).
    double hull_area = 0.0, face_area = 0.0;
    const auto wedge = [&](Vec2 a, Vec2 b) { return 0.5 * ((a.x - p[0].x) * (b.y - p[0].y) - (a.y - p[0].y) * (b.x - p[0].x)); };
    for (const CdtFace& face : faces)
        for (int i = 0; i < 3; ++i) {
            const double w = wedge(p[face.vertices[i]], p[face.vertices[(i + 1) % 3]]);
            face_area += w;
            if (face.neighbours[i] == kCdtOuterFace) hull_area += w;
        }
    EXPECT_NEAR(face_area, hull_area, 1e-9 * hull_area);
    EXPECT_GT(hull_area, 0.0);
    (void)area;

    // Consecutive edges around a vertex bound one face.
    for (CdtVertex v = 0; v < n; ++v) {
        const std::vector<CdtEdge> around = cdt.edges_around_vertex(v);
        std::size_t missing = 0;
        for (std::size_t k = 0; k < around.size(); ++k) {
            const CdtVertex x = around[k].target, y = around[(k + 1) % around.size()].target;
            ASSERT_TRUE(directed.count({v, x}) || directed.count({x, v})) << "listed edge not in a face";
            if (!directed.count({x, y}) || !directed.count({y, v})) ++missing;
        }
        ASSERT_LE(missing, 1u) << "vertex " << v;  // only the gap of the outer face
    }

    for (const auto& [a, b] : constraints) {
        CdtVertex at = a;
        for (std::size_t steps = 0; at != b; ++steps) {
            ASSERT_LT(steps, n) << "constraint chain does not reach its end";
            std::optional<CdtVertex> next;
            for (const CdtEdge& e : cdt.edges_around_vertex(at))
                if (e.constrained && (e.target == b || inside_segment(p[at], p[b], p[e.target]))) next = e.target;
            ASSERT_TRUE(next) << "constraint " << a << "-" << b << " missing at " << at;
            at = *next;
        }
    }
}

// The whole observable state, for "nothing changed" checks.
struct Snapshot {
    std::vector<CdtFace> faces;
    std::vector<std::vector<CdtEdge>> around;
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const ConstrainedDelaunay& cdt)
{
    Snapshot s{cdt.inner_faces(), {}};
    for (CdtVertex v = 0; v < cdt.vertex_count(); ++v) s.around.push_back(cdt.edges_around_vertex(v));
    return s;
}

std::vector<CdtVertex> insert_all(ConstrainedDelaunay& cdt, const std::vector<Vec2>& points)
{
    std::vector<CdtVertex> handles;
    for (const Vec2 q : points) {
        const auto h = cdt.insert_vertex(q);
        EXPECT_TRUE(h);
        handles.push_back(h.value_or(0));
    }
    return handles;
}

TEST(ConstrainedDelaunay, SquareAndItsDiagonals)
{
    ConstrainedDelaunay cdt;
    const std::vector<CdtVertex> v = insert_all(cdt, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    EXPECT_EQ(v, (std::vector<CdtVertex>{0, 1, 2, 3}));
    EXPECT_EQ(cdt.inner_faces().size(), 2u);
    // Whichever diagonal the cocircular square got, each one can be forced, and
    // the other is then refused without any change.
    ASSERT_TRUE(cdt.try_insert_constraint(0, 2));
    expect_valid(cdt, {{0, 2}});
    const Snapshot before = snapshot(cdt);
    EXPECT_FALSE(cdt.try_insert_constraint(1, 3));
    EXPECT_EQ(snapshot(cdt), before);
    // Touching a constraint at its end or running along it is no crossing.
    EXPECT_TRUE(cdt.try_insert_constraint(2, 0));
    EXPECT_TRUE(cdt.try_insert_constraint(0, 1));
    EXPECT_FALSE(cdt.try_insert_constraint(1, 1));
    expect_valid(cdt, {{0, 2}, {0, 1}});
}

TEST(ConstrainedDelaunay, ConstraintsSplitAtCollinearVertices)
{
    ConstrainedDelaunay cdt;
    insert_all(cdt, {{0, 0}, {4, 4}, {4, 0}, {0, 4}, {1, 1}, {3, 3}, {2, 0.5}});
    ASSERT_TRUE(cdt.try_insert_constraint(0, 1));
    expect_valid(cdt, {{0, 1}});
    // The diagonal runs through vertices 4 and 5: three constraint edges.
    std::size_t constrained = 0;
    for (const CdtFace& f : cdt.inner_faces())
        for (bool c : f.constrained) constrained += c;
    EXPECT_EQ(constrained, 6u);  // each edge seen from both sides
    // A vertex added on a constraint edge splits it in two constraint edges.
    const auto mid = cdt.insert_vertex({2, 2});
    ASSERT_TRUE(mid);
    expect_valid(cdt, {{0, 1}, {0, *mid}, {*mid, 1}});
    // The other diagonal would cross at (2, 2), now a vertex: accepted.
    EXPECT_TRUE(cdt.try_insert_constraint(2, 3));
    expect_valid(cdt, {{0, 1}, {2, 3}});
}

TEST(ConstrainedDelaunay, RefusedCoordinatesAndRepeatedPositions)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double x;
        bool accepted;
    };
    const Case cases[] = {
        {0.0, true},
        {-0.0, true},
        {0x1p201, true},
        {-0x1p201, true},
        {std::nextafter(0x1p201, inf), false},
        {0x1p-142, true},
        {std::nextafter(0x1p-142, 0.0), false},
        {-0x1p-143, false},
        {nan, false},
        {inf, false},
        {-inf, false},
        {0.5, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConstrainedDelaunay::accepts_coordinate(c.x), c.accepted) << c.x;
        ConstrainedDelaunay cdt;
        EXPECT_EQ(cdt.insert_vertex({1.0, c.x}).has_value(), c.accepted) << c.x;
        EXPECT_EQ(cdt.insert_vertex({c.x, 1.0}).has_value(), c.accepted) << c.x;
        EXPECT_EQ(cdt.vertex_count(), c.accepted ? 2u : 0u);
        // The bulk insertion tests all its points at once before it inserts any.
        ConstrainedDelaunay bulk;
        const Vec2 points[] = {{0.25, 0.5}, {1.0, c.x}, {c.x, 1.0}, {0.75, 0.5}};
        const std::vector<std::optional<CdtVertex>> handles = bulk.insert_vertices(points);
        ASSERT_EQ(handles.size(), 4u);
        EXPECT_TRUE(handles[0] && handles[3]);
        EXPECT_EQ(handles[1].has_value(), c.accepted) << c.x;
        EXPECT_EQ(handles[2].has_value(), c.accepted) << c.x;
        EXPECT_EQ(bulk.vertex_count(), c.accepted ? 4u : 2u);
    }

    // A repeated position returns the first handle and adds nothing; handles stay
    // dense across refusals.
    ConstrainedDelaunay cdt;
    EXPECT_EQ(cdt.insert_vertex({0, 0}), 0u);
    EXPECT_EQ(cdt.insert_vertex({-0.0, 0}), 0u);  // -0 equals +0
    EXPECT_FALSE(cdt.insert_vertex({nan, 0}));
    EXPECT_EQ(cdt.insert_vertex({1, 0}), 1u);
    EXPECT_EQ(cdt.insert_vertex({1, 0}), 1u);
    EXPECT_EQ(cdt.insert_vertex({0, 1}), 2u);
    const Snapshot before = snapshot(cdt);
    EXPECT_EQ(cdt.insert_vertex({0, 1}), 2u);
    EXPECT_EQ(cdt.insert_vertex({0, 0}), 0u);
    EXPECT_FALSE(cdt.insert_vertex({inf, 0}));
    EXPECT_EQ(snapshot(cdt), before);
    EXPECT_EQ(cdt.vertex_count(), 3u);
    // A point one ulp away is a vertex of its own.
    EXPECT_EQ(cdt.insert_vertex({std::nextafter(1.0, 2.0), 0}), 3u);
    expect_valid(cdt, {});

    EXPECT_THROW((void)cdt.try_insert_constraint(0, 4), InternalError);
    EXPECT_THROW((void)cdt.edges_around_vertex(4), InternalError);
    EXPECT_THROW((void)cdt.is_constraint_edge(0, 4), InternalError);
    ConstrainedDelaunay lone;
    ASSERT_EQ(lone.insert_vertex({2, 3}), 0u);
    EXPECT_FALSE(lone.is_constraint_edge(0, 0));
    EXPECT_THROW((void)cdt.vertex_position(99), InternalError);
}

TEST(ConstrainedDelaunay, CollinearPointsThenOneOffTheLine)
{
    ConstrainedDelaunay cdt;
    // Out of order along the line, growing at both ends and splitting inside.
    const std::vector<double> xs = {3, 1, 5, 2, 0, 4, 6, -1, 2.5};
    for (const double x : xs) ASSERT_TRUE(cdt.insert_vertex({x, 2 * x}));
    EXPECT_TRUE(cdt.inner_faces().empty());
    // Neighbours along the line, in order.
    const std::vector<CdtEdge> around = cdt.edges_around_vertex(0);  // x = 3
    ASSERT_EQ(around.size(), 2u);
    std::set<double> targets{cdt.vertex_position(around[0].target).x, cdt.vertex_position(around[1].target).x};
    EXPECT_EQ(targets, (std::set<double>{2.5, 4}));
    // A constraint along the line covers the edges between.
    ASSERT_TRUE(cdt.try_insert_constraint(4, 2));  // x = 0 to x = 5
    expect_valid(cdt, {{4, 2}});
    ASSERT_TRUE(cdt.insert_vertex({0, 10}));
    EXPECT_EQ(cdt.inner_faces().size(), 8u);
    expect_valid(cdt, {{4, 2}});
    // A point on the far side crosses the constraint to reach the apex: refused.
    const auto below = cdt.insert_vertex({3, -5});
    ASSERT_TRUE(below);
    expect_valid(cdt, {{4, 2}});
    EXPECT_FALSE(cdt.try_insert_constraint(*below, 9));
}

TEST(ConstrainedDelaunay, LongRunsOfCollinearAndGridPoints)
{
    // A long strip, then one point that flips it into a fan: nothing may recurse
    // or run without bound on these.
    ConstrainedDelaunay line;
    for (int i = 0; i < 20000; ++i) ASSERT_TRUE(line.insert_vertex({static_cast<double>(i), 0.0}));
    ASSERT_TRUE(line.insert_vertex({0.5, 1e-3}));
    EXPECT_EQ(line.inner_faces().size(), 19999u);

    // Exact grid: every row, column and diagonal is exactly collinear, every cell
    // exactly cocircular.
    ConstrainedDelaunay grid;
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 60; ++j) ASSERT_TRUE(grid.insert_vertex({0.125 * i, 0.125 * j}));
    const auto at = [](int i, int j) { return static_cast<CdtVertex>(60 * i + j); };
    EXPECT_TRUE(grid.try_insert_constraint(at(0, 0), at(59, 59)));
    // The other diagonal crosses it between grid points: refused. A parallel one
    // crosses it at grid point (29, 29): accepted, split there.
    EXPECT_FALSE(grid.try_insert_constraint(at(0, 59), at(59, 0)));
    EXPECT_TRUE(grid.try_insert_constraint(at(0, 58), at(58, 0)));
    EXPECT_TRUE(grid.try_insert_constraint(at(3, 0), at(50, 1)));
    expect_valid(grid, {{at(0, 0), at(59, 59)}, {at(0, 58), at(58, 0)}, {at(3, 0), at(50, 1)}});
}

// Points of several kinds: uniform, a small integer grid (many collinear and
// cocircular subsets, repeats), a few lines, a cluster one ulp apart.
std::vector<Vec2> random_points(std::mt19937& rng, int kind, int n)
{
    std::vector<Vec2> points;
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> small(0, 4);
    for (int i = 0; i < n; ++i) {
        switch (kind) {
        case 0: points.push_back({unit(rng), unit(rng)}); break;
        case 1: points.push_back({0.25 * small(rng), 0.25 * small(rng)}); break;
        case 2: {
            const double t = 0.125 * small(rng) + 0.03125 * small(rng);
            const Vec2 lines[3][2] = {{{0, 0}, {1, 1}}, {{0, 1}, {1, 0.5}}, {{0.3, 0}, {0.3, 1}}};
            const auto& l = lines[i % 3];
            points.push_back({l[0].x + t * (l[1].x - l[0].x), l[0].y + t * (l[1].y - l[0].y)});
            break;
        }
        default: {
            double x = 0.5, y = 0.5;
            for (int k = small(rng); k > 0; --k) x = std::nextafter(x, 1.0);
            for (int k = small(rng); k > 0; --k) y = std::nextafter(y, 1.0);
            points.push_back({x, y});
            break;
        }
        }
    }
    return points;
}

bool properly_cross(Vec2 a, Vec2 b, Vec2 c, Vec2 d)
{
    return sign(orient2d(a, b, c)) * sign(orient2d(a, b, d)) < 0 && sign(orient2d(c, d, a)) * sign(orient2d(c, d, b)) < 0;
}

// Whether a-b would cross a piece of an accepted constraint at a point that is
// not a vertex: the exact rule for refusal.
bool blocked(const std::vector<Vec2>& p, const std::vector<Segment>& accepted, CdtVertex a, CdtVertex b)
{
    for (const auto& [c, d] : accepted) {
        if (!properly_cross(p[a], p[b], p[c], p[d])) continue;
        bool through_vertex = false;
        for (const Vec2 q : p) through_vertex |= inside_segment(p[a], p[b], q) && inside_segment(p[c], p[d], q);
        if (!through_vertex) return true;
    }
    return false;
}

TEST(ConstrainedDelaunay, RandomInputsKeepEveryProperty)
{
    constexpr int kInputs = 10000;
    int refused = 0, accepted_total = 0;
    for (int seed = 0; seed < kInputs; ++seed) {
        std::mt19937 rng(static_cast<std::uint32_t>(seed));
        const int n = 3 + static_cast<int>(rng() % 14);
        const std::vector<Vec2> points = random_points(rng, seed % 4, n);
        ConstrainedDelaunay cdt;
        std::vector<CdtVertex> handle;
        if (seed % 5 == 0) {
            // Bulk insertion numbers the vertices as one-by-one insertion would.
            ConstrainedDelaunay one_by_one;
            for (const auto h : cdt.insert_vertices(points)) handle.push_back(h.value());
            for (std::size_t i = 0; i < points.size(); ++i) ASSERT_EQ(one_by_one.insert_vertex(points[i]), handle[i]);
        } else {
            for (const Vec2 q : points) handle.push_back(cdt.insert_vertex(q).value());
        }
        std::vector<Vec2> p(cdt.vertex_count());
        for (CdtVertex v = 0; v < p.size(); ++v) p[v] = cdt.vertex_position(v);
        for (std::size_t i = 0; i < points.size(); ++i) ASSERT_EQ(p[handle[i]], points[i]);

        std::vector<Segment> accepted;
        const int tries = static_cast<int>(rng() % 6);
        for (int k = 0; k < tries && p.size() > 1; ++k) {
            const auto a = static_cast<CdtVertex>(rng() % p.size()), b = static_cast<CdtVertex>(rng() % p.size());
            if (a == b) continue;
            const bool expect_refusal = blocked(p, accepted, a, b);
            const Snapshot before = snapshot(cdt);
            bool ok;
            if ((seed + k) % 2 == 0) {
                ok = cdt.try_insert_constraint(a, b);
            } else {
                // Tells whether a-b itself became the constraint edge; a
                // refusal is checked by the unchanged state below, and an
                // accepted segment with the others at the end.
                const bool edge = cdt.try_insert_constraint_edge(a, b);
                ASSERT_EQ(edge, cdt.is_constraint_edge(a, b)) << "seed " << seed;
                ok = !expect_refusal;
            }
            ASSERT_EQ(ok, !expect_refusal) << "seed " << seed;
            if (ok) {
                accepted.push_back({a, b});
            } else {
                ASSERT_EQ(snapshot(cdt), before) << "seed " << seed;
                ++refused;
            }
        }
        accepted_total += static_cast<int>(accepted.size());
        expect_valid(cdt, accepted);
        if (HasFatalFailure()) {
            ADD_FAILURE() << "seed " << seed;
            return;
        }
    }
    EXPECT_GT(refused, 100);
    EXPECT_GT(accepted_total, 10000);
}

TEST(ConstrainedDelaunay, SameCallsGiveTheSameTriangulation)
{
    std::mt19937 rng(7);
    const std::vector<Vec2> points = random_points(rng, 0, 2000);
    const auto build = [&] {
        ConstrainedDelaunay cdt;
        for (const Vec2 q : points) (void)cdt.insert_vertex(q);
        for (CdtVertex v = 0; v + 7 < 2000; v += 97) (void)cdt.try_insert_constraint(v, v + 7);
        return cdt.inner_faces();
    };
    EXPECT_EQ(build(), build());
}

TEST(ConstrainedDelaunay, RoomForTheVerticesMadeAtOnceChangesNoTriangulation)
{
    // Room for fewer, as many and more vertices than come, over random,
    // gridded, collinear and one-ulp clusters, with refused coordinates and
    // repeats among them, put in at once or one by one, then a second batch
    // and a single point: the handles and the whole triangulation as the
    // plain one gives them.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::mt19937 rng(20261218);
    for (int kind = 0; kind < 4; ++kind) {
        for (const int n : {0, 1, 3, 40, 600}) {
            std::vector<Vec2> points = random_points(rng, kind, n);
            if (n >= 3) {
                points[1] = {nan, 0.5};
                points[2] = points[0];
            }
            const std::vector<Vec2> more = random_points(rng, kind, 12);
            const auto build = [&](std::optional<std::size_t> room, bool bulk) {
                ConstrainedDelaunay cdt = room ? ConstrainedDelaunay(*room) : ConstrainedDelaunay();
                std::vector<std::optional<CdtVertex>> handles;
                if (bulk) {
                    handles = cdt.insert_vertices(points);
                } else {
                    for (const Vec2 q : points) handles.push_back(cdt.insert_vertex(q));
                }
                for (const auto h : cdt.insert_vertices(more)) handles.push_back(h);
                handles.push_back(cdt.insert_vertex({0.5, 0.25}));
                for (CdtVertex v = 0; v + 3 < cdt.vertex_count(); v += 5) (void)cdt.try_insert_constraint(v, v + 3);
                return std::pair{handles, snapshot(cdt)};
            };
            for (const bool bulk : {true, false}) {
                const auto plain = build(std::nullopt, bulk);
                for (const std::size_t room : {std::size_t{0}, points.size() / 2, points.size(), 2 * points.size() + 7}) {
                    EXPECT_TRUE(build(room, bulk) == plain)
                        << "kind " << kind << " n " << n << " room " << room << " bulk " << bulk;
                }
            }
        }
    }
}

// The parity flood over the listing: hull triangles seed in listing order from
// their first hull edge, and the flood takes the last reached first.
std::vector<std::array<CdtVertex, 3>> parity_flood(const std::vector<CdtFace>& faces)
{
    enum : int { kUndecided, kInside, kOutside };
    std::vector<int> side(faces.size(), kUndecided);
    std::vector<std::uint32_t> stack;
    for (std::uint32_t f = 0; f < faces.size(); ++f) {
        for (int i = 0; i < 3; ++i) {
            if (faces[f].neighbours[i] != kCdtOuterFace) continue;
            side[f] = faces[f].constrained[i] ? kInside : kOutside;
            stack.push_back(f);
            break;
        }
    }
    while (!stack.empty()) {
        const std::uint32_t f = stack.back();
        stack.pop_back();
        for (int i = 0; i < 3; ++i) {
            const std::uint32_t g = faces[f].neighbours[i];
            if (g == kCdtOuterFace || side[g] != kUndecided) continue;
            side[g] = faces[f].constrained[i] ? (side[f] == kInside ? kOutside : kInside) : side[f];
            stack.push_back(g);
        }
    }
    std::vector<std::array<CdtVertex, 3>> inside;
    for (std::size_t f = 0; f < faces.size(); ++f)
        if (side[f] == kInside) inside.push_back(faces[f].vertices);
    return inside;
}

TEST(ConstrainedDelaunay, FacesInsideConstraintsFollowTheParityFlood)
{
    // Closed rings, rings left open, constraints along part of the hull and
    // loose chords: where the constraints do not close up, the sides depend on
    // the order of the flood, which the query must keep.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::size_t inside_total = 0;
    for (int round = 0; round < 60; ++round) {
        std::vector<Vec2> points;
        const int ring = 6 + round % 20;
        for (int k = 0; k < ring; ++k) {
            const double a = 2.0 * 3.141592653589793 * k / ring;
            points.push_back({0.5 + 0.4 * std::cos(a), 0.5 + 0.4 * std::sin(a)});
            points.push_back({0.5 + 0.15 * std::cos(a), 0.5 + 0.15 * std::sin(a)});
        }
        for (int k = 0; k <= 4; ++k) points.push_back({0.25 * k, 0.0});  // along the lower hull edge
        points.push_back({0.0, 1.0});
        points.push_back({1.0, 1.0});
        const std::vector<Vec2> scatter = random_points(rng, round % 3, 40 + 20 * (round % 7));
        points.insert(points.end(), scatter.begin(), scatter.end());
        ConstrainedDelaunay cdt;
        const auto handles = cdt.insert_vertices(points);
        const auto at = [&](int i) { return *handles[static_cast<std::size_t>(i)]; };
        const int open_at = round % 4 == 0 ? -1 : round % ring;  // outer ring left open there
        for (int k = 0; k < ring; ++k) {
            if (k != open_at) (void)cdt.try_insert_constraint(at(2 * k), at(2 * ((k + 1) % ring)));
            if (round % 3 != 1 || k % 2 == 0) (void)cdt.try_insert_constraint(at(2 * k + 1), at(2 * ((k + 1) % ring) + 1));
        }
        const int hull = 2 * ring;
        for (int k = 0; k < round % 5; ++k) (void)cdt.try_insert_constraint(at(hull + k), at(hull + k + 1));
        std::uniform_int_distribution<int> any(0, static_cast<int>(points.size()) - 1);
        for (int k = 0; k < round % 6; ++k) (void)cdt.try_insert_constraint(at(any(rng)), at(any(rng)));
        const std::vector<std::array<CdtVertex, 3>> expected = parity_flood(cdt.inner_faces());
        ASSERT_EQ(cdt.faces_inside_constraints(), expected) << "round " << round;
        inside_total += expected.size();
        // Through a table of values, some of them absent or none: the same
        // triangles mapped, those with an absent corner left out.
        constexpr std::uint64_t absent = ~std::uint64_t{0};
        for (const bool some_absent : {true, false}) {
            std::vector<std::uint64_t> value(cdt.vertex_count());
            for (std::size_t h = 0; h < value.size(); ++h) {
                const bool skip = some_absent && (h * 7 + static_cast<std::size_t>(round)) % 11 == 0;
                value[h] = skip ? absent : 1000 + 3 * h;
            }
            std::vector<std::array<std::uint64_t, 3>> mapped;
            for (const std::array<CdtVertex, 3>& f : expected) {
                const std::array<std::uint64_t, 3> m{value[f[0]], value[f[1]], value[f[2]]};
                if (m[0] != absent && m[1] != absent && m[2] != absent) mapped.push_back(m);
            }
            if (!some_absent) {
                EXPECT_EQ(mapped.size(), expected.size());
            }
            ASSERT_EQ(cdt.faces_inside_constraints(value, absent), mapped) << "round " << round << " " << some_absent;
            value.pop_back();
            EXPECT_THROW((void)cdt.faces_inside_constraints(value, absent), InternalError);
        }
    }
    EXPECT_GT(inside_total, 1000u);
    // No bounded triangle: nothing inside.
    ConstrainedDelaunay line;
    (void)line.insert_vertices(std::vector<Vec2>{{0, 0}, {1, 1}, {2, 2}});
    ASSERT_TRUE(line.try_insert_constraint(0, 2));
    EXPECT_TRUE(line.faces_inside_constraints().empty());
    EXPECT_TRUE(line.faces_inside_constraints(std::vector<std::uint64_t>(3, 0), 1).empty());
    EXPECT_TRUE(ConstrainedDelaunay().faces_inside_constraints().empty());
}

TEST(ConstrainedDelaunay, WalksFromFarStartsEndOnEdgesAndVertices)
{
    // An exact grid with constraints along some of its lines, then points that
    // jump between opposite ends of it, so that every walk crosses many
    // triangles, among constraint edges, and ends on a grid point, inside an
    // edge (along the grid lines and along the cells' diagonals) or inside a
    // cell.
    constexpr int kSide = 24;
    ConstrainedDelaunay cdt;
    std::vector<Vec2> grid;
    for (int i = 0; i < kSide; ++i)
        for (int j = 0; j < kSide; ++j) grid.push_back({0.5 * i, 0.5 * j});
    const auto handles = cdt.insert_vertices(grid);
    const auto at = [&](int i, int j) { return handles[static_cast<std::size_t>(kSide * i + j)].value(); };
    const std::vector<Segment> constraints = {{at(0, 0), at(kSide - 1, kSide - 1)},
                                              {at(0, 5), at(kSide - 1, 5)},
                                              {at(7, 0), at(7, kSide - 1)}};
    for (const auto& [a, b] : constraints) ASSERT_TRUE(cdt.try_insert_constraint(a, b));

    struct Kind {
        double di, dj;  // offset from a grid point, in cells
        bool repeats;   // lands on an existing vertex
    };
    const Kind kinds[] = {{0.0, 0.0, true}, {0.5, 0.0, false}, {0.0, 0.5, false}, {0.5, 0.5, false}, {0.25, 0.75, false}};
    std::size_t expected_count = cdt.vertex_count();
    for (int k = 0; k < (kSide - 1) * (kSide - 1); ++k) {
        // Alternately near one corner and near the opposite one.
        const int cell = k % 2 == 0 ? k / 2 : (kSide - 1) * (kSide - 1) - 1 - k / 2;
        const int i = cell / (kSide - 1), j = cell % (kSide - 1);
        const Kind& kind = kinds[k % 5];
        const Vec2 q{0.5 * (i + kind.di), 0.5 * (j + kind.dj)};
        const auto h = cdt.insert_vertex(q);
        ASSERT_TRUE(h);
        if (kind.repeats) {
            EXPECT_EQ(*h, at(i, j)) << k;
        } else {
            EXPECT_EQ(*h, expected_count) << k;
            ++expected_count;
        }
        ASSERT_EQ(cdt.vertex_position(*h), q);
    }
    EXPECT_EQ(cdt.vertex_count(), expected_count);
    expect_valid(cdt, constraints);
}

TEST(ConstrainedDelaunay, BulkInsertionRepeatsAndRefusals)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ConstrainedDelaunay cdt;
    ASSERT_EQ(cdt.insert_vertex({5, 5}), 0u);
    std::vector<Vec2> points;
    for (int i = 0; i < 500; ++i) points.push_back({static_cast<double>(i % 23), static_cast<double>(i % 17)});
    points.push_back({nan, 1});
    points.push_back({5, 5});  // repeats the vertex inserted before
    const auto handles = cdt.insert_vertices(points);
    ConstrainedDelaunay reference;
    ASSERT_EQ(reference.insert_vertex({5, 5}), 0u);
    for (std::size_t i = 0; i < points.size(); ++i) EXPECT_EQ(reference.insert_vertex(points[i]), handles[i]) << i;
    EXPECT_EQ(cdt.vertex_count(), reference.vertex_count());
    expect_valid(cdt, {});
}

TEST(ConstrainedDelaunay, BulkInsertionAlongAThinBandWalksLittle)
{
    // Points spread along x and far closer together in y than along x: the
    // spatial order visits them in columns many points wide, so walks from
    // the last vertex cross whole columns. Bulk insertion bounds the walks and
    // still builds a valid triangulation with the handles of one-by-one insertion.
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (const int n : {2000, 60000}) {
        std::vector<Vec2> points(n);
        for (Vec2& q : points) q = {unit(rng), 1e-7 * unit(rng)};
        ConstrainedDelaunay cdt;
        const auto handles = cdt.insert_vertices(points);
        for (int i = 0; i < n; ++i) ASSERT_EQ(handles[i], static_cast<CdtVertex>(i));
        EXPECT_LT(cdt.walk_length(), 40u * n) << n;
        expect_valid(cdt, {});
    }
}

// The flips after one insertion can number nearly as many as the vertices:
// the centre of points round a circle ends up joined to every one of them.
// Its flip stack then grows by one edge per flip, one by one as well as in a
// bulk call of its own after the circle, with the circle of the first few
// hundred points and of thousands.
TEST(ConstrainedDelaunay, OneInsertionFlipsAroundAWholeCircle)
{
    for (const int n : {100, 5000}) {
        SCOPED_TRACE(n);
        std::vector<Vec2> circle;
        for (int i = 0; i < n; ++i) {
            const double angle = 6.283185307179586 * i / n;
            circle.push_back({std::cos(angle), std::sin(angle)});
        }
        const auto expect_fan = [n](const ConstrainedDelaunay& cdt, CdtVertex centre) {
            EXPECT_EQ(cdt.edges_around_vertex(centre).size(), static_cast<std::size_t>(n));
            expect_valid(cdt, {});
        };
        ConstrainedDelaunay single;
        (void)insert_all(single, circle);
        const auto centre = single.insert_vertex({0.0, 0.0});
        ASSERT_TRUE(centre);
        expect_fan(single, *centre);
        ConstrainedDelaunay bulk;
        (void)bulk.insert_vertices(circle);
        const auto bulk_centre = bulk.insert_vertices(std::vector<Vec2>{{0.0, 0.0}});
        ASSERT_TRUE(bulk_centre[0]);
        expect_fan(bulk, *bulk_centre[0]);
        EXPECT_EQ(bulk.inner_faces().size(), static_cast<std::size_t>(n));
    }
}

// Point sets where a walk ends on edges, at vertices and among cocircular
// points, and where the walk hints take over: uniform, exact grids, integer
// points on one circle, a band thin enough for the hints, collinear runs then
// points off them, with repeats, then constraints; every coordinate drawn
// from the raw bits of the generator. Inserted in bulk and one by one (each
// walk from wherever the last vertex was), each triangulation keeps every
// promise, and every handle names a vertex at its own point. The bulk
// insertion on the processor's fastest code and on the baseline code gives
// the same handles, walks, triangles in the same order and answers to the
// same constraints: where the processor has no faster code both are one.
TEST(ConstrainedDelaunay, WalksOnEdgesVerticesAndCocircularSetsLeaveValidTriangulations)
{
    std::mt19937_64 bits(61);
    const auto unit = [&bits] { return static_cast<double>(bits() >> 11) * 0x1p-53; };
    for (int kind = 0; kind < 6; ++kind) {
        SCOPED_TRACE(kind);
        std::vector<Vec2> points;
        switch (kind) {
        case 0:
            for (int i = 0; i < 3000; ++i) points.push_back({unit(), unit()});
            break;
        case 1:
            for (int i = 0; i < 40; ++i)
                for (int j = 0; j < 40; ++j) points.push_back({0.25 * i, 0.25 * j});
            for (int i = 0; i < 400; ++i) points.push_back({0.125 * (bits() % 79), 0.125 * (bits() % 79)});
            break;
        case 2:  // x^2 + y^2 = 5^2 13^2 17^2 has many integer solutions
            for (std::int64_t x = -1105; x <= 1105; ++x) {
                const std::int64_t rest = 1105 * 1105 - x * x;
                const auto y = static_cast<std::int64_t>(std::sqrt(static_cast<double>(rest)) + 0.5);
                if (y * y != rest) continue;
                points.push_back({static_cast<double>(x), static_cast<double>(y)});
                if (y != 0) points.push_back({static_cast<double>(x), static_cast<double>(-y)});
            }
            points.push_back({0, 0});
            for (int i = 0; i < 200; ++i) points.push_back({2210 * unit() - 1105, 2210 * unit() - 1105});
            break;
        case 3:
            for (int i = 0; i < 4000; ++i) points.push_back({unit(), 1e-7 * unit()});
            break;
        case 4:
            for (int i = 0; i < 300; ++i) points.push_back({1.0 * (i % 150), 0.5 * (i % 150)});
            for (int i = 0; i < 300; ++i) points.push_back({150 * unit(), 75 * unit()});
            break;
        default:
            for (int i = 0; i < 2000; ++i) points.push_back({std::round(64 * unit()) / 8, std::round(64 * unit()) / 8});
            break;
        }
        for (int i = 0; i < 50; ++i) points.push_back(points[bits() % points.size()]);  // repeats
        const auto expect_handles_at_points = [&points](const ConstrainedDelaunay& cdt,
                                                        const std::vector<std::optional<CdtVertex>>& handles) {
            ASSERT_EQ(handles.size(), points.size());
            for (std::size_t i = 0; i < points.size(); ++i) {
                ASSERT_TRUE(handles[i].has_value()) << i;
                ASSERT_EQ(cdt.vertex_position(*handles[i]), points[i]) << i;
            }
        };
        ConstrainedDelaunay bulk, baseline;
        const auto handles = bulk.insert_vertices(points);
        expect_handles_at_points(bulk, handles);
        ASSERT_EQ(baseline.insert_vertices(points, ConstrainedDelaunay::Kernels::Baseline), handles);
        EXPECT_EQ(baseline.walk_length(), bulk.walk_length());
        EXPECT_EQ(baseline.inner_faces(), bulk.inner_faces());
        std::vector<Segment> accepted;
        for (int i = 0; i < 60; ++i) {
            const auto a = handles[bits() % handles.size()], b = handles[bits() % handles.size()];
            if (!a || !b) continue;
            const bool added = bulk.try_insert_constraint(*a, *b);
            EXPECT_EQ(baseline.try_insert_constraint(*a, *b), added) << i;
            if (added) accepted.emplace_back(*a, *b);
        }
        EXPECT_FALSE(accepted.empty());
        expect_valid(bulk, accepted);
        EXPECT_EQ(baseline.inner_faces(), bulk.inner_faces());
        ConstrainedDelaunay single;
        std::vector<std::optional<CdtVertex>> single_handles;
        for (const Vec2 q : points) single_handles.push_back(single.insert_vertex(q));
        expect_handles_at_points(single, single_handles);
        EXPECT_EQ(single.vertex_count(), bulk.vertex_count());
        expect_valid(single, {});
    }
}

}  // namespace
}  // namespace morvalden
