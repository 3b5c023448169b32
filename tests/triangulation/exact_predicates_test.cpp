#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/processor_features.h"
#include "triangulation/cdt/exact_predicates.h"

namespace morvalden {
namespace {

// A 512-bit two's complement integer: enough for the in-circle determinant of
// coordinates that are multiples of 2^-60 below 2^10 in magnitude.
struct Wide {
    std::array<std::uint32_t, 16> limb{};

    static Wide of(std::int64_t v, int shift)
    {
        Wide w;
        const bool negative = v < 0;
        std::uint64_t m = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        for (int bit = 0; bit < 64; ++bit)
            if (m >> bit & 1) w.limb[(bit + shift) / 32] |= std::uint32_t{1} << ((bit + shift) % 32);
        return negative ? -w : w;
    }
    friend Wide operator+(const Wide& a, const Wide& b)
    {
        Wide r;
        std::uint64_t carry = 0;
        for (int i = 0; i < 16; ++i) {
            carry += std::uint64_t{a.limb[i]} + b.limb[i];
            r.limb[i] = static_cast<std::uint32_t>(carry);
            carry >>= 32;
        }
        return r;
    }
    Wide operator-() const
    {
        Wide r;
        for (int i = 0; i < 16; ++i) r.limb[i] = ~limb[i];
        return r + of(1, 0);
    }
    friend Wide operator-(const Wide& a, const Wide& b) { return a + (-b); }
    friend Wide operator*(const Wide& a, const Wide& b)
    {
        Wide r;
        for (int i = 0; i < 16; ++i) {
            std::uint64_t carry = 0;
            for (int j = 0; i + j < 16; ++j) {
                carry += std::uint64_t{a.limb[i]} * b.limb[j] + r.limb[i + j];
                r.limb[i + j] = static_cast<std::uint32_t>(carry);
                carry >>= 32;
            }
        }
        return r;
    }
    int sign() const
    {
        if (limb[15] >> 31) return -1;
        for (const std::uint32_t l : limb)
            if (l) return 1;
        return 0;
    }
};

// x exactly, in units of 2^-60; x must be 0 or of magnitude in [2^-8, 2^10).
Wide exact(double x)
{
    if (x == 0.0) return Wide{};
    int e = 0;
    const double f = std::frexp(x, &e);
    const auto mantissa = static_cast<std::int64_t>(std::ldexp(f, 53));
    return Wide::of(mantissa, e - 53 + 60);
}

int reference_orient(Vec2 a, Vec2 b, Vec2 c)
{
    const Wide acx = exact(a.x) - exact(c.x), acy = exact(a.y) - exact(c.y);
    const Wide bcx = exact(b.x) - exact(c.x), bcy = exact(b.y) - exact(c.y);
    return (acx * bcy - acy * bcx).sign();
}

int reference_incircle(Vec2 a, Vec2 b, Vec2 c, Vec2 d)
{
    const Wide adx = exact(a.x) - exact(d.x), ady = exact(a.y) - exact(d.y);
    const Wide bdx = exact(b.x) - exact(d.x), bdy = exact(b.y) - exact(d.y);
    const Wide cdx = exact(c.x) - exact(d.x), cdy = exact(c.y) - exact(d.y);
    const Wide alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
    return (alift * (bdx * cdy - bdy * cdx) + blift * (cdx * ady - cdy * adx) + clift * (adx * bdy - ady * bdx))
        .sign();
}

int sign(double v) { return (v > 0.0) - (v < 0.0); }

// Moves x by `steps` units in the last place.
double nudge(double x, int steps)
{
    for (; steps > 0; --steps) x = std::nextafter(x, INFINITY);
    for (; steps < 0; ++steps) x = std::nextafter(x, -INFINITY);
    return x;
}

TEST(ExactPredicates, PointsNearALineOnTheUlpGrid)
{
    // orient2d((12, 12), (24, 24), p) = 12 (p.y - p.x): the sign is that of j - i,
    // which the plain floating-point formula gets wrong on this grid.
    const double ulp = std::ldexp(1.0, -53);
    for (int i = 0; i < 64; ++i)
        for (int j = 0; j < 64; ++j) {
            const Vec2 p{0.5 + i * ulp, 0.5 + j * ulp};
            EXPECT_EQ(sign(orient2d({12, 12}, {24, 24}, p)), (j > i) - (j < i)) << i << " " << j;
        }
}

TEST(ExactPredicates, CocircularPointsAndOneUlpOff)
{
    struct Case {
        Vec2 a, b, c, d;
        int expected;
    };
    const double third = 1.0 / 3.0;
    const Case cases[] = {
        {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, 0},
        {{1, 0}, {0, 1}, {-1, 0}, {0, nudge(-1.0, 1)}, 1},
        {{1, 0}, {0, 1}, {-1, 0}, {0, nudge(-1.0, -1)}, -1},
        {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, 0},
        {{1, 0}, {-1, 0}, {0, 1}, {0, nudge(-1.0, 1)}, -1},  // clockwise triple flips the sign
        // Translated off the grid of exact differences.
        {{1 + third, third}, {third, 1 + third}, {-1 + third, third}, {third, -1 + third},
         reference_incircle({1 + third, third}, {third, 1 + third}, {-1 + third, third}, {third, -1 + third})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sign(incircle(c.a, c.b, c.c, c.d)), c.expected);
        const double lo_x = std::min({c.a.x, c.b.x, c.c.x, c.d.x}), hi_x = std::max({c.a.x, c.b.x, c.c.x, c.d.x});
        const double lo_y = std::min({c.a.y, c.b.y, c.c.y, c.d.y}), hi_y = std::max({c.a.y, c.b.y, c.c.y, c.d.y});
        EXPECT_EQ(incircle_sign_in_box(c.a, c.b, c.c, c.d, incircle_box_bound(hi_x - lo_x, hi_y - lo_y)), c.expected);
    }
}

// Nearly degenerate configurations of every kind the adaptive stages meet
// (exact and inexact coordinate differences), against 512-bit integers.
TEST(ExactPredicates, AgreeWithWideIntegersNearDegeneracy)
{
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> coord(-100.0, 100.0);
    std::uniform_int_distribution<int> steps(-3, 3);
    const auto snap = [](double x) { return std::fabs(x) < 0.01 ? 0.0 : x; };
    const auto point = [&] { return Vec2{snap(coord(rng)), snap(coord(rng))}; };
    const auto near = [&](Vec2 p) { return Vec2{snap(nudge(p.x, steps(rng))), snap(nudge(p.y, steps(rng)))}; };
    int zeros = 0;
    for (int round = 0; round < 20000; ++round) {
        Vec2 a = point(), b = point();
        // c on the line a-b, rounded, then a few ulps off; every third round on
        // integer points, where it often stays exactly on the line.
        double t = std::uniform_real_distribution<double>(-2.0, 3.0)(rng);
        if (round % 3 == 0) {
            a = {std::round(a.x / 4), std::round(a.y / 4)};
            b = {std::round(b.x / 4), std::round(b.y / 4)};
            t = std::round(t);
        }
        const Vec2 c = near({snap(a.x + t * (b.x - a.x)), snap(a.y + t * (b.y - a.y))});
        const int o = reference_orient(a, b, c);
        ASSERT_EQ(sign(orient2d(a, b, c)), o) << round;
        ASSERT_EQ(sign(orient2d(b, c, a)), o) << round;
        ASSERT_EQ(sign(orient2d(b, a, c)), -o) << round;
        zeros += o == 0;

        // d on the circle through a, b, c (centre and radius rounded), a few ulps off;
        // or a rotated copy of an exactly cocircular integer square.
        Vec2 d;
        if (round % 2 == 0) {
            const double angle = std::uniform_real_distribution<double>(0.0, 6.28)(rng);
            const Vec2 centre = point();
            const double r = std::uniform_real_distribution<double>(1.0, 50.0)(rng);
            const Vec2 p[4] = {{centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)},
                               {centre.x - r * std::sin(angle), centre.y + r * std::cos(angle)},
                               {centre.x - r * std::cos(angle), centre.y - r * std::sin(angle)},
                               {centre.x + r * std::sin(angle), centre.y - r * std::cos(angle)}};
            const Vec2 q = near(p[3]);
            const Vec2 pa{snap(p[0].x), snap(p[0].y)}, pb{snap(p[1].x), snap(p[1].y)}, pc{snap(p[2].x), snap(p[2].y)};
            ASSERT_EQ(sign(incircle(pa, pb, pc, q)), reference_incircle(pa, pb, pc, q)) << round;
            continue;
        }
        const int k = 1 + static_cast<int>(rng() % 20);
        const Vec2 base = {std::round(coord(rng)), std::round(coord(rng))};
        const Vec2 sq[4] = {{base.x + k, base.y}, {base.x, base.y + k}, {base.x - k, base.y}, {base.x, base.y - k}};
        d = near(sq[3]);
        ASSERT_EQ(sign(incircle(sq[0], sq[1], sq[2], d)), reference_incircle(sq[0], sq[1], sq[2], d)) << round;
    }
    EXPECT_GT(zeros, 0);  // the exactly collinear case was met too
}

// The box bound only skips work: the result is the plain test's to the bit,
// also where the points' own bound comes near the box's (the corners of the
// box, a third of it) and the determinant near that bound, where a box bound
// set too low would return the fast determinant in place of the adaptive one.
TEST(ExactPredicates, InCircleWithABoxBoundIsThePlainTest)
{
    std::mt19937_64 rng(20261217);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto nudge_by = [&](double x) {
        const double ulps = std::ldexp(unit(rng) - 0.5, static_cast<int>(rng() % 24));
        return x + ulps * (std::nextafter(std::fabs(x), INFINITY) - std::fabs(x));
    };
    int adaptive = 0;
    for (int round = 0; round < 40000; ++round) {
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 160) - 80);
        const Vec2 lo{(unit(rng) - 0.5) * 8 * scale, (unit(rng) - 0.5) * 8 * scale};
        const Vec2 hi{lo.x + (0.25 + unit(rng)) * scale, lo.y + (0.25 + unit(rng)) * scale};
        Vec2 p[4];
        if (round % 2 == 0) {
            // Near a circle inside the box, one point now and then anywhere in it.
            const Vec2 centre{0.5 * (lo.x + hi.x), 0.5 * (lo.y + hi.y)};
            const double r = 0.5 * std::min(hi.x - lo.x, hi.y - lo.y);
            for (Vec2& q : p) {
                const double angle = unit(rng) * 6.283185307179586;
                q = {centre.x + r * std::cos(angle), centre.y + r * std::sin(angle)};
            }
            p[3] = {nudge_by(p[3].x), nudge_by(p[3].y)};
            if (round % 8 == 0) p[round % 3] = {lo.x + unit(rng) * (hi.x - lo.x), lo.y + unit(rng) * (hi.y - lo.y)};
        } else {
            // The corners, in any order, a little off.
            const Vec2 corners[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
            const int first = static_cast<int>(rng() % 4), turn = rng() % 2 ? 1 : 3;
            for (int k = 0; k < 4; ++k) {
                const Vec2 c = corners[(first + k * turn) % 4];
                p[k] = {nudge_by(c.x), nudge_by(c.y)};
            }
        }
        Vec2 box_lo = p[0], box_hi = p[0];
        for (const Vec2 q : p) {
            box_lo = {std::min(box_lo.x, q.x), std::min(box_lo.y, q.y)};
            box_hi = {std::max(box_hi.x, q.x), std::max(box_hi.y, q.y)};
        }
        const double bound = incircle_box_bound(box_hi.x - box_lo.x, box_hi.y - box_lo.y);
        const double plain = incircle(p[0], p[1], p[2], p[3]);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(incircle_in_box(p[0], p[1], p[2], p[3], bound)),
                  std::bit_cast<std::uint64_t>(plain))
            << round;
        // The sign alone, with the box bound and with none, where only the
        // points' own bound and the adaptive stages settle a determinant.
        ASSERT_EQ(incircle_sign_in_box(p[0], p[1], p[2], p[3], bound), sign(plain)) << round;
        ASSERT_EQ(incircle_sign_in_box(p[0], p[1], p[2], p[3], INFINITY), sign(plain)) << round;
        const double adx = p[0].x - p[3].x, ady = p[0].y - p[3].y, bdx = p[1].x - p[3].x, bdy = p[1].y - p[3].y;
        const double cdx = p[2].x - p[3].x, cdy = p[2].y - p[3].y;
        const double fast = (adx * adx + ady * ady) * (bdx * cdy - cdx * bdy) +
                            (bdx * bdx + bdy * bdy) * (cdx * ady - adx * cdy) +
                            (cdx * cdx + cdy * cdy) * (adx * bdy - bdx * ady);
        adaptive += std::bit_cast<std::uint64_t>(fast) != std::bit_cast<std::uint64_t>(plain);
    }
    EXPECT_GT(adaptive, 500);  // the adaptive stages answered often
}

// The same for orientation: three points near a line across their box,
// the box's diagonal at most, where its bound and the points' own meet.
TEST(ExactPredicates, OrientationWithABoxBoundIsThePlainTest)
{
    std::mt19937_64 rng(20261218);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const auto nudge_by = [&](double x) {
        const double ulps = std::ldexp(unit(rng) - 0.5, static_cast<int>(rng() % 4));
        return x + ulps * (std::nextafter(std::fabs(x), INFINITY) - std::fabs(x));
    };
    int adaptive = 0;
    int zeros = 0;
    for (int round = 0; round < 40000; ++round) {
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 160) - 80);
        const Vec2 a{(unit(rng) - 0.5) * 8 * scale, (unit(rng) - 0.5) * 8 * scale};
        const Vec2 b{a.x + (unit(rng) - 0.5) * scale, a.y + (unit(rng) - 0.5) * scale};
        const double t = round % 2 ? unit(rng) : static_cast<double>(rng() % 2);
        Vec2 p[3] = {a, b, {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)}};
        for (Vec2& q : p) q = {nudge_by(q.x), nudge_by(q.y)};
        if (round % 3 == 1) std::swap(p[0], p[2]);
        Vec2 lo = p[0], hi = p[0];
        for (const Vec2 q : p) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
        }
        const double bound = orient_box_bound(hi.x - lo.x, hi.y - lo.y);
        const double plain = orient2d(p[0], p[1], p[2]);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(orient2d_in_box(p[0], p[1], p[2], bound)),
                  std::bit_cast<std::uint64_t>(plain))
            << round;
        ASSERT_EQ(orient2d_sign_in_box(p[0], p[1], p[2], bound), sign(plain)) << round;
        ASSERT_EQ(orient2d_sign_in_box(p[0], p[1], p[2], INFINITY), sign(plain)) << round;
        // From the differences of the third point, as the walk gives them.
        const DoublePair c = coordinate_pair(p[2]);
        const DoublePair ca = c - coordinate_pair(p[0]), cb = c - coordinate_pair(p[1]);
        ASSERT_EQ(orient2d_sign_from_differences(ca, cb, p[0], p[1], p[2], bound), sign(plain)) << round;
        ASSERT_EQ(orient2d_sign_from_differences(ca, cb, p[0], p[1], p[2], INFINITY), sign(plain)) << round;
        zeros += plain == 0.0;
        const double fast = (p[0].x - p[2].x) * (p[1].y - p[2].y) - (p[0].y - p[2].y) * (p[1].x - p[2].x);
        adaptive += std::bit_cast<std::uint64_t>(fast) != std::bit_cast<std::uint64_t>(plain);
    }
    EXPECT_GT(adaptive, 500);  // the adaptive stages answered often
    EXPECT_GT(zeros, 0);       // and exactly collinear points
}

// The flip test after an insertion asks whether the new point lies in the
// circle of the triangle across an edge, where the plain question is whether
// that triangle's far corner lies in the circle through the edge and the new
// point: an even permutation of the four points. The sign follows the parity
// of any permutation exactly, with the box bound too, on cocircular points and
// points a few ulps off a circle, where the fast stage alone would not know it.
TEST(ExactPredicates, InCircleSignFollowsThePermutationOfItsPoints)
{
    std::mt19937_64 rng(20261220);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::uniform_int_distribution<int> steps(-2, 2);
    int zeros = 0, unsettled = 0;
    for (int round = 0; round < 4000; ++round) {
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 100) - 50);
        const Vec2 centre{(unit(rng) - 0.5) * 16 * scale, (unit(rng) - 0.5) * 16 * scale};
        Vec2 p[4];
        if (round % 2 == 0) {
            // Corners of a square on the grid of the scale: exactly cocircular,
            // then now and then one of them a step off.
            const double k = scale * static_cast<double>(1 + rng() % 8);
            const Vec2 c{std::round(centre.x / scale) * scale, std::round(centre.y / scale) * scale};
            p[0] = {c.x + k, c.y};
            p[1] = {c.x, c.y + k};
            p[2] = {c.x - k, c.y};
            p[3] = {c.x, c.y - k};
            if (round % 6 == 0) p[rng() % 4].y += steps(rng) * scale;
        } else {
            // Rounded points of one circle, each a few ulps off.
            for (Vec2& q : p) {
                const double angle = unit(rng) * 6.283185307179586;
                q = {nudge(centre.x + scale * std::cos(angle), steps(rng)),
                     nudge(centre.y + scale * std::sin(angle), steps(rng))};
            }
        }
        Vec2 lo = p[0], hi = p[0];
        for (const Vec2 q : p) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
        }
        const double bound = incircle_box_bound(hi.x - lo.x, hi.y - lo.y);
        const int expected = sign(incircle(p[0], p[1], p[2], p[3]));
        zeros += expected == 0;
        unsettled += !(std::fabs(detail::IncircleFastStage(p[0], p[1], p[2], p[3]).det) > bound);
        std::array<int, 4> order{0, 1, 2, 3};
        do {
            int inversions = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = i + 1; j < 4; ++j) inversions += order[i] > order[j];
            const int parity = inversions % 2 == 0 ? 1 : -1;
            ASSERT_EQ(incircle_sign_in_box(p[order[0]], p[order[1]], p[order[2]], p[order[3]], bound), parity * expected)
                << round << " " << order[0] << order[1] << order[2] << order[3];
        } while (std::next_permutation(order.begin(), order.end()));
    }
    EXPECT_GT(zeros, 500);
    EXPECT_GT(unsettled, 1000);
}

// The in-circle fast stage takes its products and sums two at a time: wherever
// the points' own bound settles the sign, the value is the scalar formula's to
// the bit, on points of any scale and offset, also on grids where many
// products are exact and ties between orders of summing would show.
TEST(ExactPredicates, InCircleFastStageIsTheScalarFormula)
{
    std::mt19937_64 rng(20261219);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int settled = 0;
    const int rounds = 100000;
    for (int round = 0; round < rounds; ++round) {
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 120) - 60);
        const Vec2 offset{unit(rng) * 64 * scale, unit(rng) * 64 * scale};
        Vec2 p[4];
        for (Vec2& q : p) {
            q = {unit(rng), unit(rng)};
            if (round % 4 == 0) q = {std::round(16 * q.x), std::round(16 * q.y)};
            q = {offset.x + q.x * scale, offset.y + q.y * scale};
        }
        const double adx = p[0].x - p[3].x, ady = p[0].y - p[3].y, bdx = p[1].x - p[3].x, bdy = p[1].y - p[3].y;
        const double cdx = p[2].x - p[3].x, cdy = p[2].y - p[3].y;
        const double bdxcdy = bdx * cdy, cdxbdy = cdx * bdy, cdxady = cdx * ady, adxcdy = adx * cdy;
        const double adxbdy = adx * bdy, bdxady = bdx * ady;
        const double alift = adx * adx + ady * ady, blift = bdx * bdx + bdy * bdy, clift = cdx * cdx + cdy * cdy;
        const double fast = alift * (bdxcdy - cdxbdy) + blift * (cdxady - adxcdy) + clift * (adxbdy - bdxady);
        const double permanent = (std::fabs(bdxcdy) + std::fabs(cdxbdy)) * alift +
                                 (std::fabs(cdxady) + std::fabs(adxcdy)) * blift +
                                 (std::fabs(adxbdy) + std::fabs(bdxady)) * clift;
        if (!(std::fabs(fast) > detail::kIncircleBoundA * permanent)) continue;
        ++settled;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(incircle(p[0], p[1], p[2], p[3])), std::bit_cast<std::uint64_t>(fast))
            << round;
    }
    EXPECT_GT(settled, rounds / 2);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The AVX copy of the bulk insertion joins a pair's lanes by horizontal
// subtraction and addition, of one pair or two: the same values as the
// swapped lanes to the bit, for lanes of any bits (signed zeros, equal
// lanes, overflow, subnormals, NaNs of different payloads, where the order
// of a difference picks the one kept), and so the same fast stage and signs
// of both tests on near-degenerate points.
TEST(ExactPredicates, VexLanesJoinAsTheSwappedLanes)
{
    if (!processor_runs_avx()) GTEST_SKIP() << "no AVX";
    const auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    const auto nan = [](std::uint64_t payload) { return std::bit_cast<double>(0x7ff8000000000000u | payload); };
    std::vector<std::array<double, 2>> pairs = {
        {0.0, -0.0}, {-0.0, 0.0}, {-0.0, -0.0}, {0.0, 0.0}, {1.5, 1.5}, {-3.0, 3.0},
        {0x1p1023, -0x1p1023}, {0x1p1023, 0x1p1023}, {INFINITY, INFINITY}, {-INFINITY, INFINITY},
        {0x1p-1074, 0x1p-1073}, {0x1p-1022, -0x1p-1074}, {1.0, 0x1p-60}, {0x1p-60, 1.0},
        {nan(1), nan(2)}, {nan(2), nan(1)}, {nan(3), 1.0}, {1.0, nan(3)}};
    std::mt19937_64 rng(20261221);
    for (int i = 0; i < 20000; ++i) pairs.push_back({std::bit_cast<double>(rng()), std::bit_cast<double>(rng())});
    for (const auto& [x, y] : pairs) {
        const DoublePair v{x, y};
        ASSERT_EQ(bits(VexLanes::difference(v)), bits(SwappedLanes::difference(v))) << x << " " << y;
        // Which of two NaNs a sum keeps is the compiler's choice, as it may
        // take the operands of an addition in either order.
        if (std::isnan(x) && std::isnan(y)) {
            ASSERT_TRUE(std::isnan(VexLanes::sum(v)));
            continue;
        }
        ASSERT_EQ(bits(VexLanes::sum(v)), bits(SwappedLanes::sum(v))) << x << " " << y;
        // Two pairs at once, each lane from its own pair.
        const DoublePair w{y * 0.5, x}, vex = VexLanes::sums(v, w), swapped = SwappedLanes::sums(v, w);
        ASSERT_EQ(bits(vex[0]), bits(swapped[0])) << x << " " << y;
        if (std::isnan(w[0]) && std::isnan(w[1])) continue;
        ASSERT_EQ(bits(vex[1]), bits(swapped[1])) << x << " " << y;
    }
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 20000; ++round) {
        const double scale = std::ldexp(1.0, static_cast<int>(rng() % 120) - 60);
        const Vec2 centre{(unit(rng) - 0.5) * 16 * scale, (unit(rng) - 0.5) * 16 * scale};
        Vec2 p[4];
        for (Vec2& q : p) {
            const double angle = unit(rng) * 6.283185307179586;
            q = {nudge(centre.x + scale * std::cos(angle), static_cast<int>(rng() % 5) - 2),
                 nudge(centre.y + scale * std::sin(angle), static_cast<int>(rng() % 5) - 2)};
            if (round % 4 == 0) q = {std::round(q.x / scale) * scale, std::round(q.y / scale) * scale};
        }
        Vec2 lo = p[0], hi = p[0];
        for (const Vec2 q : p) {
            lo = {std::min(lo.x, q.x), std::min(lo.y, q.y)};
            hi = {std::max(hi.x, q.x), std::max(hi.y, q.y)};
        }
        const detail::IncircleFastStage plain(p[0], p[1], p[2], p[3]);
        const detail::IncircleFastStage vex(p[0], p[1], p[2], p[3], VexLanes{});
        ASSERT_EQ(bits(vex.det), bits(plain.det)) << round;
        ASSERT_EQ(bits(vex.clift), bits(plain.clift)) << round;
        ASSERT_EQ(bits(vex.lift_ab[0]), bits(plain.lift_ab[0])) << round;
        ASSERT_EQ(bits(vex.lift_ab[1]), bits(plain.lift_ab[1])) << round;
        const double in_bound = incircle_box_bound(hi.x - lo.x, hi.y - lo.y);
        ASSERT_EQ(incircle_sign_in_box<VexLanes>(p[0], p[1], p[2], p[3], in_bound),
                  incircle_sign_in_box(p[0], p[1], p[2], p[3], in_bound))
            << round;
        const DoublePair c = coordinate_pair(p[2]);
        const DoublePair ca = c - coordinate_pair(p[0]), cb = c - coordinate_pair(p[1]);
        const double on_bound = orient_box_bound(hi.x - lo.x, hi.y - lo.y);
        ASSERT_EQ(orient2d_sign_from_differences<VexLanes>(ca, cb, p[0], p[1], p[2], on_bound),
                  orient2d_sign_from_differences(ca, cb, p[0], p[1], p[2], on_bound))
            << round;
    }
}
#endif

}  // namespace
}  // namespace morvalden
