// The point and first derivatives of a Newton step: exact for a NURBS surface
// where a difference would measure one smooth slope (scaled as the clamped
// difference is at the rectangle's border), the differences of the searches
// across crease knots; the point always the evaluator's bits.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "core/nurbs/nurbs_row_cache.h"
#include "core/nurbs/nurbs_surface.h"
#include "core/nurbs/surface.h"
#include "core/nurbs/surface_creases.h"
#include "core/nurbs/surface_derivatives.h"
#include "core/nurbs/surface_tangents.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"

namespace morvalden {
namespace {

TEST(KnotCreaseBetween, FindsKnotsRepeatedDegreeTimesInTheHalfOpenInterval)
{
    struct Case {
        std::vector<double> knots;
        std::uint64_t degree;
        double a, b;
        bool crease;
    };
    const Case cases[] = {
        // Quadratic: 1 single (smooth), 2 double (a crease).
        {{0, 0, 0, 1, 2, 2, 3, 3, 3}, 2, 0.4, 0.6, false},
        {{0, 0, 0, 1, 2, 2, 3, 3, 3}, 2, 0.9, 1.1, false},
        {{0, 0, 0, 1, 2, 2, 3, 3, 3}, 2, 1.9, 2.1, true},
        {{0, 0, 0, 1, 2, 2, 3, 3, 3}, 2, 1.5, 2.0, true},
        {{0, 0, 0, 1, 2, 2, 3, 3, 3}, 2, 2.0, 2.5, false},
        {{0, 0, 0, 1, 2, 2, 3, 3, 3}, 2, 0.5, 2.5, true},
        // Degree 1: every interior knot.
        {{0, 0, 1, 2, 2}, 1, 0.9, 1.1, true},
        // Two knots closer than the margin make one double knot.
        {{0, 0, 0, 1, 1 + 1e-12, 2, 2, 2}, 2, 0.9, 1.1, true},
        // Cubic with a double knot: still smooth in the first derivative.
        {{0, 0, 0, 0, 1, 1, 2, 2, 2, 2}, 3, 0.9, 1.1, false},
        // More knots in between than the degree: a cluster, taken as a crease.
        {{0, 0, 0, 0, 1, 1.1, 1.2, 1.3, 2, 2, 2, 2}, 3, 0.5, 1.5, true},
        // A single span holds no knot between any two places, beyond its ends
        // and over disordered knots too.
        {{0, 0, 0, 1, 1, 1}, 2, -1.0, 2.0, false},
        {{0, 0, 1, 1}, 1, 0.0, 1.0, false},
        {{0, 0, 0, 3, 1, 1}, 2, 0.5, 2.5, false},
    };
    for (const Case& c : cases) {
        const std::uint64_t n = c.knots.size() - c.degree - 2;
        EXPECT_EQ(knot_crease_between(c.knots, c.degree, n, c.a, c.b), c.crease)
            << "degree " << c.degree << " over (" << c.a << ", " << c.b << "]";
    }
}

// The memo answers as the plain test over walks that mostly stay inside one
// span (where it answers alone), cross knots, leave the domain, step
// backwards, and over lists it must not search (out of order, NaN). Short
// lists (at most p spans, answered without a search when no knot is a
// crease) come with and without crease knots, repeated or within the margin.
TEST(KnotCreaseBetween, MemoAnswersAsThePlainTest)
{
    RandomNurbs random(23);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int list = 0; list < 400; ++list) {
        const std::uint64_t p = random.integer(1, 5);
        const std::uint64_t spans = list % 4 == 1 ? random.integer(0, p - 1) : random.integer(0, 6);
        std::vector<double> knots = random.knots(p, p + 1 + spans, list % 2 == 0);
        const std::uint64_t n = knots.size() - p - 2;
        if (list % 10 == 3) std::swap(knots[p + 1], knots[knots.size() - p - 2]);
        if (list % 10 == 5) knots[random.integer(0, knots.size() - 1)] = nan;
        if (list % 10 == 9) knots[p + 1] = knots[p];  // an empty span where the domain starts
        if (list % 8 == 7 && n > p) {
            // An interior knot repeated p times, its copies a little apart
            // (within the margin) every other list.
            const std::uint64_t i = random.integer(p + 1, n);
            for (std::uint64_t j = i + 1; j < i + p && j <= n; ++j) knots[j] = knots[i] + (list % 16 == 7 ? 1e-13 : 0.0);
        }
        const std::span<const double> k(knots);
        KnotCreaseMemo memo(k, p, n);
        double x = random.uniform(-0.1, 1.1);
        for (int step = 0; step < 200; ++step) {
            const int kind = static_cast<int>(random.integer(0, 11));
            if (kind == 0) x = random.uniform(-0.2, 1.2);  // a jump, possibly out of the domain
            else if (kind == 1) x = knots[random.integer(0, knots.size() - 1)];  // on a knot
            else x += random.uniform(-0.01, 0.01);  // a short step
            const double h = kind == 2 ? 0.0 : random.uniform(0.0, 0.02);
            double a = kind == 3 ? nan : x - h, b = x + h;
            if (kind == 4) {  // up to a knot, from just below it
                b = knots[random.integer(0, knots.size() - 1)];
                a = b - random.uniform(0.0, 0.02);
            }
            if (kind == 5) {  // from the domain's start
                a = knots[p];
                b = a + random.uniform(0.0, 0.02);
            }
            if (kind == 6) std::swap(a, b);  // backwards, across knots at times
            if (kind == 7) {  // wide, over more than p knots at times
                a = random.uniform(-0.2, 0.5);
                b = a + random.uniform(0.3, 1.2);
            }
            ASSERT_EQ(memo.between(a, b), knot_crease_between(k, p, n, a, b))
                << "list " << list << ", step " << step << ": (" << a << ", " << b << "]";
        }
    }
}

// Rational, cubic in u with a single interior knot, quadratic in v with a
// double one (a crease line at v = 0.5).
Surface creased_patch()
{
    std::vector<Vec3> points;
    std::vector<double> weights;
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            points.push_back({i + 0.1 * j, j * 0.8 - 0.05 * i * i, std::sin(i * 1.3) + (j == 2 ? 1.0 : 0.0)});
            weights.push_back(0.5 + 0.3 * ((i * 3 + j * 5) % 6));
        }
    }
    return Surface{nurbs_surface_new(3, 2, 5, 5, points, weights, {0, 0, 0, 0, 0.5, 1, 1, 1, 1},
                                     {0, 0, 0, 0.5, 0.5, 1, 1, 1})};
}

TEST(SurfacePointAndTangents, ExactInsideAndOnTheBorderDifferencesAcrossCreases)
{
    const Surface s = creased_patch();
    const NurbsSurface& n = *s.as<Surface::Nurbs>();
    const double h = 1e-5;
    const NewtonRectangle box{{0, 0}, {1, 1}, {h, h}};
    const auto S = [&](double u, double v) { return evaluate_surface_point(s, u, v); };
    const auto difference_u = [&](Vec2 x) {
        return (S(std::min(x.x + h, 1.0), x.y) - S(std::max(x.x - h, 0.0), x.y)) / (2.0 * h);
    };
    const auto difference_v = [&](Vec2 x) {
        return (S(x.x, std::min(x.y + h, 1.0)) - S(x.x, std::max(x.y - h, 0.0))) / (2.0 * h);
    };
    // How each derivative comes: exact (on the border too, where the clamped
    // difference would have halved it), or by the clamped difference.
    enum How { exact, difference };
    struct Case {
        Vec2 x;
        How u, v;
    };
    const Case cases[] = {
        {{0.3, 0.2}, exact, exact},
        {{0.5, 0.7}, exact, exact},              // on u's single knot: smooth
        {{0.3, 0.5}, exact, difference},         // on the crease
        {{0.3, 0.5 - h / 2}, exact, difference},  // a probe beyond it
        {{0.3, 0.5 + 2 * h}, exact, exact},
        {{h / 2, 0.2}, exact, exact},            // the lower u probe clamped
        {{0.7, 1.0}, exact, exact},              // on the border
        {{0.0, 0.0}, exact, exact},
        {{0.0, 0.5}, exact, difference},
    };
    const auto expected = [&](How how, Vec3 d, Vec3 differenced) { return how == exact ? d : differenced; };
    NurbsRowCache rows(n);
    for (const Case& c : cases) {
        for (NurbsRowCache* cache : {static_cast<NurbsRowCache*>(nullptr), &rows}) {
            const SurfacePointTangents at = surface_point_and_tangents(s, cache, box, c.x);
            const auto d = nurbs_surface_point_and_derivatives_by_rows(n, c.x.x, c.x.y).derivatives;
            ASSERT_TRUE(d);
            const std::string where = "at " + std::to_string(c.x.x) + ", " + std::to_string(c.x.y) +
                                      (cache ? " with rows" : "");
            EXPECT_TRUE(same_bits(at.point, S(c.x.x, c.x.y))) << where;
            EXPECT_TRUE(same_bits(at.su, expected(c.u, d->first, difference_u(c.x)))) << where;
            EXPECT_TRUE(same_bits(at.sv, expected(c.v, d->second, difference_v(c.x)))) << where;
        }
    }
    // Knots kept for the surface answer the crease tests as the rows do.
    NurbsStepKnots knots(n);
    for (const Case& c : cases) {
        const SurfacePointTangents at = surface_point_and_tangents(s, nullptr, box, c.x, &knots);
        const SurfacePointTangents plain = surface_point_and_tangents(s, nullptr, box, c.x);
        EXPECT_TRUE(same_bits(at.point, plain.point) && same_bits(at.su, plain.su) && same_bits(at.sv, plain.sv))
            << "at " << c.x.x << ", " << c.x.y << " with kept knots";
    }
    // The crease is real: the two sides' slopes along v differ.
    const auto below = nurbs_surface_derivatives(n, 0.3, 0.5 - 1e-9), above = nurbs_surface_derivatives(n, 0.3, 0.5);
    EXPECT_GT(length(below->second - above->second), 0.1 * length(above->second));
}

}  // namespace
}  // namespace morvalden

namespace morvalden {
namespace {

TEST(SurfacePointAndTangents, CurveBuiltKindsAreThePlainDifferences)
{
    // Extrusions, surfaces of revolution and sums share their curve points
    // between the probes: the answer must be the central differences of
    // evaluate_surface_point, clamped into the rectangle, to the bit.
    const Curve cubic{nurbs_curve_new(3, {{1, 0, 0}, {2, 0.5, 1}, {1.5, -0.3, 2}, {1, 0.2, 3}, {2.5, 0, 4}},
                                      std::vector<double>{1.0, 0.7, 1.3, 0.9, 1.1}, {0, 0, 0, 0, 0.4, 1, 1, 1, 1})};
    const Curve circle{Curve::Circle{0.5, -3.0, 3.0, Frame{}}};
    const auto revolution = [&](bool swapped) {
        return Surface{Surface::Revolution{cubic, {0, 0, 0}, {0, 0, 1}, {0, 1}, {0, 1}, {0, 6.0}, swapped}};
    };
    const Surface surfaces[] = {
        Surface{Surface::Extrusion{cubic, {0.3, -1.2, 0.7}}},
        revolution(false),
        revolution(true),
        Surface{Surface::Sum{cubic, circle, {1, 2, 3}}},
        Surface{Surface::Sphere{Frame{}, 2.0}},
    };
    const NewtonRectangle box{{0.0, -0.5}, {1.0, 1.0}, {1e-3, 2e-3}};
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> u(0.0, 1.0), v(-0.5, 1.0);
    for (const Surface& s : surfaces) {
        for (int round = 0; round < 40; ++round) {
            // Every fifth place sits on the rectangle's border, where the probes clamp.
            const Vec2 x{round % 5 == 0 ? 1.0 : u(random), round % 5 == 1 ? -0.5 : v(random)};
            const SurfacePointTangents at = surface_point_and_tangents(s, nullptr, box, x);
            const auto p = [&](double a, double b) { return evaluate_surface_point(s, a, b); };
            const Vec3 su = (p(std::min(x.x + box.h.x, box.hi.x), x.y) - p(std::max(x.x - box.h.x, box.lo.x), x.y)) /
                            (2.0 * box.h.x);
            const Vec3 sv = (p(x.x, std::min(x.y + box.h.y, box.hi.y)) - p(x.x, std::max(x.y - box.h.y, box.lo.y))) /
                            (2.0 * box.h.y);
            EXPECT_TRUE(same_bits(at.point, p(x.x, x.y)));
            EXPECT_TRUE(same_bits(at.su, su));
            EXPECT_TRUE(same_bits(at.sv, sv));
        }
    }
}

}  // namespace
}  // namespace morvalden

namespace morvalden {
namespace {

// Knots kept for one surface over many steps (their domain, and crease tests
// that keep the last span searched) against the same steps working each out
// afresh: random nets of degrees 1 to 5 each way, rational or not, knots
// clamped or not with interior knots repeated up to the degree (creases), at
// places on every knot, a probe's width either side of it, on and beyond
// the rectangle's border and at random, visited out of order so that the
// kept span is left and found again. The whole answer must be the same bits.
TEST(SurfacePointAndTangents, KnotsKeptForTheSurfaceGiveTheBitsOfFreshSteps)
{
    RandomNurbs random(61);
    int creased = 0;
    for (int trial = 0; trial < 160; ++trial) {
        const std::uint64_t p = random.integer(1, 5), q = random.integer(1, 5);
        NurbsSurface n = random.surface(p, q, random.integer(0, 1) == 1, random.integer(0, 1) == 1);
        // A record whose knots run backwards has no ordered domain: every
        // derivative comes by differences.
        if (trial % 16 == 15) std::reverse(n.knots_u.begin(), n.knots_u.end());
        const Surface s{n};
        const NurbsSurface& net = *s.as<Surface::Nurbs>();
        const double u0 = net.knots_u[p], u1 = net.knots_u[net.count_u];
        const double v0 = net.knots_v[q], v1 = net.knots_v[net.count_v];
        // The whole domain, or a part of it whose border cuts spans.
        const bool part = trial % 3 == 1;
        const Vec2 lo{part ? u0 + 0.3 * (u1 - u0) : std::min(u0, u1), part ? v0 + 0.2 * (v1 - v0) : v0};
        const Vec2 hi{part ? u0 + 0.8 * (u1 - u0) : std::max(u0, u1), v1};
        const double h = trial % 2 == 0 ? 1e-5 : 1e-2;
        const NewtonRectangle box{lo, hi, {h * (hi.x - lo.x) + 1e-9, h * (hi.y - lo.y) + 1e-9}};
        const auto places = [&](std::span<const double> knots, double lo_end, double hi_end, double probe) {
            std::vector<double> t{lo_end, hi_end, lo_end - probe, hi_end + probe};
            for (const double k : knots) {
                for (const double x : {k, k - probe / 2, k + probe / 2, k - 2 * probe, k + 2 * probe}) t.push_back(x);
            }
            for (int i = 0; i < 6; ++i) t.push_back(random.uniform(lo_end, hi_end));
            std::shuffle(t.begin(), t.end(), std::mt19937_64(random.integer(0, 1000)));
            return t;
        };
        const std::vector<double> us = places(net.knots_u, lo.x, hi.x, box.h.x);
        const std::vector<double> vs = places(net.knots_v, lo.y, hi.y, box.h.y);
        NurbsStepKnots knots(net);
        for (std::size_t i = 0; i < us.size(); ++i) {
            for (std::size_t j = 0; j < vs.size(); ++j) {
                // Along u first at one v, then the other way round, as steps wander.
                const Vec2 x = trial % 2 == 0 ? Vec2{us[i], vs[j]} : Vec2{us[(i + j) % us.size()], vs[j]};
                const SurfacePointTangents kept = surface_point_and_tangents(s, nullptr, box, x, &knots);
                const SurfacePointTangents fresh = surface_point_and_tangents(s, nullptr, box, x);
                ASSERT_TRUE(same_bits(kept.point, fresh.point) && same_bits(kept.su, fresh.su) &&
                            same_bits(kept.sv, fresh.sv))
                    << "trial " << trial << " degrees " << p << "x" << q << " at " << x.x << ", " << x.y;
                creased += knot_crease_between(net.knots_u, p, net.count_u - 1, x.x - box.h.x, x.x + box.h.x) ? 1 : 0;
            }
        }
    }
    // The places reach the crease knots, where the kept tests decide between
    // exact slopes and differences.
    EXPECT_GT(creased, 1000);
}

}  // namespace
}  // namespace morvalden
