#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

#include "uv_meshing/grid/interval_split.h"

namespace morvalden {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Rows {
    std::vector<Vec3> start, middle, end;
};

const RefinementCriterion kCriteria[] = {RefinementCriterion::chord_deviation_turn,
                                         RefinementCriterion::period_deviation, RefinementCriterion::chord_deviation,
                                         RefinementCriterion::deviation_only};

// Probe rows along a bent curve, some nearly straight and some turning, with
// an occasional NaN or infinite coordinate.
Rows random_rows(std::mt19937_64& rng, std::size_t probes)
{
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 39);
    Rows r;
    for (std::size_t k = 0; k < probes; ++k) {
        const double scale = std::pow(10.0, 3.0 * unit(rng));
        const Vec3 s{scale * unit(rng), scale * unit(rng), scale * unit(rng)};
        const Vec3 step{scale * unit(rng), scale * unit(rng), scale * unit(rng)};
        const double bend = pick(rng) < 20 ? 1e-6 : 0.3;
        Vec3 m = s + step + Vec3{bend * scale * unit(rng), bend * scale * unit(rng), bend * scale * unit(rng)};
        Vec3 e = s + step * 2.0;
        if (pick(rng) == 0) m.y = kNaN;
        if (pick(rng) == 0) e.z = kInf;
        if (pick(rng) == 0) m = s;  // a collapsed half
        r.start.push_back(s);
        r.middle.push_back(m);
        r.end.push_back(e);
    }
    return r;
}

// The two ways agree over random rows of 0 to 9 probes, with the tolerance and
// limit drawn from the probes' own deviations and chords, so that the strict
// comparisons meet equal values.
TEST(IntervalSplit, PairsAgreeWithThePlainPath)
{
    std::mt19937_64 rng(20261216);
    std::uniform_int_distribution<std::size_t> count(0, 9);
    std::uniform_int_distribution<int> choice(0, 3);
    std::size_t splits = 0, keeps = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const std::size_t probes = count(rng);
        const Rows r = random_rows(rng, probes);
        double tolerance = 1e-3, limit = 10.0;
        if (probes > 0) {
            const std::size_t k = std::uniform_int_distribution<std::size_t>(0, probes - 1)(rng);
            const Vec3 s = r.start[k], m = r.middle[k], e = r.end[k];
            const double values[4] = {length(m - (s + e) * 0.5), length(e - s), length(m - s) / 0.01, 1e-9};
            tolerance = values[choice(rng)];
            limit = values[choice(rng)];
            if (choice(rng) == 0) tolerance = std::nextafter(tolerance, kInf);
            if (choice(rng) == 0) limit = kInf;
        }
        for (const RefinementCriterion c : kCriteria) {
            const bool plain = interval_must_split_plain(c, probes, r.start.data(), r.middle.data(), r.end.data(),
                                                         0.0, 1.0, limit, tolerance);
            const bool paired = interval_must_split(c, probes, r.start.data(), r.middle.data(), r.end.data(), 0.0,
                                                    1.0, limit, tolerance);
            ASSERT_EQ(plain, paired) << "trial " << trial << ", " << probes << " probes";
            (plain ? splits : keeps) += 1;
        }
    }
    // Both answers came up often: the comparison covered both sides.
    EXPECT_GT(splits, 10000u);
    EXPECT_GT(keeps, 10000u);
}

// Rows moved as a whole (turned about an axis and shifted), then each point
// by less than the radius, get the answer of the rows the radius was taken
// from. The points move the ways that change the measures most (chords
// stretched or shrunk, middles pushed off or onto the chord) or at random.
TEST(IntervalSplit, AnswerHoldsWithinItsRadius)
{
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    std::uniform_int_distribution<std::size_t> count(1, 9);
    std::uniform_int_distribution<int> choice(0, 3);
    const auto random_direction = [&] {
        for (;;) {
            const Vec3 d{unit(rng), unit(rng), unit(rng)};
            if (length(d) > 0.1 && length(d) <= 1.0) return d / length(d);
        }
    };
    const auto direction_or = [&](Vec3 d) { return length(d) > 0.0 && std::isfinite(length(d)) ? d / length(d) : random_direction(); };
    std::size_t sure_splits = 0, sure_keeps = 0;
    for (int trial = 0; trial < 20000; ++trial) {
        const std::size_t probes = count(rng);
        Rows r = random_rows(rng, probes);
        const std::size_t k = std::uniform_int_distribution<std::size_t>(0, probes - 1)(rng);
        const Vec3 s = r.start[k], m = r.middle[k], e = r.end[k];
        const double values[4] = {length(m - (s + e) * 0.5), length(e - s), length(m - s) / 0.01, 1e-9};
        // Thresholds a little off the measures, so that some answers are
        // sure for a while and some only just.
        const double nudge = 1.0 + std::pow(10.0, -1.0 - 12.0 * std::fabs(unit(rng))) * unit(rng);
        const double tolerance = values[choice(rng)] * nudge, limit = values[choice(rng)] / nudge;
        // The rows move by at most their size, turn about the origin and
        // shift by at most their size: none goes beyond three sizes.
        double size = 0.0;
        for (std::size_t j = 0; j < probes; ++j)
            size = std::max({size, length(r.start[j]), length(r.middle[j]), length(r.end[j])});
        for (const RefinementCriterion c : kCriteria) {
            // A period's radius is for the rows' answer: the span [0, t1]
            // stays within the limit (the refiner tests the span first).
            const double t1 = c == RefinementCriterion::period_deviation ? 0.0 : 1.0;
            const bool split = interval_must_split(c, probes, r.start.data(), r.middle.data(), r.end.data(), 0.0,
                                                   t1, limit, tolerance);
            const double radius = interval_split_radius(c, probes, r.start.data(), r.middle.data(), r.end.data(),
                                                        limit, tolerance, split, 3.0 * size);
            ASSERT_GE(radius, 0.0);
            // The radius is only for the answer the test gives.
            ASSERT_EQ(interval_split_radius(c, probes, r.start.data(), r.middle.data(), r.end.data(), limit,
                                            tolerance, !split, 3.0 * size),
                      0.0);
            if (!(radius > 0.0)) continue;
            (split ? sure_splits : sure_keeps) += 1;
            // A turn about a random axis and a shift, where its own rounding
            // stays well inside the radius.
            const bool turn = 1e-12 * size < 0.05 * radius;
            const Vec3 axis = random_direction();
            const double angle = 3.0 * unit(rng);
            const Vec3 shift = random_direction() * (size * std::fabs(unit(rng)));
            const auto moved = [&](Vec3 p) {
                if (!turn) return p;
                // Rodrigues' rotation.
                const double c0 = std::cos(angle), s0 = std::sin(angle);
                return p * c0 + cross(axis, p) * s0 + axis * (dot(axis, p) * (1.0 - c0)) + shift;
            };
            const double reach = 0.9 * std::min(radius, size);
            const int mode = choice(rng);
            Rows q = r;
            for (std::size_t j = 0; j < probes; ++j) {
                const Vec3 chord = direction_or(r.end[j] - r.start[j]);
                const Vec3 off = direction_or(r.middle[j] - (r.start[j] + r.end[j]) * 0.5);
                const double sign = mode == 0 ? 1.0 : -1.0;
                Vec3 ds = chord * (-sign * reach), dm = off * (sign * reach), de = chord * (sign * reach);
                if (mode >= 2) {
                    ds = random_direction() * reach;
                    dm = random_direction() * reach;
                    de = random_direction() * reach;
                }
                q.start[j] = moved(r.start[j] + ds);
                q.middle[j] = moved(r.middle[j] + dm);
                q.end[j] = moved(r.end[j] + de);
            }
            ASSERT_EQ(interval_must_split(c, probes, q.start.data(), q.middle.data(), q.end.data(), 0.0, t1, limit,
                                          tolerance),
                      split)
                << "trial " << trial << ", mode " << mode << ", radius " << radius;
        }
    }
    // Sure answers of both kinds were moved.
    EXPECT_GT(sure_splits, 5000u);
    EXPECT_GT(sure_keeps, 2000u);

    // Without a length limit a chord never splits, however far the points
    // move; a deviation right at the tolerance is sure for no distance.
    const std::vector<Vec3> s(2, Vec3{0, 0, 0}), m(2, Vec3{1, 0.5, 0}), e(2, Vec3{2, 0, 0});
    EXPECT_EQ(interval_split_radius(RefinementCriterion::chord_deviation, 2, s.data(), m.data(), e.data(), kInf, kInf,
                                    false, 10.0),
              kInf);
    EXPECT_EQ(interval_split_radius(RefinementCriterion::chord_deviation, 2, s.data(), m.data(), e.data(), kInf, 0.5,
                                    false, 10.0),
              0.0);
    // A deviation of 0.5 over a tolerance of 0.25 holds while the points move
    // less than half the gap: the middle and the chord's middle part by 2 eta.
    const double half_gap = interval_split_radius(RefinementCriterion::chord_deviation, 2, s.data(), m.data(),
                                                  e.data(), kInf, 0.25, true, 10.0);
    EXPECT_GT(half_gap, 0.124);
    EXPECT_LE(half_gap, 0.125);
}

// Each criterion on hand-made rows: a straight row splits on length alone, a
// bent one on deviation, a sharp corner within the tolerance on the turn; a
// period splits on the parameter span.
TEST(IntervalSplit, EachCriterionSplitsOnItsOwnMeasure)
{
    // Three probes: a pair and one taken alone.
    const std::vector<Vec3> s(3, Vec3{0, 0, 0}), e(3, Vec3{2, 0, 0});
    const std::vector<Vec3> straight(3, Vec3{1, 0, 0}), bent(3, Vec3{1, 0.5, 0});
    // Halves of 0.0102 turning by 22 degrees, 0.002 off their chord.
    const std::vector<Vec3> short_end(3, Vec3{0.02, 0, 0}), corner(3, Vec3{0.01, 0.002, 0});
    const auto split = [&](RefinementCriterion c, const std::vector<Vec3>& m, double t1, double limit, double tol,
                           const std::vector<Vec3>* end = nullptr) {
        const Vec3* last = end ? end->data() : e.data();
        const bool plain = interval_must_split_plain(c, 3, s.data(), m.data(), last, 0.0, t1, limit, tol);
        EXPECT_EQ(plain, interval_must_split(c, 3, s.data(), m.data(), last, 0.0, t1, limit, tol));
        return plain;
    };
    using C = RefinementCriterion;
    EXPECT_TRUE(split(C::chord_deviation, straight, 1.0, 1.5, 0.1));
    EXPECT_FALSE(split(C::chord_deviation, straight, 1.0, 2.5, 0.1));
    EXPECT_FALSE(split(C::deviation_only, straight, 1.0, 1.5, 0.1));
    EXPECT_TRUE(split(C::deviation_only, bent, 1.0, 10.0, 0.1));
    EXPECT_FALSE(split(C::chord_deviation, corner, 1.0, 10.0, 0.01, &short_end));
    EXPECT_TRUE(split(C::chord_deviation_turn, corner, 1.0, 10.0, 0.01, &short_end));
    EXPECT_TRUE(split(C::period_deviation, straight, 3.0, 2.0, 0.1));
    EXPECT_FALSE(split(C::period_deviation, straight, 1.0, 2.0, 0.1));
    EXPECT_FALSE(split(C::chord_deviation_turn, bent, 1.0, 10.0, kNaN));
    EXPECT_FALSE(interval_must_split(C::chord_deviation_turn, 0, nullptr, nullptr, nullptr, 0.0, 1.0, 0.0, 0.0));
}

}  // namespace
}  // namespace morvalden
