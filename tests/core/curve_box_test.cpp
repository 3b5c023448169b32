#include "core/nurbs/curve_box.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "support/expect_geometry.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;

void expect_box(const Box3& box, Vec3 lo, Vec3 hi)
{
    EXPECT_NEAR(box.min.x, lo.x, 1e-12);
    EXPECT_NEAR(box.min.y, lo.y, 1e-12);
    EXPECT_NEAR(box.min.z, lo.z, 1e-12);
    EXPECT_NEAR(box.max.x, hi.x, 1e-12);
    EXPECT_NEAR(box.max.y, hi.y, 1e-12);
    EXPECT_NEAR(box.max.z, hi.z, 1e-12);
}

Vec3 rotated(Vec3 p, double a) { return {p.x * std::cos(a) - p.y * std::sin(a), p.x * std::sin(a) + p.y * std::cos(a), p.z}; }

// The unit circle as nine rational quadratic poles over four spans, turned by
// `turn` about z so that its extremes fall inside the spans, not on poles.
Curve nurbs_circle(double turn, Vec3 centre)
{
    const double w = std::sqrt(0.5);
    const std::vector<Vec3> corners{{1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {-1, 1, 0}, {-1, 0, 0},
                                    {-1, -1, 0}, {0, -1, 0}, {1, -1, 0}, {1, 0, 0}};
    std::vector<Vec3> poles;
    for (const Vec3& p : corners) poles.push_back(centre + rotated(p, turn));
    return Curve{nurbs_curve_new(2, poles, std::vector<double>{1, w, 1, w, 1, w, 1, w, 1},
                                 {0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 4})};
}

TEST(CurveBox, ConicsReachTheirTurningPointsInsideTheRange)
{
    const double a = 0.4;
    Frame tilted;
    tilted.origin = {1, 2, 3};
    tilted.y_axis = {0, std::cos(a), std::sin(a)};
    tilted.z_axis = {0, -std::sin(a), std::cos(a)};
    const Curve circle{Curve::Circle{2.0, 0.0, 2 * kPi, tilted}};
    // A whole turn: x reaches +-r, y and z the tilted half-extents.
    expect_box(curve_box(circle, 0.0, 2 * kPi), {-1, 2 - 2 * std::cos(a), 3 - 2 * std::sin(a)},
               {3, 2 + 2 * std::cos(a), 3 + 2 * std::sin(a)});

    const Curve unit{Curve::Circle{1.0, 0.0, 2 * kPi, Frame{}}};
    // No turning point inside: the box of the ends.
    expect_box(curve_box(unit, 0.1, 1.0), {std::cos(1.0), std::sin(0.1), 0}, {std::cos(0.1), std::sin(1.0), 0});
    // The top of the circle inside; parameters given backwards.
    expect_box(curve_box(unit, 2.0, 0.1), {std::cos(2.0), std::sin(0.1), 0}, {std::cos(0.1), 1, 0});
    // A range past 2 pi crosses x = 1 at 2 pi and y = -1 at 3 pi / 2.
    expect_box(curve_box(unit, 4.0, 7.0), {std::cos(4.0), -1, 0}, {1, std::sin(7.0), 0});

    Frame turned;
    const double b = kPi / 6;
    turned.x_axis = {std::cos(b), std::sin(b), 0};
    turned.y_axis = {-std::sin(b), std::cos(b), 0};
    const Curve ellipse{Curve::Ellipse{3.0, 1.0, 0.0, 2 * kPi, turned}};
    const double hx = std::hypot(3 * std::cos(b), std::sin(b)), hy = std::hypot(3 * std::sin(b), std::cos(b));
    expect_box(curve_box(ellipse, 0.0, 2 * kPi), {-hx, -hy, 0}, {hx, hy, 0});
}

TEST(CurveBox, NurbsSpansAreSearchedForTheirTurningPoints)
{
    const Vec3 c{5, -2, 1};
    const Curve circle = nurbs_circle(0.3, c);
    // Every extreme lies inside a span, away from knots and poles' places.
    expect_box(curve_box(circle, 0.0, 4.0), c + Vec3{-1, -1, 0}, c + Vec3{1, 1, 0});
    // A range past the domain is clamped to it.
    expect_box(curve_box(circle, -1.0, 9.0), c + Vec3{-1, -1, 0}, c + Vec3{1, 1, 0});
    // Half a turn, from angle 0.3 to 0.3 + pi: the top (pi / 2) and the left
    // (pi) are inside, the bottom and the right are not.
    expect_box(curve_box(circle, 0.0, 2.0), c + Vec3{-1, -std::sin(0.3), 0}, c + Vec3{std::cos(0.3), 1, 0});
}

TEST(CurveBox, LinesSampledAndBrokenInput)
{
    const Curve line{Curve::Line{{0, 0, 0}, {4, -2, 8}}};
    expect_box(curve_box(line, 0.75, 0.25), {1, -1.5, 2}, {3, -0.5, 6});
    const Curve sampled{Curve::Sampled{{{0, 0, 0}, {1, 5, 0}, {2, 0, -1}}, {0.0, 1.0, 2.0}}};
    expect_box(curve_box(sampled, 0.0, 2.0), {0, 0, -1}, {2, 5, 0});
    EXPECT_TRUE(curve_box(line, std::numeric_limits<double>::quiet_NaN(), 1.0).empty());
    EXPECT_TRUE(curve_box(Curve{Curve::Unsupported{"offset curve"}}, 0.0, 1.0).empty());
}

}  // namespace
}  // namespace morvalden
