#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "brep_tessellation/face/collapse_lines.h"
#include "core/nurbs/surface.h"
#include "parameter_space/uv_surface.h"
#include "support/fake_uv_surface.h"
#include "support/random_nurbs.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::FakeUvSurface;

// A surface of revolution about z whose radius at height v is r(v): every
// line v = c with r(c) = 0 maps to one point.
FakeUvSurface revolved(std::function<double(double)> radius)
{
    return FakeUvSurface([radius](double u, double v) {
        const double r = radius(v);
        return Vec3{r * std::cos(u), r * std::sin(u), v};
    });
}

// The same with the roles of u and v exchanged: lines u = c collapse.
FakeUvSurface revolved_in_u(std::function<double(double)> radius)
{
    return FakeUvSurface([radius](double u, double v) {
        const double r = radius(u);
        return Vec3{r * std::cos(v), r * std::sin(v), u};
    });
}

// The rectangle [u0, u1] x [v0, v1] with its corners' surface points.
FaceBoundary rectangle(const UvSurface& s, double u0, double u1, double v0, double v1)
{
    FaceBoundary b;
    b.outer_uv = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
    for (const Vec2& p : b.outer_uv) b.outer_points.push_back(s.point(p.x, p.y));
    return b;
}

TEST(CollapseLines, FindsInteriorLinesInBothDirections)
{
    struct Case {
        const char* name;
        bool along_u;
        std::function<double(double)> radius;
        std::vector<double> want;
    };
    const std::vector<Case> cases{
        {"one line off the lattice", false, [](double v) { return std::fabs(v - 0.37); }, {0.37}},
        {"one line on a lattice sample", false, [](double v) { return std::fabs(v - 0.5); }, {0.5}},
        {"two lines ascending", false, [](double v) { return std::fabs((v - 0.71) * (v - 0.23)); }, {0.23, 0.71}},
        {"a line u = c", true, [](double u) { return std::fabs(u - 0.61); }, {0.61}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeUvSurface s = c.along_u ? revolved_in_u(c.radius) : revolved(c.radius);
        const FaceBoundary face = rectangle(s, 0.0, c.along_u ? 1.0 : 3.0, 0.0, c.along_u ? 3.0 : 1.0);
        const CollapseLines lines = find_collapse_lines(s, face);
        const std::vector<double>& found = c.along_u ? lines.u_lines : lines.v_lines;
        const std::vector<double>& other = c.along_u ? lines.v_lines : lines.u_lines;
        EXPECT_TRUE(other.empty());
        ASSERT_EQ(found.size(), c.want.size());
        for (std::size_t i = 0; i < found.size(); ++i) EXPECT_NEAR(found[i], c.want[i], 1e-8);
    }
}

TEST(CollapseLines, RefusesEndsShallowMinimaAndPlanes)
{
    struct Case {
        const char* name;
        std::function<double(double)> radius;
        std::vector<double> v_breaks;
    };
    const std::vector<Case> cases{
        {"collapse at the box end", [](double v) { return v; }, {}},
        // Breakpoints put samples around the line, so the search does run.
        {"collapse within the margin of the end", [](double v) { return std::fabs(v - 5e-7); }, {4e-7, 8e-7}},
        {"monotonic spread", [](double v) { return 0.001 + v; }, {}},
        {"minimum above the tolerance", [](double v) { return 1e-3 + std::fabs(v - 0.37); }, {}},
        {"minimum more than half its neighbour", [](double v) { return 0.2 + 0.01 * std::fabs(v - 0.5); }, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeUvSurface s = revolved(c.radius);
        s.breaks.second = c.v_breaks;
        EXPECT_EQ(find_collapse_lines(s, rectangle(s, 0.0, 3.0, 0.0, 1.0)), CollapseLines{});
    }
    FakeUvSurface plane = revolved([](double v) { return std::fabs(v - 0.37); });
    plane.plane = true;  // the plane answer wins over what the points say
    EXPECT_EQ(find_collapse_lines(plane, rectangle(plane, 0.0, 3.0, 0.0, 1.0)), CollapseLines{});
}

TEST(CollapseLines, ZeroWidthBoxIsNotSearchedAcross)
{
    const FakeUvSurface s = revolved([](double v) { return std::fabs(v - 0.37); });
    // Every outer point at u = 1: the probes of the v lines span nothing.
    FaceBoundary face;
    face.outer_uv = {{1.0, 0.0}, {1.0, 0.5}, {1.0, 1.0}};
    for (const Vec2& p : face.outer_uv) face.outer_points.push_back(s.point(p.x, p.y));
    EXPECT_EQ(find_collapse_lines(s, face), CollapseLines{});
}

// The face adaptor under a row cache may show that no line of a direction can
// collapse and skip the search; it must find what the bare adaptor finds.
// Random sheets, some with an inner control row pulled to one point (a line
// that does collapse), and a closed tube, under random boxes that reach past
// the domain (wrapped on the tube, clamped on the sheets).
TEST(CollapseLines, SkippedSearchesFindWhatFullSearchesFind)
{
    RandomNurbs random(31);
    int skipped = 0, with_lines = 0;
    for (int round = 0; round < 120; ++round) {
        SCOPED_TRACE(round);
        Surface surface = test::nurbs_tube(1.0, 2.0);
        if (round % 6 != 0) {
            const bool pinch_v = round % 2 == 0;
            NurbsSurface sheet = random.surface(pinch_v ? 3 : 1, pinch_v ? 1 : 3, round % 3 != 0, round % 5 < 2);
            if (round % 4 < 2) {
                // Degree 1 across the row: the surface passes through it.
                const std::uint64_t count_t = pinch_v ? sheet.count_v : sheet.count_u;
                const std::uint64_t count_w = pinch_v ? sheet.count_u : sheet.count_v;
                const std::uint64_t j = random.integer(1, std::max<std::uint64_t>(count_t - 2, 1));
                for (std::uint64_t i = 0; i < count_w; ++i) {
                    (pinch_v ? sheet.control_points[i * sheet.count_v + j] : sheet.control_points[j * sheet.count_v + i]) =
                        Vec3{1.0, 1.0, 0.25};
                }
            }
            surface = Surface{std::move(sheet)};
        }
        const SurfaceDomain d = surface_domain(surface);
        const double du = d.u1 - d.u0, dv = d.v1 - d.v0;
        double u0 = random.uniform(d.u0 - 0.2 * du, d.u1), u1 = random.uniform(d.u0, d.u1 + 0.2 * du);
        double v0 = random.uniform(d.v0 - 0.2 * dv, d.v1), v1 = random.uniform(d.v0, d.v1 + 0.2 * dv);
        if (u1 < u0) std::swap(u0, u1);
        if (v1 < v0) std::swap(v0, v1);
        const SurfaceAdaptor adaptor(surface, false);
        const RowCachedUvSurface cached(adaptor);
        const FaceBoundary face = rectangle(adaptor, u0, u1, v0, v1);
        const CollapseLines full = find_collapse_lines(adaptor, face);
        EXPECT_EQ(find_collapse_lines(cached, face), full);
        if (!full.u_lines.empty() || !full.v_lines.empty()) ++with_lines;
        std::vector<double> probes(7);
        for (int k = 0; k <= 6; ++k) probes[k] = u0 + (k * (u1 - u0)) / 6;
        if (cached.iso_line_spread_floor(true, probes) > 1e-6) ++skipped;
    }
    EXPECT_GT(skipped, 20);
    EXPECT_GT(with_lines, 10);
}

// A cylinder's row-cached view may likewise skip the search: its floor must
// lie under every spread the search can take, at any t of the face's range,
// bit for bit as the cached view's points give them. Random frames (axes
// scaled alike, origins far off), radii down to zero and heights far from the
// origin, where the points' rounding eats most of a small circle.
TEST(CollapseLines, CylinderFloorsLieUnderEverySpread)
{
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    const double radii[] = {0.0, 1e-9, 1e-4, 1.0, 250.0};
    const double scales[] = {1.0, 1e-3, 40.0};
    int skipped_circles = 0, skipped_lines = 0;
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE(round);
        const double scale = scales[round % 3];
        Vec3 z = normalized_or_z({unit(rng), unit(rng), unit(rng)});
        Vec3 x = normalized_or_z(cross(z, Vec3{unit(rng), unit(rng), unit(rng)}));
        Frame frame{Vec3{unit(rng), unit(rng), unit(rng)} * (round % 4 == 0 ? 1e4 : 10.0), x * scale,
                    cross(z, x) * scale, z * scale};
        const Surface surface{Surface::Cylinder{frame, radii[round % 5]}};
        const double u0 = unit(rng) * 7.0, u1 = u0 + 0.05 + std::fabs(unit(rng)) * 8.0;
        const double shift = round % 7 == 0 ? 1e5 : 0.0;
        const double v0 = shift + unit(rng) * 30.0, v1 = v0 + 1e-3 + std::fabs(unit(rng)) * 60.0;
        const SurfaceAdaptor adaptor(surface, false);
        const RowCachedUvSurface cached(adaptor);
        const FaceBoundary face = rectangle(adaptor, u0, u1, v0, v1);
        EXPECT_EQ(find_collapse_lines(cached, face), find_collapse_lines(adaptor, face));

        std::vector<double> across_u(7), across_v(7);
        for (int k = 0; k <= 6; ++k) {
            across_u[k] = u0 + (k * (u1 - u0)) / 6;
            across_v[k] = v0 + (k * (v1 - v0)) / 6;
        }
        const double circles = cached.iso_line_spread_floor(true, across_u, 0.0, v0, v1);
        const double lines = cached.iso_line_spread_floor(false, across_v, 0.0, u0, u1);
        // Without a range of t no circle has a floor: far enough up the axis it rounds to a point.
        EXPECT_EQ(cached.iso_line_spread_floor(true, across_u), 0.0);
        skipped_circles += circles > 0.0 ? 1 : 0;
        skipped_lines += lines > 0.0 ? 1 : 0;
        for (int k = 0; k <= 64; ++k) {
            const double tv = k == 64 ? v1 : v0 + (k * (v1 - v0)) / 64;
            ASSERT_LE(circles, collapse_line_spread(cached, true, tv, u0, u1)) << tv;
            const double tu = k == 64 ? u1 : u0 + (k * (u1 - u0)) / 64 + unit(rng) * 100.0;
            ASSERT_LE(lines, collapse_line_spread(cached, false, tu, v0, v1)) << tu;
        }
    }
    EXPECT_GT(skipped_circles, 80);
    EXPECT_GT(skipped_lines, 100);
}

TEST(CollapseLines, SplitsTheFaceIntoSlabsMeetingOnTheLine)
{
    const FakeUvSurface s = revolved([](double v) { return std::fabs((v - 0.71) * (v - 0.23)); });
    const FaceBoundary face = rectangle(s, 0.0, 3.0, 0.0, 1.0);
    const CollapseLines lines = find_collapse_lines(s, face);
    const std::vector<FaceBoundary> pieces = split_face_at_collapse_lines(s, face, lines);
    ASSERT_EQ(pieces.size(), 3u);
    const double bounds[4] = {0.0, lines.v_lines[0], lines.v_lines[1], 1.0};
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        double lo = 2.0, hi = -1.0;
        for (const Vec2& p : pieces[k].outer_uv) {
            lo = std::min(lo, p.y);
            hi = std::max(hi, p.y);
        }
        EXPECT_EQ(lo, bounds[k]) << k;
        EXPECT_EQ(hi, bounds[k + 1]) << k;
    }
    // No lines: the face itself.
    const std::vector<FaceBoundary> whole = split_face_at_collapse_lines(s, face, CollapseLines{});
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_EQ(whole[0], face);
}

TEST(CollapseLines, DeclinedCutKeepsThePiece)
{
    const FakeUvSurface s = revolved([](double v) { return std::fabs(v - 0.5); });
    FaceBoundary face = rectangle(s, 0.0, 3.0, 0.0, 1.0);
    // A hole straddling the line makes the cut decline.
    face.holes_uv = {{{1.0, 0.4}, {1.0, 0.6}, {2.0, 0.6}, {2.0, 0.4}}};
    face.holes_points = {{}};
    for (const Vec2& p : face.holes_uv[0]) face.holes_points[0].push_back(s.point(p.x, p.y));
    const std::vector<FaceBoundary> pieces = split_face_at_collapse_lines(s, face, find_collapse_lines(s, face));
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces[0], face);
}

}  // namespace
}  // namespace morvalden
