#include "brep_tessellation/face/loop_normals.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "brep_model/trimmed_brep/edge_refinement_measure.h"
#include "core/nurbs/surface.h"
#include "parameter_space/near_planarity.h"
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

// Counts the normals the meshers' surface evaluates.
class CountingNormals final : public ForwardingUvSurface {
public:
    explicit CountingNormals(const UvSurface& target) : ForwardingUvSurface(target) {}
    Vec3 normal(double u, double v) const override
    {
        ++evaluated;
        return ForwardingUvSurface::normal(u, v);
    }

    mutable std::size_t evaluated = 0;
};

// A loop of `count` points around `centre` at radii up to `radius`.
Loop random_loop(RandomNurbs& random, Vec2 centre, Vec2 radius, std::size_t count)
{
    Loop loop;
    for (std::size_t k = 0; k < count; ++k) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(count);
        const double r = random.uniform(0.5, 1.0);
        loop.push_back({centre.x + radius.x * r * std::cos(a), centre.y + radius.y * r * std::sin(a)});
    }
    return loop;
}

// The near-planarity test and the normals it leaves, completed for the
// meshers, are the same with the carried normals as without, over random
// NURBS faces from tiny (which pass) to wide (which fail early) and cosine
// limits up to one every face passes. Some loop points are carried, some
// carried one unit in the last place off with a marked normal (a point
// snapping moved, which must be evaluated), some not at all; each carried
// normal taken is one evaluation fewer. The meshers' loop normals made from
// what the test leaves are every loop point's normal.
TEST(CarriedLoopNormals, NearPlanarityTakesThemWithTheSameAnswerAndNormals)
{
    RandomNurbs random(5959);
    const Vec3 mark{0.0, 0.0, 7.0};
    std::size_t taken_total = 0, passed = 0, failed = 0;
    for (int face = 0; face < 60; ++face) {
        const Surface nurbs{random.surface(1 + random.integer(0, 3), 1 + random.integer(0, 3), face % 3 == 0,
                                           face % 2 == 1)};
        const SurfaceAdaptor adaptor(nurbs, false);
        const RowCachedUvSurface meshers(adaptor);
        const SurfaceDomain d = surface_domain(nurbs);
        const double scale = std::pow(10.0, random.uniform(-4.0, -0.4));
        const Vec2 centre{(d.u0 + d.u1) / 2, (d.v0 + d.v1) / 2};
        const Vec2 radius{(d.u1 - d.u0) * scale, (d.v1 - d.v0) * scale};
        const std::vector<Loop> loops{random_loop(random, centre, radius, 7 + random.integer(0, 20)),
                                      random_loop(random, centre, radius * 0.3, 3 + random.integer(0, 6))};
        std::vector<KnownNormal> known;
        std::vector<bool> on_record;
        for (const Loop& loop : loops) {
            for (Vec2 q : loop) {
                const std::uint64_t kind = random.integer(0, 3);
                on_record.push_back(kind <= 1);
                if (kind <= 1) known.push_back({q, meshers.normal(q.x, q.y)});
                if (kind == 2) known.push_back({{std::nextafter(q.x, 1e300), q.y}, mark});
                if (kind == 2) known.push_back({{q.x, std::nextafter(q.y, -1e300)}, mark});
            }
        }
        const CarriedNormals carried(known);
        for (const double cos_limit : {0.9993, 0.99, 0.5, -2.0}) {
            const CountingNormals plain_surface(meshers), carried_surface(meshers);
            std::vector<Vec3> plain, taking;
            const bool answer = face_is_nearly_planar(plain_surface, loops, cos_limit, &plain);
            EXPECT_EQ(face_is_nearly_planar(carried_surface, loops, cos_limit, &taking, &carried), answer)
                << face << " " << cos_limit;
            ASSERT_EQ(taking.size(), plain.size()) << face << " " << cos_limit;
            std::size_t taken = 0;
            for (std::size_t k = 0; k < plain.size(); ++k) {
                EXPECT_TRUE(same_bits(taking[k], plain[k])) << face << " " << cos_limit << " at " << k;
                taken += on_record[k] ? 1 : 0;
            }
            EXPECT_EQ(carried_surface.evaluated + taken, plain_surface.evaluated) << face << " " << cos_limit;
            taken_total += taken;
            (answer ? passed : failed) += 1;

            // What the meshers make of it is every loop point's normal.
            const FaceBoundary piece{loops[0], {}, {loops[1]}, {}, std::nullopt, known};
            const std::vector<Vec3> given = piece_loop_normals(meshers, piece, 1, taking, &carried);
            std::vector<Vec3> all;
            for (const Loop& loop : loops) {
                for (const Vec2 q : loop) all.push_back(meshers.normal(q.x, q.y));
            }
            ASSERT_EQ(given.size(), all.size()) << face << " " << cos_limit;
            for (std::size_t k = 0; k < all.size(); ++k) {
                EXPECT_TRUE(same_bits(given[k], all[k])) << face << " " << cos_limit << " at " << k;
            }
        }
    }
    EXPECT_GT(taken_total, 0u);
    EXPECT_GT(passed, 20u);
    EXPECT_GT(failed, 20u);
}

}  // namespace
}  // namespace morvalden
