// Face boundaries of whole B-reps on closed surfaces: every face gets one
// boundary whose (u, v) loops are simple, nested and oppositely wound, whose
// 3-D points are the surface's points at its parameters, and whose points on
// a neighbour's boundary are that neighbour's boundary points bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "uv_meshing/period/face_boundary_builder.h"
#include "uv_meshing/boundary/face_preparation.h"
#include "support/closed_face_fixtures.h"
#include "support/trim_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;
using test::TrimKind;

constexpr double kChordTolerance = 0.01;
// A face that reuses a neighbour's edge points places them on its own finer
// sampling of the edge: their parameters may name a surface point that far
// (8 times the sampling tolerance, a quarter of the chord tolerance) away.
constexpr double kReuseDeviation = 8.0 * kChordTolerance / 4.0;

struct Fixture {
    std::string name;
    std::function<TrimmedBrep(TrimKind)> make;
    std::vector<std::size_t> holes;  // per face: which strategy ran shows in the holes it kept
    std::vector<TrimKind> kinds{TrimKind::polylines, TrimKind::pcurves};
};

const std::vector<TrimKind> kPolylinesOnly{TrimKind::polylines};

std::vector<Fixture> fixtures()
{
    return {
        {"cylinder with a seam edge", [](TrimKind k) { return test::cylinder_trim_brep(k); }, {0, 0, 0}},
        {"cylinder band with a hole", test::cylinder_band_with_hole_brep, {1, 0, 0, 0}},
        {"cone with its apex inside the face", test::cone_with_inner_apex_brep, {0, 0}},
        {"cone with a seam and an apex coedge", [](TrimKind k) { return test::cone_trim_brep(k); }, {0, 0}},
        // Traced by polylines, the seam's two uses get one u (the pole coedges
        // carry none), so the loop is a slit rather than a band: pcurves only.
        {"sphere with a seam and poles", [](TrimKind k) { return test::sphere_trim_brep(k); }, {0}, {TrimKind::pcurves}},
        {"whole sphere", [](TrimKind) { return test::whole_surface_brep(test::standard_sphere(1.0)); }, {0},
         kPolylinesOnly},
        {"sphere zone", test::sphere_zone_brep, {0, 0, 0}},
        {"drilled sphere", [](TrimKind) { return test::drilled_sphere_brep(); }, {2, 0}, kPolylinesOnly},
        {"whole torus",
         [](TrimKind) { return test::whole_surface_brep(Surface{Surface::Torus{Frame{}, 3.0, 1.0}}); }, {0},
         kPolylinesOnly},
        {"torus rings", test::torus_rings_brep, {0, 0}},
        {"NURBS tube", [](TrimKind k) { return test::nurbs_tube_trim_brep(k); }, {0, 0, 0}},
        {"stacked cylinders", [](TrimKind k) { return test::stacked_cylinders_trim_brep(k, 3); }, {0, 0, 0}},
    };
}

// Closed segment intersection in the plane (touching counts).
bool segments_meet(Vec2 a, Vec2 b, Vec2 c, Vec2 d)
{
    const auto orient = [](Vec2 p, Vec2 q, Vec2 r) { return cross(q - p, r - p); };
    const auto within = [](Vec2 p, Vec2 q, Vec2 r) {
        return std::fmin(p.x, q.x) <= r.x && r.x <= std::fmax(p.x, q.x) && std::fmin(p.y, q.y) <= r.y &&
               r.y <= std::fmax(p.y, q.y);
    };
    const double d1 = orient(c, d, a), d2 = orient(c, d, b), d3 = orient(a, b, c), d4 = orient(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    return (d1 == 0 && within(c, d, a)) || (d2 == 0 && within(c, d, b)) || (d3 == 0 && within(a, b, c)) ||
           (d4 == 0 && within(a, b, d));
}

// The first pair of non-adjacent edges of a closed loop that meet, or none.
std::optional<std::pair<std::size_t, std::size_t>> self_contact(const std::vector<Vec2>& loop)
{
    const std::size_t n = loop.size();
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            if (segments_meet(loop[i], loop[(i + 1) % n], loop[j], loop[(j + 1) % n])) return std::pair{i, j};
        }
    }
    return std::nullopt;
}

bool loops_meet(const std::vector<Vec2>& a, const std::vector<Vec2>& b)
{
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            if (segments_meet(a[i], a[(i + 1) % a.size()], b[j], b[(j + 1) % b.size()])) return true;
        }
    }
    return false;
}

bool inside(const std::vector<Vec2>& loop, Vec2 p)
{
    bool in = false;
    for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const Vec2 a = loop[i], b = loop[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

void expect_sound(const FaceBoundary& f, const UvSurface& surface, const std::string& where)
{
    ASSERT_GE(f.outer_uv.size(), 3u) << where;
    ASSERT_EQ(f.outer_uv.size(), f.outer_points.size()) << where;
    ASSERT_EQ(f.holes_uv.size(), f.holes_points.size()) << where;
    const auto on_surface = [&](const std::vector<Vec2>& uv, const std::vector<Vec3>& points) {
        for (std::size_t i = 0; i < uv.size(); ++i)
            EXPECT_LE(distance(surface.point(uv[i].x, uv[i].y), points[i]), kReuseDeviation) << where << " point " << i;
    };
    on_surface(f.outer_uv, f.outer_points);
    const auto contact = self_contact(f.outer_uv);
    EXPECT_FALSE(contact) << where << ": outer edges " << contact->first << " and " << contact->second;
    const double outer_area = twice_signed_area(f.outer_uv);
    EXPECT_NE(outer_area, 0.0) << where;
    for (std::size_t h = 0; h < f.holes_uv.size(); ++h) {
        const std::vector<Vec2>& hole = f.holes_uv[h];
        ASSERT_EQ(hole.size(), f.holes_points[h].size()) << where;
        on_surface(hole, f.holes_points[h]);
        EXPECT_FALSE(self_contact(hole)) << where << " hole " << h;
        EXPECT_LT(twice_signed_area(hole) * outer_area, 0.0) << where << " hole " << h << " winds like the outer loop";
        EXPECT_FALSE(loops_meet(hole, f.outer_uv)) << where << " hole " << h;
        EXPECT_TRUE(inside(f.outer_uv, hole[0])) << where << " hole " << h;
        for (std::size_t k = h + 1; k < f.holes_uv.size(); ++k) EXPECT_FALSE(loops_meet(hole, f.holes_uv[k])) << where;
    }
}

std::vector<std::vector<Vec3>> loops_3d(const FaceBoundary& f)
{
    std::vector<std::vector<Vec3>> loops{f.outer_points};
    loops.insert(loops.end(), f.holes_points.begin(), f.holes_points.end());
    return loops;
}

double point_segment(Vec3 p, Vec3 a, Vec3 b)
{
    const Vec3 e = b - a;
    const double ee = dot(e, e);
    const double s = ee > 0 ? std::fmin(std::fmax(dot(p - a, e) / ee, 0.0), 1.0) : 0.0;
    return distance(p, a + s * e);
}

// Points of `a` lying on the boundary of `b`; each must be one of b's points
// exactly. Returns how many there were.
std::size_t expect_shared_exactly(const FaceBoundary& a, const FaceBoundary& b, const std::string& where)
{
    std::size_t shared = 0;
    for (const std::vector<Vec3>& la : loops_3d(a)) {
        for (const Vec3& p : la) {
            bool on_b = false, vertex_of_b = false;
            for (const std::vector<Vec3>& lb : loops_3d(b)) {
                for (std::size_t j = 0; j < lb.size(); ++j) {
                    vertex_of_b = vertex_of_b || lb[j] == p;
                    on_b = on_b || point_segment(p, lb[j], lb[(j + 1) % lb.size()]) <= 1e-9;
                }
            }
            if (!on_b) continue;
            ++shared;
            EXPECT_TRUE(vertex_of_b) << where << ": (" << p.x << ", " << p.y << ", " << p.z
                                     << ") lies on the neighbour's boundary between its points";
        }
    }
    return shared;
}

TEST(ClosedFaceBoundaries, EveryFaceGetsASoundBoundarySharedExactlyWithItsNeighbours)
{
    for (const Fixture& fixture : fixtures()) {
        for (const TrimKind kind : fixture.kinds) {
            const std::string name = fixture.name + " (" + test::trim_kind_name(kind) + ")";
            const TrimmedBrep brep = fixture.make(kind);
            const FacePreparation prep(brep);
            ASSERT_EQ(prep.faces().size(), brep.faces.size()) << name;
            EdgePolylineMap edges;
            SegmentSet segments;
            std::vector<FaceBoundary> boundaries;
            for (std::size_t i = 0; i < prep.faces().size(); ++i) {
                const PreparedFace& face = prep.faces()[i];
                const std::optional<FaceBoundary> b =
                    build_face_boundary(face, *face.surface, edges, segments, kChordTolerance);
                ASSERT_TRUE(b) << name << " face " << i;
                expect_sound(*b, *face.surface, name + " face " + std::to_string(i));
                EXPECT_EQ(b->holes_uv.size(), fixture.holes.at(i)) << name << " face " << i;
                boundaries.push_back(*b);
            }
            for (std::size_t i = 0; i < boundaries.size(); ++i) {
                std::size_t shared = 0;
                for (std::size_t j = 0; j < boundaries.size(); ++j) {
                    if (i == j) continue;
                    shared += expect_shared_exactly(boundaries[i], boundaries[j],
                                                    name + " face " + std::to_string(i) + " on " + std::to_string(j));
                }
                if (boundaries.size() > 1) {
                    EXPECT_GT(shared, 0u) << name << " face " << i << " shares no point";
                }
            }
        }
    }
}

}  // namespace
}  // namespace morvalden
