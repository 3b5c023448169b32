#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string_view>
#include <random>
#include <vector>

#include "core/nurbs/surface.h"
#include "parameter_space/analytic_spread_floor.h"
#include "parameter_space/uv_surface.h"

namespace morvalden {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = std::numbers::pi;

// The spread the collapse-line search measures: the line's seven points as
// the row-cached face surface gives them, the largest distance from the first.
double spread(const UvSurface& s, bool lines_of_v, double t, const std::vector<double>& probes)
{
    std::vector<Vec3> p(probes.size());
    const std::span<const double> line(&t, 1);
    if (lines_of_v) {
        s.grid_points(probes, line, p.data());
    } else {
        s.grid_points(line, probes, p.data());
    }
    double out = 0.0;
    for (std::size_t k = 1; k < p.size(); ++k) out = std::fmax(out, distance(p[k], p[0]));
    return out;
}

std::vector<double> seven(double lo, double hi)
{
    std::vector<double> w(7);
    for (int k = 0; k <= 6; ++k) w[k] = lo + (k * (hi - lo)) / 6;
    return w;
}

// Over turned, scaled and skewed frames far from the origin, every kind and
// both directions, lines anywhere in the range (its ends too) spread at least
// the floor as evaluated; most floors are far above zero.
TEST(AnalyticSpreadFloor, EveryLineOfTheRangeSpreadsAtLeastTheFloor)
{
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const auto direction = [&] {
        for (;;) {
            const Vec3 d{unit(rng), unit(rng), unit(rng)};
            if (length(d) > 0.1 && length(d) <= 1.0) return d / length(d);
        }
    };
    const double skews[] = {0.0, 1e-9, 0.3, 0.999};
    int proved = 0;
    for (int trial = 0; trial < 800; ++trial) {
        SCOPED_TRACE(trial);
        const Vec3 x = direction();
        const Vec3 across = cross(direction(), x);
        const Vec3 y = across / length(across);
        Frame f;
        const double scale = std::pow(10.0, unit(rng));
        f.origin = direction() * std::pow(10.0, 4.0 * std::fabs(unit(rng)));
        f.x_axis = x * scale;
        f.y_axis = (y + direction() * skews[(trial / 8) % 4]) * scale;
        f.z_axis = (cross(x, y) + direction() * skews[(trial / 32) % 4]) * scale;
        const double r = std::pow(10.0, 1.5 * unit(rng));
        const double angle = 1.4 * unit(rng), minor = 1.3 * r * unit(rng);
        const Surface kinds[] = {Surface{Surface::Cylinder{f, r}}, Surface{Surface::Cone{f, r * unit(rng), angle}},
                                 Surface{Surface::Sphere{f, r}}, Surface{Surface::Torus{f, r, minor}}};
        const Surface& s = kinds[trial % 4];
        const SurfaceAdaptor adaptor(s, false);
        const RowCachedUvSurface cached(adaptor);
        const bool lines_of_v = trial % 8 < 4;
        // Angles across, or heights and latitudes across, as wide as a turn
        // or as narrow as a sliver.
        const double width = std::pow(10.0, -6.0 * std::fabs(unit(rng))) * (lines_of_v ? 6.3 : 3.0);
        const double w0 = 3.0 * unit(rng);
        const std::vector<double> probes = seven(w0, w0 + width);
        const double t_lo = (lines_of_v ? 1.5 : 10.0) * unit(rng);
        const double t_hi = t_lo + std::pow(10.0, -3.0 * std::fabs(unit(rng))) * (lines_of_v ? 1.0 : 10.0);
        const double floor = analytic_iso_line_spread_floor(s, lines_of_v, probes, t_lo, t_hi);
        EXPECT_EQ(cached.iso_line_spread_floor(lines_of_v, probes, 0.0, t_lo, t_hi), floor);
        ASSERT_GE(floor, 0.0);
        if (floor > 0.0) ++proved;
        for (int k = 0; k <= 64; ++k) {
            const double t = k == 64 ? t_hi : t_lo + (k * (t_hi - t_lo)) / 64;
            ASSERT_LE(floor, spread(cached, lines_of_v, t, probes)) << surface_kind_name(s) << " t " << t;
        }
    }
    EXPECT_GT(proved, 500);
}

// Where a line of the range does shrink to a point, or the range has no end,
// nothing is shown; other kinds show nothing either.
TEST(AnalyticSpreadFloor, NothingWhereALineCanCollapse)
{
    const Frame f;
    const std::vector<double> probes = seven(0.0, 1.0);
    struct Case {
        const char* name;
        Surface surface;
        bool lines_of_v;
        double t_lo, t_hi;
    };
    const Case cases[] = {
        {"cone apex inside", Surface{Surface::Cone{f, 1.0, 0.5}}, true, -3.0, 0.0},
        {"cone apex at the end", Surface{Surface::Cone{f, 1.0, kPi / 4}}, true, -1.0, 0.0},
        {"sphere pole inside", Surface{Surface::Sphere{f, 2.0}}, true, 0.0, 1.6},
        {"torus spine within the tube", Surface{Surface::Torus{f, 1.0, 1.0}}, true, -kInf, kInf},
        {"cylinder circles without an end", Surface{Surface::Cylinder{f, 1.0}}, true, 0.0, kInf},
        {"no probe apart", Surface{Surface::Cylinder{f, 1.0}}, false, 0.0, 1.0},
        {"a plane", Surface{Surface::Plane{f}}, true, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        const std::vector<double> w = std::string_view(c.name) == "no probe apart" ? std::vector<double>(7, 0.5) : probes;
        EXPECT_EQ(analytic_iso_line_spread_floor(c.surface, c.lines_of_v, w, c.t_lo, c.t_hi), 0.0) << c.name;
    }
    // Off the apex, the pole and without the range's end, the same surfaces show one.
    EXPECT_GT(analytic_iso_line_spread_floor(Surface{Surface::Cone{f, 1.0, 0.5}}, true, probes, 0.0, 3.0), 0.4);
    EXPECT_GT(analytic_iso_line_spread_floor(Surface{Surface::Sphere{f, 2.0}}, true, probes, -1.0, 1.0), 0.4);
    EXPECT_GT(analytic_iso_line_spread_floor(Surface{Surface::Cylinder{f, 1.0}}, false, probes, -kInf, kInf), 0.9);
}

}  // namespace
}  // namespace morvalden
