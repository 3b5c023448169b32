#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <tuple>
#include <span>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "uv_meshing/grid/grid_parameters.h"
#include "uv_meshing/grid/parameter_density.h"
#include "uv_meshing/grid/parameter_refinement.h"
#include "core/numeric.h"
#include "core/nurbs/surface.h"
#include "parameter_space/uv_surface.h"
#include "support/fake_uv_surface.h"

namespace morvalden {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kPi = 3.14159265358979323846;
using List = std::vector<double>;

List evenly(double a, double b, int parts)
{
    List out;
    for (int i = 0; i <= parts; ++i) out.push_back(a + (b - a) * i / parts);
    return out;
}

// A unit vector drawn evenly from the ball's shell.
Vec3 random_direction(std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (;;) {
        const Vec3 d{unit(rng), unit(rng), unit(rng)};
        if (length(d) > 0.1 && length(d) <= 1.0) return d / length(d);
    }
}

// Splits every interval it is asked about (tolerance below any deviation).
void refine_always(const test::FakeUvSurface& s, unsigned depth, List& out)
{
    refine_parameter_interval(RefinementCriterion::deviation_only, ParameterDirection::u, seven_probes(0, 1), s,
                              depth, out, 0.0, 1.0, 0.0, -1.0);
}

TEST(SampleGridParameters, EndsAndBreakpoints)
{
    const test::FakeUvSurface plane = test::scaled_plane(1, 1);
    const auto probes = seven_probes(0, 1);
    struct Case {
        List breaks;
        double a, b;
        List want;
    };
    const Case cases[] = {
        {{0.5}, 2.0, 2.0, {2.0}},                            // zero width: one value
        {{0.0, 1.0, 0.5, 0.25, 0.5}, 1.0, 0.0, {0, 0.25, 0.5, 1}},  // ends once, repeats once, any order
        {{0.5, -1.0, 7.0, kNaN}, 0.0, 1.0, {0, 0.5, 1}},     // outside or NaN breakpoints dropped
        {{0.5}, kNaN, 3.0, {3.0}},                           // a NaN end gives way to the other
        {{0.5}, 3.0, kNaN, {3.0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sample_grid_parameters_u(c.breaks, probes, plane, c.a, c.b, 0.0, 0.1), c.want) << c.a << " " << c.b;
    }
}

TEST(SampleGridParameters, LengthLimitPerDirection)
{
    // point(u, v) = (u, 10 v, 0): chords along v are ten times longer.
    const test::FakeUvSurface plane = test::scaled_plane(1, 10);
    const auto probes = seven_probes(0, 1);
    struct Case {
        ParameterDirection direction;
        double max_edge;
        List want;
    };
    const Case cases[] = {
        {ParameterDirection::u, 0.3, evenly(0, 1, 4)},
        {ParameterDirection::u, 3.0, {0, 1}},
        {ParameterDirection::v, 3.0, evenly(0, 1, 4)},
        {ParameterDirection::v, 0.0, {0, 1}},   // 0, negative and NaN: no limit
        {ParameterDirection::v, -5.0, {0, 1}},
        {ParameterDirection::v, kNaN, {0, 1}},
    };
    for (const Case& c : cases) {
        plane.evaluations = 0;
        const List got = c.direction == ParameterDirection::u
                             ? sample_grid_parameters_u({}, probes, plane, 0, 1, c.max_edge, 1e-3)
                             : sample_grid_parameters_v({}, probes, plane, 0, 1, c.max_edge, 1e-3);
        EXPECT_EQ(got, c.want) << c.max_edge;
        // 7 probes at both ends, then one middle row of 7 per test: 1 + 2 + 4
        // tests when halved twice, 1 when accepted at once.
        EXPECT_EQ(plane.evaluations, got.size() == 5 ? 7u * (2u + 7u) : 7u * (2u + 1u)) << c.max_edge;
    }
}

TEST(RefineParameterInterval, Criteria)
{
    // A V along u: ends at height 0.1, middle at 0, so the deviation is 0.1,
    // the half-chords are 0.51 long and turn by 22.6 degrees (over a quarter
    // radian). A flatter one, of height 0.05, turns by 11.4 degrees.
    const test::FakeUvSurface vee([](double u, double v) { return Vec3{u, 0.2 * std::fabs(u - 0.5), v}; });
    const test::FakeUvSurface flat_vee([](double u, double v) { return Vec3{u, 0.1 * std::fabs(u - 0.5), v}; });
    // A circle of period 1 in u: start, middle and end of [0, 2] coincide.
    const test::FakeUvSurface ring([](double u, double v) {
        return Vec3{std::cos(2 * kPi * u), std::sin(2 * kPi * u), v};
    });
    const auto probes = seven_probes(0, 1);
    struct Case {
        const char* name;
        const test::FakeUvSurface* surface;
        RefinementCriterion criterion;
        double t1, limit, tolerance;
        bool split;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"turn splits", &flat_vee, RefinementCriterion::chord_deviation_turn, 1, inf, 0.3, true},
        {"turn needs long halves", &flat_vee, RefinementCriterion::chord_deviation_turn, 1, inf, 0.6, false},
        {"a quarter radian splits short halves", &vee, RefinementCriterion::chord_deviation_turn, 1, inf, 0.6, true},
        {"but not halves below a hundredth of the tolerance", &vee, RefinementCriterion::chord_deviation_turn, 1, inf,
         60, false},
        {"no turn test", &vee, RefinementCriterion::chord_deviation, 1, inf, 0.3, false},
        {"deviation", &vee, RefinementCriterion::deviation_only, 1, inf, 0.09, true},
        {"chord", &vee, RefinementCriterion::chord_deviation, 1, 0.9, 0.3, true},
        {"chord ignored", &vee, RefinementCriterion::deviation_only, 1, 0.9, 0.3, false},
        {"two periods", &ring, RefinementCriterion::period_deviation, 2, 1.0, 10.0, true},
        {"one period", &ring, RefinementCriterion::period_deviation, 1, 1.0, 10.0, false},
        {"NaN tolerance", &vee, RefinementCriterion::deviation_only, 1, inf, kNaN, false},
    };
    for (const Case& c : cases) {
        List out;
        refine_parameter_interval(c.criterion, ParameterDirection::u, probes, *c.surface, 0, out, 0, c.t1, c.limit,
                                  c.tolerance);
        EXPECT_EQ(!out.empty(), c.split) << c.name;
        if (c.split) {
            EXPECT_EQ(out[out.size() / 2], c.t1 / 2) << c.name;
        }
    }
    // No probes: nothing is evaluated and nothing split, even a period.
    ring.evaluations = 0;
    List out;
    refine_parameter_interval(RefinementCriterion::period_deviation, ParameterDirection::u, {}, ring, 0, out, 0, 5,
                              1.0, 0.0);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(ring.evaluations, 0u);
}

TEST(SampleGridParameters, AThinCylinderStaysRound)
{
    // A cylinder of radius 3 with the chord tolerance 9.2 of its 2000 length:
    // its end points, middle and every chord are within the tolerance of one
    // another, so only the turn keeps it round: no interval may turn by over
    // half a radian, and a whole turn is never one interval with both ends at
    // one point.
    const test::FakeUvSurface cylinder = test::angle_height_cylinder(3.0);
    for (const double start : {-kPi, kPi}) {
        SCOPED_TRACE(start);
        const List u = sample_grid_parameters_u({}, seven_probes(0, 2000), cylinder, start, start + 2 * kPi, 201.2, 9.2);
        ASSERT_GE(u.size(), 14u);
        for (std::size_t i = 1; i < u.size(); ++i) EXPECT_LE(u[i] - u[i - 1], 0.5) << i;
    }
}

TEST(RefineParameterInterval, DepthAndBudgetBoundTheWork)
{
    // From depth 10, six levels (10 .. 15) may split: 63 values, 63 tests,
    // each evaluating its middle row of 7 probes; the two end rows once.
    const test::FakeUvSurface plane = test::scaled_plane(1, 1);
    List out;
    refine_always(plane, 10, out);
    const List all = evenly(0, 1, 64);
    EXPECT_EQ(out, List(all.begin() + 1, all.end() - 1));
    EXPECT_EQ(plane.evaluations, (2u + 63u) * 7u);

    // With 1999 values already there, only the left-most path is refined (16
    // tests); the midpoints it decided are still appended, in order.
    plane.evaluations = 0;
    List full(1999, -1.0);
    refine_always(plane, 0, full);
    ASSERT_EQ(full.size(), 1999u + 16u);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(full[1999 + k], std::ldexp(1.0, k - 16)) << k;
    EXPECT_EQ(plane.evaluations, (2u + 16u) * 7u);

    // A whole list on a surface that never satisfies the test: the budget of
    // 2000 values holds (plus the at most 16 pending midpoints and the end).
    plane.evaluations = 0;
    const List capped = sample_grid_parameters_u({}, seven_probes(0, 1), plane, 0, 1, 1e-9, 1e-3);
    EXPECT_GE(capped.size(), 2000u);
    EXPECT_LE(capped.size(), 2000u + 17u);
    EXPECT_TRUE(std::is_sorted(capped.begin(), capped.end()));
    EXPECT_LE(plane.evaluations, 2020u * 21u);
}

// Lists refined through a row store are those refined without one; a second
// list over the same surface, direction and probes at a shorter length limit
// evaluates only the rows the first did not; other probes or another
// direction start the store over.
TEST(RefinementRowStore, SharedRowsChangeNoList)
{
    const test::FakeUvSurface cylinder = test::angle_height_cylinder(3.0);
    const auto probes = seven_probes(0, 20);
    const auto fresh = [&](std::span<const double> p, double limit, bool along_u) {
        const std::uint64_t before = cylinder.evaluations;
        const List out = along_u ? sample_grid_parameters_u(List{1.0}, p, cylinder, 0, 2 * kPi, limit, 0.1)
                                 : sample_grid_parameters_v({}, p, cylinder, 0, 20, limit, 0.01);
        return std::pair{out, cylinder.evaluations - before};
    };
    RefinementRowStore rows;
    const auto stored = [&](std::span<const double> p, double limit, bool along_u) {
        const std::uint64_t before = cylinder.evaluations;
        const List out = along_u ? sample_grid_parameters_u(List{1.0}, p, cylinder, 0, 2 * kPi, limit, 0.1, &rows)
                                 : sample_grid_parameters_v({}, p, cylinder, 0, 20, limit, 0.01, &rows);
        return std::pair{out, cylinder.evaluations - before};
    };
    const auto [coarse, coarse_cost] = fresh(probes, 5.0, true);
    const auto [fine, fine_cost] = fresh(probes, 0.5, true);
    ASSERT_GT(fine.size(), coarse.size());

    const auto [coarse_kept, coarse_kept_cost] = stored(probes, 5.0, true);
    EXPECT_EQ(coarse_kept, coarse);
    EXPECT_EQ(coarse_kept_cost, coarse_cost);
    EXPECT_EQ(rows.size(), coarse_cost / probes.size());
    const auto [fine_kept, fine_kept_cost] = stored(probes, 0.5, true);
    EXPECT_EQ(fine_kept, fine);
    // Every row of the coarse list is one of the fine list's.
    EXPECT_EQ(fine_kept_cost, fine_cost - coarse_cost);

    const auto across = seven_probes(0, 2 * kPi);
    EXPECT_EQ(stored(across, 0.5, false).first, fresh(across, 0.5, false).first);
    // Back to the first probes: their rows went when the store was bound to others.
    EXPECT_EQ(stored(probes, 5.0, true), std::pair(coarse, coarse_cost));
    // A list of thousands of rows, kept in many blocks, twice over: the
    // second pass reads every row from the store and evaluates none.
    const auto [dense, dense_cost] = fresh(probes, 0.005, true);
    ASSERT_GT(dense.size(), 1000u);
    EXPECT_EQ(stored(probes, 0.005, true).first, dense);
    EXPECT_EQ(stored(probes, 0.005, true), std::pair(dense, std::uint64_t{0}));
}

// Along u of a cylinder, cone, sphere or torus, and along v of a sphere or
// torus, the intervals of a depth lend each other their answers: the lists are the plain refinement's bit for bit
// (through a wrapper that hides the turn, without a store), over turned,
// scaled and skewed frames, ranges with breakpoints, and limits and
// tolerances from coarse to fine, a second list at a shorter limit reusing
// the store. Most rows are never evaluated.
TEST(RefinementRowStore, TurnedIntervalsLendTheirAnswers)
{
    std::mt19937_64 rng(20261219);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const auto direction = [&] { return random_direction(rng); };
    const double skews[] = {0.0, 1e-13, 1e-9, 1e-4};
    std::size_t lent_rows = 0, plain_rows = 0, lent_v_rows = 0, plain_v_rows = 0;
    for (int trial = 0; trial < 240; ++trial) {
        const Vec3 x = direction();
        const Vec3 across = cross(direction(), x);
        const Vec3 y = across / length(across);
        Frame f;
        const double scale = std::pow(10.0, 0.5 * unit(rng));
        f.origin = direction() * std::pow(10.0, 3.0 * std::fabs(unit(rng)));
        f.x_axis = x * scale;
        f.y_axis = (y + direction() * skews[(trial / 4) % 4]) * scale;
        f.z_axis = cross(x, y) * scale;
        const double r = std::pow(10.0, 1.5 * unit(rng));
        const double angle = 0.6 * unit(rng), minor = r * unit(rng);
        const Surface kinds[] = {Surface{Surface::Cylinder{f, r}}, Surface{Surface::Cone{f, r, angle}},
                                 Surface{Surface::Sphere{f, r}}, Surface{Surface::Torus{f, 4.0 * r, minor}}};
        const Surface& s = kinds[trial % 4];
        SurfaceAdaptor adaptor(s, false);
        const RowCachedUvSurface cached(adaptor);
        const ForwardingUvSurface plain(adaptor);
        ASSERT_TRUE(cached.u_turn(seven_probes(0, 1)).has_value());
        ASSERT_FALSE(plain.u_turn(seven_probes(0, 1)).has_value());
        const double a = 4.0 * unit(rng), b = a + 0.1 + 6.0 * std::fabs(unit(rng));
        const List breaks = trial % 3 == 0 ? List{a + (b - a) / 3.0} : List{};
        const double below = -1.5 * std::fabs(unit(rng));
        const auto probes = seven_probes(below, 1.5 * std::fabs(unit(rng)));
        const double size = r * scale;
        const double tolerance = size * std::pow(10.0, -1.0 - 3.0 * std::fabs(unit(rng)));
        const double coarse = size * std::pow(10.0, unit(rng));
        const double limits[] = {coarse, size * std::pow(10.0, -0.5 - 1.5 * std::fabs(unit(rng)))};
        RefinementRowStore lent_store, plain_store;
        for (const double limit : limits) {
            const List lent = sample_grid_parameters_u(breaks, probes, cached, a, b, limit, tolerance, &lent_store);
            const List fresh = sample_grid_parameters_u(breaks, probes, plain, a, b, limit, tolerance);
            ASSERT_EQ(std::memcmp(lent.data(), fresh.data(), sizeof(double) * std::min(lent.size(), fresh.size())), 0)
                << surface_kind_name(s) << " trial " << trial;
            ASSERT_EQ(lent.size(), fresh.size()) << surface_kind_name(s) << " trial " << trial;
            EXPECT_EQ(sample_grid_parameters_u(breaks, probes, plain, a, b, limit, tolerance, &plain_store), fresh);
        }
        lent_rows += lent_store.size();
        plain_rows += plain_store.size();
        // Along v the lines of a sphere or torus turn, each about its own axis.
        const bool turns_in_v = s.as<Surface::Sphere>() || s.as<Surface::Torus>();
        ASSERT_EQ(cached.v_turn(probes).has_value(), turns_in_v);
        ASSERT_FALSE(plain.v_turn(probes).has_value());
        if (!turns_in_v) continue;
        const auto u_probes = seven_probes(a, b);
        const double c = -1.5 + 1.5 * std::fabs(unit(rng)), e = c + 0.1 + 1.5 * std::fabs(unit(rng));
        const List v_breaks = trial % 3 == 1 ? List{c + (e - c) / 3.0} : List{};
        RefinementRowStore lent_v_store, plain_v_store;
        for (const double limit : limits) {
            const List lent = sample_grid_parameters_v(v_breaks, u_probes, cached, c, e, limit, tolerance, &lent_v_store);
            const List fresh = sample_grid_parameters_v(v_breaks, u_probes, plain, c, e, limit, tolerance, &plain_v_store);
            ASSERT_EQ(std::memcmp(lent.data(), fresh.data(), sizeof(double) * std::min(lent.size(), fresh.size())), 0)
                << surface_kind_name(s) << " trial " << trial;
            ASSERT_EQ(lent.size(), fresh.size()) << surface_kind_name(s) << " trial " << trial;
        }
        lent_v_rows += lent_v_store.size();
        plain_v_rows += plain_v_store.size();
    }
    EXPECT_LT(lent_rows * 2, plain_rows);
    EXPECT_LT(lent_v_rows * 2, plain_v_rows);
}

TEST(GridParametersForSurface, PeriodSplitsWideIntervalsThenUniformMerge)
{
    // Closed in u with period 1 over [0, 24]: halved until no interval is wider
    // than the period (32 of 0.75), then merged with 32 uniform parts.
    test::FakeUvSurface ring([](double u, double v) { return Vec3{std::cos(2 * kPi * u), std::sin(2 * kPi * u), v}; });
    ring.closed = {true, false};
    ring.surface_domain = {0, 1, 0, 1};
    const GridParameters closed = grid_parameters_for_surface(ring, 0, 0, 24, 1, 10.0);
    EXPECT_EQ(closed.u, evenly(0, 24, 32));
    EXPECT_EQ(closed.v, evenly(0, 1, 12));

    // Open, or closed over a domain of zero width: no period, twelve parts.
    for (const SurfaceDomain domain : {SurfaceDomain{0, 1, 0, 1}, SurfaceDomain{1, 1, 0, 1}}) {
        ring.closed = {domain.u0 == domain.u1, false};
        ring.surface_domain = domain;
        EXPECT_EQ(grid_parameters_for_surface(ring, 0, 0, 24, 1, 10.0).u, evenly(0, 24, 12));
    }

    // Breakpoints come from the surface, per direction.
    test::FakeUvSurface plane = test::scaled_plane(1, 1);
    plane.breaks = {{0.05}, {0.5, 0.0}};
    const GridParameters with_breaks = grid_parameters_for_surface(plane, 0, 0, 1, 1, 0.1);
    List want_u = evenly(0, 1, 12);
    want_u.insert(want_u.begin() + 1, 0.05);
    EXPECT_EQ(with_breaks.u, want_u);
    EXPECT_EQ(with_breaks.v, evenly(0, 1, 12));
}

// Both lists bit for bit, so that a -0 end tells from a 0 one.
bool same_grid_bits(const GridParameters& a, const GridParameters& b)
{
    const auto same = [](const List& x, const List& y) {
        return x.size() == y.size() && std::memcmp(x.data(), y.data(), sizeof(double) * x.size()) == 0;
    };
    return same(a.u, b.u) && same(a.v, b.v);
}

// A wrapper that counts the rows it is asked for and passes on the turns of
// its target: refinements through it lend answers as through the target.
class CountingTurns final : public ForwardingUvSurface {
public:
    explicit CountingTurns(const UvSurface& target) : ForwardingUvSurface(target), target_(&target) {}
    void grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out) const override
    {
        ++rows;
        target_->grid_points(us, vs, out);
    }
    std::optional<AngleTurnBound> u_turn(std::span<const double> vs) const override { return target_->u_turn(vs); }
    std::optional<AngleTurnBound> v_turn(std::span<const double> us) const override { return target_->v_turn(us); }
    mutable std::size_t rows = 0;

private:
    const UvSurface* target_;
};

// The period refinement lends the deviation's answers between intervals of
// a depth as the other criteria do, but never to an interval wider than the
// period: over windows within, across and several times the period, with a
// breakpoint that leaves a first interval just within it and a second just
// beyond, the lists (and the whole grids) are the plain refinement's bit for
// bit, from tolerances that split nothing to ones that split much.
TEST(GridParametersForSurface, PeriodRefinementLendsOnlyWithinThePeriod)
{
    std::mt19937_64 rng(20261220);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const auto direction = [&] { return random_direction(rng); };
    std::size_t lent_rows = 0, plain_rows = 0;
    for (int trial = 0; trial < 160; ++trial) {
        const Vec3 x = direction();
        const Vec3 across = cross(direction(), x);
        const Vec3 y = across / length(across);
        Frame f;
        f.origin = direction() * std::pow(10.0, 2.0 * std::fabs(unit(rng)));
        f.x_axis = x;
        f.y_axis = y;
        f.z_axis = cross(x, y);
        const double r = std::pow(10.0, unit(rng));
        const Surface kinds[] = {Surface{Surface::Cylinder{f, r}}, Surface{Surface::Cone{f, r, 0.4 * unit(rng)}},
                                 Surface{Surface::Sphere{f, r}}, Surface{Surface::Torus{f, 3.0 * r, r}}};
        const Surface& s = kinds[trial % 4];
        SurfaceAdaptor adaptor(s, false);
        const RowCachedUvSurface cached(adaptor);
        const CountingTurns counted(cached);
        const ForwardingUvSurface plain(adaptor);
        const CountingTurns plain_counted(plain);
        ASSERT_TRUE(counted.u_turn(seven_probes(0, 1)).has_value());
        const double period = 2.0 * kPi;
        const double widths[] = {0.4 * period, 1.5 * period, 3.0 * period + 0.1};
        const double width = widths[(trial / 4) % 3];
        const double a = 4.0 * unit(rng), b = a + width;
        const double step = std::ldexp(period, -40);
        const List breaks = trial % 2 == 0 ? List{a + period - step} : List{};
        const double tolerances[] = {1e3 * r, r * std::pow(10.0, -1.0 - 3.0 * std::fabs(unit(rng)))};
        const double tolerance = tolerances[(trial / 12) % 2];
        const auto probes = seven_probes(-1.5 * std::fabs(unit(rng)), 1.5 * std::fabs(unit(rng)));
        RefinementRowStore store;
        const List lent = refined_parameter_list(RefinementCriterion::period_deviation, ParameterDirection::u, breaks,
                                                 probes, counted, a, b, period, tolerance, &store);
        const List fresh = refined_parameter_list(RefinementCriterion::period_deviation, ParameterDirection::u, breaks,
                                                  probes, plain_counted, a, b, period, tolerance);
        ASSERT_EQ(lent.size(), fresh.size()) << surface_kind_name(s) << " trial " << trial;
        ASSERT_EQ(std::memcmp(lent.data(), fresh.data(), sizeof(double) * lent.size()), 0)
            << surface_kind_name(s) << " trial " << trial;
        lent_rows += counted.rows;
        plain_rows += plain_counted.rows;
        // The whole grid, v across the sphere's poles.
        const double v0 = s.as<Surface::Sphere>() ? -kPi / 2 : -1.0, v1 = s.as<Surface::Sphere>() ? kPi / 2 : 2.0;
        EXPECT_TRUE(same_grid_bits(grid_parameters_for_surface(cached, a, v0, b, v1, tolerance),
                                   grid_parameters_for_surface(plain, a, v0, b, v1, tolerance)))
            << surface_kind_name(s) << " trial " << trial;
    }
    EXPECT_LT(lent_rows * 2, plain_rows);
}

TEST(GridParametersForSurface, AKeptGridAnswersOnlyTheArgumentsItWasWorkedOutFor)
{
    test::FakeUvSurface tube = test::angle_height_cylinder(2.0);
    tube.closed = {true, false};
    tube.surface_domain = {0, 2 * kPi, 0, 1};
    const RectangleGrid kept = rectangle_grid_for_surface(tube, 0.0, 0.0, 5.0, 1.0, 0.01);
    EXPECT_TRUE(same_grid_bits(kept.grid, grid_parameters_for_surface(tube, 0.0, 0.0, 5.0, 1.0, 0.01)));
    tube.evaluations = 0;
    EXPECT_TRUE(same_grid_bits(grid_parameters_for_surface(tube, 0.0, 0.0, 5.0, 1.0, 0.01, kept), kept.grid));
    EXPECT_EQ(tube.evaluations, 0u);

    // Each differs from the kept call in one argument, and its grid from the kept one.
    struct Case {
        const char* name;
        double u0, v0, u1, v1, tolerance;
    };
    const Case cases[] = {
        {"u0", 0.5, 0.0, 5.0, 1.0, 0.01},        {"v0", 0.0, -0.5, 5.0, 1.0, 0.01},
        {"u1", 0.0, 0.0, 4.0, 1.0, 0.01},        {"v1", 0.0, 0.0, 5.0, 2.0, 0.01},
        {"tolerance", 0.0, 0.0, 5.0, 1.0, 0.001}, {"u0 -0", -0.0, 0.0, 5.0, 1.0, 0.01},
        {"v0 -0", 0.0, -0.0, 5.0, 1.0, 0.01},
    };
    for (const Case& c : cases) {
        const GridParameters plain = grid_parameters_for_surface(tube, c.u0, c.v0, c.u1, c.v1, c.tolerance);
        EXPECT_FALSE(same_grid_bits(plain, kept.grid)) << c.name;
        EXPECT_TRUE(same_grid_bits(grid_parameters_for_surface(tube, c.u0, c.v0, c.u1, c.v1, c.tolerance, kept), plain))
            << c.name;
    }
}

TEST(MergeUniformParameters, Table)
{
    struct Case {
        List list;
        double a, b;
        List want;
    };
    const Case cases[] = {
        {{3.0}, 3.0, 3.0, {3.0}},
        {{}, 0.0, 12.0, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},  // the ends are not added
        {{0.0, 0.5 + 1e-10, 1.0}, 0.0, 1.0, evenly(0, 1, 12)},  // within 1e-9 of 6/12: dropped
        {evenly(0, 1, 19), 0.0, 1.0, evenly(0, 1, 19)},        // twenty values: 19 uniform parts, not 12
    };
    for (const Case& c : cases) EXPECT_EQ(merge_uniform_parameters(c.list, c.a, c.b), c.want) << c.list.size();

    // Farther than 1e-9 from 6/12: both kept.
    const List kept = merge_uniform_parameters(List{0.0, 0.5 + 1e-8, 1.0}, 0, 1);
    ASSERT_EQ(kept.size(), 14u);
    EXPECT_EQ(kept[6], 0.5);
    EXPECT_EQ(kept[7], 0.5 + 1e-8);
    // A NaN sorts last and is never within reach of a kept value.
    const List with_nan = merge_uniform_parameters(List{0, 1, kNaN}, 0, 1);
    ASSERT_EQ(with_nan.size(), 14u);
    EXPECT_TRUE(std::isnan(with_nan.back()));
}

// The merge of a list in order gives what sorting the list with the even
// division gives, bit for bit: refined lists with values on the division,
// -0 beside the division's 0, repeats, ranges of zero width and either way
// round, and lists out of order or holding NaN or infinities.
TEST(MergeUniformParameters, MergedAsSorted)
{
    const auto sorted_merge = [](const List& list, double a, double b) {
        const std::size_t k = std::max<std::size_t>(list.empty() ? 0 : list.size() - 1, 12);
        List all = list;
        for (std::size_t i = 1; i < k; ++i) all.push_back((static_cast<double>(i) * (b - a)) / static_cast<double>(k) + a);
        std::sort(all.begin(), all.end(), total_order_less);
        List out;
        for (const double t : all)
            if (out.empty() || !(std::fabs(t - out.back()) <= 1e-9 * std::fabs(b - a))) out.push_back(t);
        return out;
    };
    std::mt19937_64 rng(20261221);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::vector<std::tuple<List, double, double>> cases = {
        {{-1.0, -0.0, 1.0}, -1.0, 1.0},       {{0.0, 0.5, 0.5, 1.0}, 0.0, 1.0},  {{2.0, 2.0}, 2.0, 2.0},
        {{0.0, 1.0}, 1.0, 0.0},               {{1.0, 0.0, 0.5}, 0.0, 1.0},       {{0.0, kNaN, 1.0}, 0.0, 1.0},
        {{-kInf, 0.0, kInf}, 0.0, 1.0},       {{}, 0.0, kInf},                   {{0.0, 1.0}, 0.0, kNaN},
    };
    for (int trial = 0; trial < 300; ++trial) {
        const double a = 10.0 * unit(rng), b = a + std::pow(10.0, 3.0 * unit(rng));
        List list = evenly(a, b, 1 + trial % 40);
        // Midpoints inserted as refinement places them.
        for (std::size_t i = list.size() - 1; i > 0; --i)
            if (unit(rng) > 0.3) list.insert(list.begin() + static_cast<std::ptrdiff_t>(i), (list[i - 1] + list[i]) * 0.5);
        cases.emplace_back(list, a, b);
    }
    for (const auto& [list, a, b] : cases) {
        const List want = sorted_merge(list, a, b), got = merge_uniform_parameters(list, a, b);
        ASSERT_EQ(got.size(), want.size()) << list.size();
        EXPECT_EQ(std::memcmp(got.data(), want.data(), sizeof(double) * got.size()), 0) << list.size();
    }
}

TEST(CapUvGridSize, Table)
{
    struct Case {
        std::size_t nu, nv, want_u, want_v;
    };
    const Case cases[] = {
        {1000, 1000, 707, 707}, {501, 1000, 500, 999}, {2, 300000, 2, 273861},
        {1, 1000000, 1, 1000000}, {700, 700, 700, 700}, {3, 400000, 2, 258198},
    };
    for (const Case& c : cases) {
        const List u = evenly(0, 1, static_cast<int>(c.nu) - 1 + (c.nu == 1));
        const List v = evenly(0, 1, static_cast<int>(c.nv) - 1);
        const GridParameters got = cap_uv_grid_size(List(u.begin(), u.begin() + static_cast<long>(c.nu)), v);
        EXPECT_EQ(got.u.size(), c.want_u) << c.nu << "x" << c.nv;
        EXPECT_EQ(got.v.size(), c.want_v) << c.nu << "x" << c.nv;
        EXPECT_EQ(got.v.front(), 0.0);
        EXPECT_EQ(got.v.back(), 1.0);
    }
}

TEST(ResampleParameterList, PicksEvenlyAndDropsRepeats)
{
    const List list{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(resample_parameter_list(list, 4), (List{0, 3, 6, 9}));
    EXPECT_EQ(resample_parameter_list(list, 3), (List{0, 4, 9}));  // (1 x 9) / 2 rounds down
    EXPECT_EQ(resample_parameter_list(list, 10), list);
    EXPECT_EQ(resample_parameter_list(list, 1), list);
    EXPECT_EQ(resample_parameter_list(List{0, 0, 0, 0, 1}, 3), (List{0, 1}));
}

TEST(DensifyParameterList, Table)
{
    struct Case {
        List list;
        double a, b;
        List want;
    };
    const Case cases[] = {
        {{0, 1, 2, 10}, 0, 6, {0, 1, 2, 4, 6, 8, 10}},
        {{0, 1, 2, 10}, 6, 6, {0, 1, 2, 10}},            // zero step
        {{0, 1, 2, 10}, kNaN, 6, {0, 1, 2, 10}},         // NaN step
        {{10, 2, 1, 0}, 0, 6, {10, 8, 6, 4, 2, 1, 0}},   // descending works alike
        {{0, 1.9999995}, 0, 1, {0, 0.99999975, 1.9999995}},  // just under two steps still splits
        {{0, 1.999998}, 0, 1, {0, 1.999998}},
        {{}, 0, 1, {}},
        {{5}, 0, 1, {5}},
    };
    for (const Case& c : cases) EXPECT_EQ(densify_parameter_list(c.list, c.a, c.b), c.want) << c.list.size();

    // A list far outside its range cannot ask for unbounded memory.
    const List wild = densify_parameter_list(List{0, 1e300, 0, 1e300}, 0, 1e-300);
    EXPECT_LE(wild.size(), 4u + (1u << 20));
    EXPECT_EQ(wild.back(), 1e300);
}

}  // namespace
}  // namespace morvalden
