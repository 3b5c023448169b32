// The angle cache of the analytic kinds, and the point and normal taken
// together, give the very bits of the plain evaluators, for points and
// normals, whatever order the parameters come in: grid rows and columns that
// hit the cache, grids of nodes with their normals, scattered values that
// collide in its slots and evict each other, and awkward values.

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/error.h"
#include "core/nurbs/analytic_angle_cache.h"
#include "core/nurbs/surface.h"
#include "core/nurbs/surface_normal.h"
#include "support/grid_node_places.h"
#include "support/random_nurbs.h"

namespace morvalden {
namespace {

// Any NaN matches any NaN: which operand's NaN an operation passes on is the
// compiler's choice of operand order, not the evaluator's.
bool same_bits(double a, double b)
{
    return (a != a && b != b) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}
bool same_bits(Vec3 a, Vec3 b) { return same_bits(a.x, b.x) && same_bits(a.y, b.y) && same_bits(a.z, b.z); }

Frame tilted_frame(RandomNurbs& random)
{
    Frame f;
    f.origin = {random.uniform(-50, 50), random.uniform(-50, 50), random.uniform(-50, 50)};
    // Scaled, not quite orthogonal axes: the expressions must not assume unit ones.
    f.x_axis = {random.uniform(0.5, 2), random.uniform(-0.3, 0.3), random.uniform(-0.3, 0.3)};
    f.y_axis = {random.uniform(-0.3, 0.3), random.uniform(0.5, 2), random.uniform(-0.3, 0.3)};
    f.z_axis = {random.uniform(-0.3, 0.3), random.uniform(-0.3, 0.3), random.uniform(0.5, 2)};
    return f;
}

TEST(AnalyticAngleCache, PointsAndNormalsAreThePlainOnesBitForBit)
{
    RandomNurbs random(5);
    const double awkward[] = {0.0, -0.0, 1e-310, 1e300, std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(), 3.141592653589793, -1e9};
    std::vector<Surface> surfaces;
    for (int k = 0; k < 3; ++k) {
        surfaces.push_back(Surface{Surface::Cylinder{tilted_frame(random), random.uniform(0.1, 9)}});
        surfaces.push_back(Surface{Surface::Cone{tilted_frame(random), random.uniform(0, 9), random.uniform(-1.2, 1.2)}});
        surfaces.push_back(Surface{Surface::Sphere{tilted_frame(random), random.uniform(0.1, 9)}});
        surfaces.push_back(Surface{Surface::Torus{tilted_frame(random), random.uniform(2, 9), random.uniform(0.1, 2)}});
    }
    for (const Surface& s : surfaces) {
        ASSERT_TRUE(AnalyticAngleCache::serves(s));
        AnalyticAngleCache cache(s);
        const auto check = [&](double u, double v) {
            ASSERT_TRUE(same_bits(cache.point(u, v), evaluate_surface_point(s, u, v))) << u << " " << v;
            ASSERT_TRUE(same_bits(cache.normal(u, v), evaluate_surface_normal(s, u, v))) << u << " " << v;
            const AnalyticPointNormal both = analytic_point_and_normal(s, u, v);
            ASSERT_TRUE(same_bits(both.point, evaluate_surface_point(s, u, v))) << u << " " << v;
            ASSERT_TRUE(same_bits(both.normal, evaluate_surface_normal(s, u, v))) << u << " " << v;
            const AnalyticPointNormal cached = cache.point_and_normal(u, v);
            ASSERT_TRUE(same_bits(cached.point, evaluate_surface_point(s, u, v))) << u << " " << v;
            ASSERT_TRUE(same_bits(cached.normal, evaluate_surface_normal(s, u, v))) << u << " " << v;
        };
        // A grid walked by rows and again by columns: most angles come from the cache.
        std::vector<double> us, vs;
        for (int i = 0; i < 40; ++i) us.push_back(random.uniform(-7, 7));
        for (int j = 0; j < 90; ++j) vs.push_back(random.uniform(-7, 7));
        for (const double u : us)
            for (const double v : vs) check(u, v);
        for (const double v : vs)
            for (const double u : us) check(u, v);
        // The same grid in one call (90 values of v: a run of 64 and the rest),
        // and single lines of it either way, over warm and cold places.
        const auto check_grid = [&](std::span<const double> gu, std::span<const double> gv) {
            std::vector<Vec3> out(gu.size() * gv.size());
            cache.grid_points(gu, gv, out.data());
            for (std::size_t i = 0; i < gu.size(); ++i)
                for (std::size_t j = 0; j < gv.size(); ++j)
                    ASSERT_TRUE(same_bits(out[i * gv.size() + j], evaluate_surface_point(s, gu[i], gv[j])))
                        << gu[i] << " " << gv[j];
        };
        check_grid(us, vs);
        check_grid(std::span(us).first(1), vs);
        check_grid(us, std::span(vs).last(1));
        check_grid(awkward, awkward);
        check_grid({}, vs);
        // The nodes of a grid with their normals, at places in a shuffled
        // order, a few skipped (whole rows and columns too), so that a v's
        // turn is first met in any column.
        const auto check_nodes = [&](std::span<const double> gu, std::span<const double> gv) {
            const auto [nodes, at] = shuffled_grid_nodes(random, gu.size(), gv.size());
            std::vector<Vec3> points(nodes.size()), normals(nodes.size());
            cache.grid_points_and_normals(gu, gv, at, points.data(), normals.data());
            for (std::size_t k = 0; k < nodes.size(); ++k) {
                const double u = gu[nodes[k].first], v = gv[nodes[k].second];
                ASSERT_TRUE(same_bits(points[k], evaluate_surface_point(s, u, v))) << u << " " << v;
                ASSERT_TRUE(same_bits(normals[k], evaluate_surface_normal(s, u, v))) << u << " " << v;
            }
        };
        check_nodes(us, vs);
        check_nodes(std::span(us).first(1), vs);
        check_nodes(us, std::span(vs).last(1));
        check_nodes(awkward, awkward);
        check_nodes({}, vs);
        // Fewer places than nodes is the caller's fault, not a read past them.
        std::vector<std::uint32_t> short_places(us.size() * vs.size() - 1, 0);
        std::vector<Vec3> none(1);
        EXPECT_THROW(cache.grid_points_and_normals(us, vs, short_places, none.data(), none.data()), InternalError);
        // Short runs of v asked for row after row, as a refinement's probes
        // are, between runs that differ from them in one value's bits (zero
        // and minus zero too), in count or in order.
        std::vector<double> probes(vs.begin(), vs.begin() + 7);
        probes[3] = 0.0;
        std::vector<double> changed = probes;
        changed[3] = -0.0;
        const std::vector<double> reversed(probes.rbegin(), probes.rend());
        const std::vector<std::span<const double>> runs = {probes, probes, changed, probes, std::span(probes).first(6),
                                                           probes, reversed, probes, vs, probes};
        for (std::size_t r = 0; r < runs.size(); ++r) check_grid(std::span(us).subspan(r, 2), runs[r]);
        // Scattered and awkward values, many more than the slots.
        for (int trial = 0; trial < 3000; ++trial) {
            const auto value = [&] {
                return random.integer(0, 5) == 0 ? awkward[random.integer(0, 7)] : random.uniform(-20, 20);
            };
            check(value(), value());
        }
    }
}

TEST(AnalyticAngleCache, ServesOnlyTheKindsWithAngles)
{
    EXPECT_FALSE(AnalyticAngleCache::serves(Surface{Surface::Plane{}}));
    EXPECT_FALSE(AnalyticAngleCache::serves(Surface{Surface::Nurbs{}}));
    EXPECT_TRUE(AnalyticAngleCache::serves(Surface{Surface::Torus{}}));
}

}  // namespace
}  // namespace morvalden
