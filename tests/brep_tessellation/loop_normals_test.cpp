#include "brep_tessellation/face/loop_normals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "brep_model/trimmed_brep/edge_refinement_measure.h"
#include "core/nurbs/surface.h"
#include "parameter_space/uv_surface.h"
#include "support/random_nurbs.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using Loop = std::vector<Vec2>;

std::vector<Vec3> normals_of(const UvSurface& s, const Loop& loop)
{
    std::vector<Vec3> out;
    for (const Vec2& p : loop) out.push_back(s.normal(p.x, p.y));
    return out;
}

// Every (u, v) of the piece has a normal of its own on a sphere: a known
// normal taken for the wrong point shows. The short hole counts among the
// known normals but gives no vertices.
TEST(PieceLoopNormals, TakeTheKnownPrefixAndEvaluateTheRest)
{
    const Surface sphere = test::standard_sphere(1.0);
    const BareSurfaceUv s(sphere);
    const Loop outer{{0.1, 0.1}, {0.9, 0.1}, {0.9, 0.9}, {0.1, 0.9}};
    const Loop short_hole{{0.2, 0.2}, {0.25, 0.2}};
    const Loop hole{{0.4, 0.4}, {0.6, 0.4}, {0.5, 0.6}};
    const FaceBoundary piece{outer, {}, {short_hole, hole}, {}, std::nullopt, {}};
    std::vector<Vec3> all = normals_of(s, outer);
    for (const Loop* l : {&short_hole, &hole}) {
        const std::vector<Vec3> n = normals_of(s, *l);
        all.insert(all.end(), n.begin(), n.end());
    }
    std::vector<Vec3> expected = normals_of(s, outer);
    const std::vector<Vec3> outer_only = expected;
    const std::vector<Vec3> hole_normals = normals_of(s, hole);
    expected.insert(expected.end(), hole_normals.begin(), hole_normals.end());
    for (const std::size_t known : {0u, 3u, 4u, 5u, 7u, 9u}) {
        const std::span<const Vec3> prefix(all.data(), known);
        EXPECT_EQ(piece_loop_normals(s, piece, 2, prefix), expected) << known;
        EXPECT_EQ(piece_loop_normals(s, piece, 1, prefix), outer_only) << known;
        EXPECT_EQ(piece_loop_normals(s, piece, 5, prefix), expected) << known;
    }
}

bool same_bits(Vec3 a, Vec3 b)
{
    const auto bits = [](double x) { return std::bit_cast<std::uint64_t>(x); };
    return bits(a.x) == bits(b.x) && bits(a.y) == bits(b.y) && bits(a.z) == bits(b.z);
}

struct NamedSurface {
    std::string name;
    Surface surface;
};

std::vector<NamedSurface> surfaces_of_every_kind()
{
    std::vector<NamedSurface> out{
        {"plane", test::standard_plane()},
        {"cylinder", test::standard_cylinder(2.0)},
        {"cone", test::standard_cone(1.5, 0.4)},
        {"sphere", test::standard_sphere(3.0)},
        {"torus", Surface{Surface::Torus{Frame{}, 4.0, 1.0}}},
    };
    RandomNurbs random(59);
    for (int k = 0; k < 6; ++k) {
        const std::uint64_t du = 1 + random.integer(0, 4), dv = 1 + random.integer(0, 5);
        const bool rational = k % 2 == 1;
        out.push_back({"nurbs " + std::to_string(k), Surface{random.surface(du, dv, k % 3 == 0, rational)}});
    }
    return out;
}

// The normals an edge's deviation record keeps are handed to the meshers for
// the loop points at the same (u, v): each must be the normal the meshers'
// row-cached surface gives there, bit for bit. The analytic kinds' meshers
// take their normals from the angles, which differ in the last bits from a
// division by the length, so keeping theirs fails here; a NURBS record that
// keeps none would carry nothing and fails too.
TEST(CarriedLoopNormals, EdgeRecordNormalsAreTheMeshersBitForBit)
{
    RandomNurbs random(591);
    for (const NamedSurface& named : surfaces_of_every_kind()) {
        const Surface& s = named.surface;
        const SurfaceAdaptor adaptor(s, false);
        const RowCachedUvSurface meshers(adaptor);
        const SurfaceDomain d = surface_domain(s);
        const bool bounded = s.as<Surface::Nurbs>() != nullptr;
        const double u0 = bounded ? d.u0 : 0.0, u1 = bounded ? d.u1 : 6.0;
        const double v0 = bounded ? d.v0 : -1.0, v1 = bounded ? d.v1 : 1.0;
        std::size_t kept = 0;
        for (int edge = 0; edge < 8; ++edge) {
            // A wandering polyline through the domain, its points on the surface.
            std::vector<std::optional<Vec2>> uv;
            std::vector<Vec3> polyline;
            for (int i = 0; i < 40; ++i) {
                const Vec2 q{random.uniform(u0, u1), random.uniform(v0, v1)};
                uv.push_back(q);
                polyline.push_back(evaluate_surface_point(s, q.x, q.y));
            }
            const EdgeProjection record = edge_projection_deviations(polyline, s, uv, 1e-4, 0.0);
            ASSERT_LE(record.normals.size(), record.uv.size()) << named.name;
            for (std::size_t i = 0; i < record.normals.size(); ++i) {
                if (!record.normals[i] || !record.uv[i]) continue;
                ++kept;
                const Vec2 q = *record.uv[i];
                EXPECT_TRUE(same_bits(*record.normals[i], meshers.normal(q.x, q.y)))
                    << named.name << " at " << q.x << ", " << q.y;
            }
        }
        if (bounded) {
            EXPECT_GT(kept, 0u) << named.name;
        }
    }
}

// A carried normal is taken only where the loop point's (u, v) has its bits:
// the point snapping moved, the one shifted by a period and the one inserted
// are evaluated, whatever is carried near them or for their old place. The
// carried normals are marked so that the test sees which were taken.
TEST(CarriedLoopNormals, TakenOnlyAtTheSameBits)
{
    RandomNurbs random(7);
    const Surface nurbs{random.surface(3, 3, true, true)};
    const SurfaceAdaptor adaptor(nurbs, false);
    const RowCachedUvSurface s(adaptor);
    const Loop sampled{{0.2, 0.2}, {0.8, 0.25}, {1.4, 0.3}, {1.7, 1.1}, {1.0, 1.6}, {0.3, 1.2}};
    const Loop hole{{0.8, 0.8}, {1.1, 0.8}, {1.0, 1.0}};
    const Vec3 mark{0.0, 0.0, 7.0};
    std::vector<KnownNormal> carried;
    for (const Loop* l : {&sampled, &hole}) {
        for (const Vec2& q : *l) carried.push_back({q, mark});
    }
    // What conforming and snapping made of the sampled loop.
    Loop outer = sampled;
    outer[1].x = std::nextafter(outer[1].x, 2.0);     // snapped by one unit in the last place
    outer[4] = {outer[4].x + 1e-3, outer[4].y};       // snapped onto a neighbour's point
    outer.insert(outer.begin() + 3, Vec2{1.6, 0.7});  // inserted by conforming
    const std::vector<bool> moved{false, true, false, true, false, true, false};
    FaceBoundary piece{outer, {}, {hole}, {}, std::nullopt, carried};
    piece.holes_uv[0][2].y = -1.0;  // shifted by a period, say: no longer the carried point
    const std::vector<bool> hole_moved{false, false, true};

    std::vector<Vec3> expected;
    for (std::size_t k = 0; k < outer.size(); ++k) {
        expected.push_back(moved[k] ? s.normal(outer[k].x, outer[k].y) : mark);
    }
    for (std::size_t k = 0; k < hole.size(); ++k) {
        const Vec2 q = piece.holes_uv[0][k];
        expected.push_back(hole_moved[k] ? s.normal(q.x, q.y) : mark);
    }
    EXPECT_EQ(piece_loop_normals(s, piece, 1, {}), expected);

    // The prefix that the near-planarity test leaves goes before what is carried.
    const std::vector<Vec3> prefix{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}};
    expected[0] = prefix[0];
    expected[1] = prefix[1];
    EXPECT_EQ(piece_loop_normals(s, piece, 1, prefix), expected);
}

}  // namespace
}  // namespace morvalden
