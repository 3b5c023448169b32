#include "core/nurbs/iso_line_spread_floor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/nurbs/nurbs_surface.h"
#include "support/random_nurbs.h"

namespace morvalden {
namespace {

// The largest distance from the line's point at probes[0] to its points at the
// others, as the collapse-line search measures it.
double spread(const NurbsSurface& s, bool vary_u, const std::vector<double>& probes, double t)
{
    const auto at = [&](double w) { return vary_u ? evaluate_nurbs_surface(s, w, t) : evaluate_nurbs_surface(s, t, w); };
    const Vec3 first = at(probes[0]);
    double largest = 0.0;
    for (std::size_t k = 1; k < probes.size(); ++k) largest = std::fmax(largest, distance(at(probes[k]), first));
    return largest;
}

// Random sheets (rational or not, clamped or not, creases from repeated knots),
// some with one control row or column pulled to a single point or almost so,
// which pinches the lines there; probes anywhere over the domain and beyond.
// The floor is never above the spread of any line tried, at random places,
// at every knot, at and past the ends; and it is positive often enough to matter.
TEST(IsoLineSpreadFloor, NeverExceedsTheSpreadOfAnyLine)
{
    RandomNurbs random(2024);
    int positive = 0, pinched = 0;
    for (int round = 0; round < 400; ++round) {
        SCOPED_TRACE(round);
        const bool vary_u = round % 2 == 0;
        NurbsSurface s = random.surface(random.integer(1, 4), random.integer(1, 4), round % 3 != 0, round % 5 < 2);
        const std::uint64_t count_t = vary_u ? s.count_v : s.count_u;
        const std::uint64_t count_w = vary_u ? s.count_u : s.count_v;
        const int pinch = round % 4;  // 0 none, 1 to a point, 2 almost, 3 none
        if (pinch == 1 || pinch == 2) {
            ++pinched;
            const std::uint64_t j = random.integer(0, count_t - 1);
            const Vec3 centre{1.0, 1.0, 0.0};
            for (std::uint64_t i = 0; i < count_w; ++i) {
                Vec3& p = vary_u ? s.control_points[i * s.count_v + j] : s.control_points[j * s.count_v + i];
                p = pinch == 1 ? centre : centre + Vec3{1e-11 * static_cast<double>(i), 0.0, 0.0};
            }
        }
        const std::vector<double>& knots_w = vary_u ? s.knots_u : s.knots_v;
        const std::vector<double>& knots_t = vary_u ? s.knots_v : s.knots_u;
        const double w0 = knots_w.front() - 0.1, w1 = knots_w.back() + 0.1;
        double lo = random.uniform(w0, w1), hi = random.uniform(w0, w1);
        if (hi < lo) std::swap(lo, hi);
        std::vector<double> probes(7);
        for (int k = 0; k <= 6; ++k) probes[k] = lo + (k * (hi - lo)) / 6;

        const double floor = nurbs_iso_line_spread_floor(s, vary_u, probes);
        ASSERT_GE(floor, 0.0);
        if (floor > 0.0) ++positive;
        // Asked only whether it exceeds some value, the floor may stop short
        // of the full one, never on the other side of that value.
        for (const double enough : {0.0, 0.5 * floor, floor, 1.5 * floor, random.uniform(0.0, 0.5)}) {
            const double quick = nurbs_iso_line_spread_floor(s, vary_u, probes, enough);
            ASSERT_LE(quick, floor) << "enough " << enough;
            ASSERT_EQ(quick > enough, floor > enough) << "enough " << enough;
        }
        std::vector<double> ts(knots_t);
        ts.push_back(knots_t.front() - 1.0);
        ts.push_back(knots_t.back() + 1.0);
        for (int k = 0; k < 200; ++k) ts.push_back(random.uniform(knots_t.front(), knots_t.back()));
        for (const double t : ts) ASSERT_LE(floor, spread(s, vary_u, probes, t)) << "t " << t;
    }
    EXPECT_GT(positive, 100);
    EXPECT_GT(pinched, 100);
}

// Polynomial sheets whose lines bend far more than they lie apart: one curve
// swept along a short offset, each row moved a little (at times enough that
// two rows cross). The hulls of two lines overlap, so only their difference
// can keep a floor; it must hold at every t, and for a pure sweep (every line
// a translate of one curve) it must be the spread itself, less the margin.
// Rational sheets swept alike must keep to their true spread as well.
TEST(IsoLineSpreadFloor, BentSweptLinesKeepTheFloorOfTheirDifference)
{
    RandomNurbs random(99);
    int positive = 0, crossing = 0;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        const bool vary_u = round % 2 == 0;
        const std::uint64_t p = random.integer(1, 3), q = random.integer(1, 8);
        // Every fourth sheet rational: its lines are no longer translates.
        const bool rational = round % 4 == 3;
        NurbsSurface s = random.surface(vary_u ? p : q, vary_u ? q : p, round % 5 != 0, rational);
        const std::uint64_t count_w = vary_u ? s.count_u : s.count_v;
        const std::uint64_t count_t = vary_u ? s.count_v : s.count_u;
        const std::vector<Vec3> curve = random.points(count_t);
        const Vec3 offset{random.uniform(-0.01, 0.01), random.uniform(-0.01, 0.01), random.uniform(-0.01, 0.01)};
        const int kind = round % 3;  // 0 pure sweep, 1 rows moved a little, 2 moved enough to cross
        crossing += kind == 2;
        const double jitter = kind == 0 ? 0.0 : kind == 1 ? 1e-4 : 0.05;
        for (std::uint64_t i = 0; i < count_w; ++i) {
            for (std::uint64_t j = 0; j < count_t; ++j) {
                Vec3& c = vary_u ? s.control_points[i * s.count_v + j] : s.control_points[j * s.count_v + i];
                c = curve[j] + static_cast<double>(i) * offset +
                    jitter * Vec3{random.uniform(-1, 1), random.uniform(-1, 1), random.uniform(-1, 1)};
            }
        }
        const std::vector<double>& knots_w = vary_u ? s.knots_u : s.knots_v;
        const std::vector<double>& knots_t = vary_u ? s.knots_v : s.knots_u;
        const double w0 = knots_w[vary_u ? s.degree_u : s.degree_v], w1 = knots_w[count_w];
        std::vector<double> probes(7);
        for (int k = 0; k <= 6; ++k) probes[k] = w0 + (k * (w1 - w0)) / 6;

        const double floor = nurbs_iso_line_spread_floor(s, vary_u, probes);
        ASSERT_GE(floor, 0.0);
        positive += floor > 0.0;
        std::vector<double> ts(knots_t);
        for (int k = 0; k < 100; ++k) ts.push_back(random.uniform(knots_t.front(), knots_t.back()));
        double least = std::numeric_limits<double>::infinity();
        for (const double t : ts) {
            const double measured = spread(s, vary_u, probes, t);
            ASSERT_LE(floor, measured) << "t " << t;
            least = std::fmin(least, measured);
        }
        if (kind == 0 && !rational) {
            EXPECT_NEAR(floor, least, 1e-9);
        }
    }
    EXPECT_GT(positive, 150);
    EXPECT_GT(crossing, 50);
}

// A line that shrinks to a point leaves no floor; so does a net the bound
// cannot vouch for, or a single probe.
TEST(IsoLineSpreadFloor, NothingWhereALineCollapsesOrTheNetIsUnfit)
{
    RandomNurbs random(7);
    const NurbsSurface sheet = random.surface(2, 1, true, false);
    const std::vector<double> probes{0.0, 0.25, 0.5, 0.75, 1.0};
    ASSERT_GT(nurbs_iso_line_spread_floor(sheet, true, probes), 0.1);

    NurbsSurface pole = sheet;  // row v = 0 pulled to one point
    for (std::uint64_t i = 0; i < pole.count_u; ++i) pole.control_points[i * pole.count_v] = {0.5, 0.5, 0.0};
    NurbsSurface zero_weight = sheet;
    zero_weight.weights[1] = 0.0;
    NurbsSurface not_finite = sheet;
    not_finite.control_points[2].y = std::numeric_limits<double>::quiet_NaN();
    NurbsSurface disordered = sheet;
    std::swap(disordered.knots_u[2], disordered.knots_u[disordered.knots_u.size() - 3]);
    disordered.knots_u[2] += 0.5;
    struct Case {
        const char* name;
        const NurbsSurface* surface;
        std::vector<double> probes;
    };
    const std::vector<Case> cases{
        {"pole row", &pole, probes},        {"zero weight", &zero_weight, probes},
        {"NaN point", &not_finite, probes}, {"disordered knots", &disordered, probes},
        {"one probe", &sheet, {0.5}},       {"probes outside, clamped together", &sheet, {2.0, 3.0, 4.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nurbs_iso_line_spread_floor(*c.surface, true, c.probes), 0.0);
    }
}

}  // namespace
}  // namespace morvalden
