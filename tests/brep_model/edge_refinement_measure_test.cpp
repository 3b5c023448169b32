#include "brep_model/trimmed_brep/edge_refinement_measure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <span>
#include <vector>

#include "brep_model/trimmed_brep/surface_inverter_pool.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/nurbs/surface_inversion.h"
#include "core/nurbs/surface_normal.h"
#include "support/random_nurbs.h"
#include "support/same_bits.h"
#include "support/surface_fixtures.h"

namespace morvalden {
namespace {

using test::kPi;

Vec3 radial(double a) { return {std::cos(a), std::sin(a), 0}; }

TEST(SegmentRefinementRatio, Cases)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        Vec3 p0, p1, n0, n1;
        std::optional<Vec2> hint;
        double tol;
        double lo, hi;  // expected range of the ratio
    };
    const Case cases[] = {
        {"along a generator", {1, 0, 0}, {1, 0, 1}, {1, 0, 0}, {1, 0, 0}, Vec2{0, 0}, 1e-3, 0, 0},
        {"across a circular section", radial(0), radial(1), radial(0), radial(1), Vec2{0, 0}, 1e-3, 0, 0},
        {"shorter than the tolerance", {1, 0, 0}, {0.9999, 0.01, 0.01}, {1, 0, 0}, {0, 1, 0}, Vec2{0, 0}, 0.1, 0, 0},
        {"normals along the chord", {0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0.9, 0.1, 0}, std::nullopt, 1e-3, 0, 0},
        {"a diagonal chord, no hint: the angle ratio", {1, 0, 0}, {0, 1, 1}, {1, 0, 0}, {0, 1, 0}, std::nullopt, 1e-3, 4 - 1e-12, 4 + 1e-12},
        {"a diagonal chord with a hint: at least the angle ratio", {1, 0, 0}, {0, 1, 1}, {1, 0, 0}, {0, 1, 0}, Vec2{0, 0}, 1e-3, 4, inf},
    };
    for (const Case& c : cases) {
        const double r = segment_refinement_ratio(cylinder, c.hint, c.p0, c.p1, c.n0, c.n1, c.tol);
        EXPECT_GE(r, c.lo) << c.what;
        EXPECT_LE(r, c.hi) << c.what;
    }
    // The bend of the surface across the chord counts too: a short chord along
    // a generator, whose normals do not turn, is fine; one across the cylinder
    // at an angle, with the normals of its ends, is not.
    const double slanted = segment_refinement_ratio(cylinder, Vec2{0, 0}, radial(0), radial(0.2) + Vec3{0, 0, 0.5},
                                                    radial(0), radial(0.2), 1e-4);
    EXPECT_GT(slanted, 1.0);
}

TEST(SegmentRefinementRatio, TangentMemoGivesTheFreshRatio)
{
    // Two cylinders share every (u, v) hint, and more places are asked than
    // the memo keeps: a kept value must never answer for another surface or
    // another place, and a reused one must give the bits of a fresh one.
    const Surface thin = test::standard_cylinder(1.0);
    const Surface wide = test::standard_cylinder(2.0);
    SurfaceTangentMemo memo;
    for (int round = 0; round < 2; ++round) {
        for (int k = 0; k < 12; ++k) {
            const double a = 0.1 * k;
            for (const Surface* s : {&thin, &wide}) {
                const double r = s == &thin ? 1.0 : 2.0;
                const Vec3 p0 = radial(a) * r, p1 = radial(a + 0.3) * r + Vec3{0, 0, 0.4};
                const double fresh = segment_refinement_ratio(*s, Vec2{a, 0}, p0, p1, radial(a), radial(a + 0.3), 1e-4);
                const double kept =
                    segment_refinement_ratio(*s, Vec2{a, 0}, p0, p1, radial(a), radial(a + 0.3), 1e-4, &memo);
                EXPECT_EQ(kept, fresh) << k << " " << r;
                EXPECT_GT(fresh, 1.0);
            }
        }
    }
}

TEST(SegmentRefinementRatio, ThresholdTestAgreesWithTheRatio)
{
    // Chords from a point of each surface to points around it, at lengths and
    // tolerances on both sides of ratio 1: the shortcuts that leave the bend
    // unmeasured must give the answer of the full ratio every time (the ratio
    // itself, to the bit, where it exceeds 1), and both answers must occur.
    const Surface surfaces[] = {test::standard_cylinder(1.0), test::standard_sphere(2.0), test::nurbs_tube(1.0, 2.0)};
    int above = 0, below = 0;
    for (const Surface& s : surfaces) {
        const SurfaceDomain d = surface_domain(s);
        const Vec2 at{d.u0 + 0.3 * (d.u1 - d.u0), d.v0 + 0.4 * (d.v1 - d.v0)};
        const Vec3 p0 = evaluate_surface_point(s, at.x, at.y);
        const Vec3 n0 = evaluate_surface_normal(s, at.x, at.y) / length(evaluate_surface_normal(s, at.x, at.y));
        for (int k = 0; k < 16; ++k) {
            const double a = 0.4 * k;
            for (const double step : {0.01, 0.05, 0.2, 0.5}) {
                const Vec2 to{at.x + step * std::cos(a) * (d.u1 - d.u0) / 6.0,
                              at.y + step * std::sin(a) * (d.v1 - d.v0) / 2.0};
                const Vec3 p1 = evaluate_surface_point(s, to.x, to.y);
                const Vec3 n1 = evaluate_surface_normal(s, to.x, to.y) / length(evaluate_surface_normal(s, to.x, to.y));
                for (const double tol : {1e-4, 1e-3, 1e-2, 0.05}) {
                    for (const std::optional<Vec2> hint : {std::optional<Vec2>{at}, std::optional<Vec2>{}}) {
                        const double ratio = segment_refinement_ratio(s, hint, p0, p1, n0, n1, tol);
                        const bool full = ratio > 1.0;
                        EXPECT_EQ(segment_ratio_exceeds_one(s, hint, p0, p1, n0, n1, tol), full)
                            << k << " " << step << " " << tol;
                        const double above_one = segment_refinement_ratio_above_one(s, hint, p0, p1, n0, n1, tol);
                        if (full) {
                            EXPECT_EQ(above_one, ratio) << k << " " << step << " " << tol;
                        } else {
                            EXPECT_LE(above_one, 1.0) << k << " " << step << " " << tol;
                        }
                        (full ? above : below) += 1;
                    }
                }
            }
        }
    }
    EXPECT_GT(above, 50);
    EXPECT_GT(below, 50);
}

TEST(SegmentRefinementRatio, SmallTurnsAgreeWithTheRatioAtTheirThresholds)
{
    // The threshold test settles most small turns from their cosine alone.
    // Random chords tangent to curved surfaces, with the normal at the far end
    // turned about the chord by angles just either side of 0.001 (where the
    // bend starts to count) and of 16 tol / length (where the turn length
    // alone reaches ratio 1): the answer must be the full ratio's every time.
    const Surface surfaces[] = {test::standard_cylinder(1.0), test::standard_sphere(2.0), test::nurbs_tube(1.0, 2.0)};
    std::mt19937_64 random(20261216);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    int above = 0, below = 0;
    for (int i = 0; i < 3000; ++i) {
        const Surface& s = surfaces[i % 3];
        const SurfaceDomain d = surface_domain(s);
        const Vec2 at{d.u0 + uniform(0.1, 0.9) * (d.u1 - d.u0), d.v0 + uniform(0.1, 0.9) * (d.v1 - d.v0)};
        const Vec3 p0 = evaluate_surface_point(s, at.x, at.y);
        const Vec3 n0 = evaluate_surface_normal(s, at.x, at.y) / length(evaluate_surface_normal(s, at.x, at.y));
        const Vec3 e{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
        const Vec3 across = e - dot(e, n0) * n0;
        if (!(length(across) > 0.1)) continue;
        const Vec3 along = across / length(across);
        const double len = uniform(0.05, 1.0);
        const double tol = uniform(1e-6, 1e-3);
        const double threshold = (i / 3) % 2 == 0 ? 0.001 : 16.0 * tol / len;
        if (threshold > 0.15) continue;
        const double theta = threshold * uniform(0.97, 1.03);
        // n0 turned about the chord: both stay square to it.
        const Vec3 n1 = std::cos(theta) * n0 + std::sin(theta) * cross(along, n0);
        const Vec3 p1 = p0 + len * along;
        const std::optional<Vec2> hint = i % 5 == 0 ? std::nullopt : std::optional<Vec2>{at};
        const bool full = segment_refinement_ratio(s, hint, p0, p1, n0, n1, tol) > 1.0;
        EXPECT_EQ(segment_ratio_exceeds_one(s, hint, p0, p1, n0, n1, tol), full)
            << i << " theta " << theta << " threshold " << threshold << " tol " << tol << " len " << len;
        (full ? above : below) += 1;
    }
    EXPECT_GT(above, 50);
    EXPECT_GT(below, 50);
}

// Curved surfaces of every kind the measures meet, with their awkward
// places: a seam, poles, an apex on the domain's border, a NURBS side
// collapsed to a point, and a flat NURBS patch that never bends.
struct MeasuredSurface {
    const char* what;
    Surface surface;
    // Whether normals turn about chords: not on a sphere, whose normals at a
    // chord's ends lie in one plane with it, nor on a plane.
    bool turns = true;
};

std::vector<MeasuredSurface> measured_surfaces()
{
    // Three bent control points along u at v = 0, all meeting at one apex at v = 1.
    Surface collapsed{nurbs_surface_new(2, 1, 3, 2, {{1, 0, 0}, {0, 0, 1}, {1, 1, 0.3}, {0, 0, 1}, {0, 1, 0}, {0, 0, 1}},
                                        std::nullopt, {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1})};
    std::vector<MeasuredSurface> out;
    out.push_back({"cylinder", test::standard_cylinder(1.0)});
    out.push_back({"sphere", test::standard_sphere(2.0), false});
    out.push_back({"cone with its apex at v = 0", test::standard_cone(0.0, 0.5)});
    out.push_back({"torus", Surface{Surface::Torus{Frame{}, 3.0, 1.0}}});
    out.push_back({"NURBS tube", test::nurbs_tube(1.0, 2.0)});
    out.push_back({"collapsed NURBS", std::move(collapsed)});
    out.push_back({"extruded NURBS circle", Surface{Surface::Extrusion{Curve{test::nurbs_circle(1.5, 0.0)}, {0, 0.3, 2}}}});
    out.push_back({"flat NURBS patch", test::nurbs_flat_patch(1.0), false});
    return out;
}

// A (u, v) of the domain, now and then on its border (the seam, a pole, the
// apex, the collapsed side).
Vec2 domain_place(const SurfaceDomain& d, std::mt19937_64& random)
{
    const auto pick = [&](double lo, double hi) {
        const int k = static_cast<int>(random() % 8);
        if (k == 0) return lo;
        if (k == 1) return hi;
        return lo + std::uniform_real_distribution<double>(0.0, 1.0)(random) * (hi - lo);
    };
    return {pick(d.u0, d.u1), pick(d.v0, d.v1)};
}

// The surface point at a place is what the measures may be handed for it:
// with it or without it, every measure of a chord from there gives the same
// bits, alone and through a tangent memo.
TEST(SegmentRefinementRatio, TheStartsSurfacePointChangesNoBit)
{
    std::mt19937_64 random(20261218);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    for (const MeasuredSurface& m : measured_surfaces()) {
        const Surface& s = m.surface;
        const SurfaceDomain d = surface_domain(s);
        SurfaceTangentMemo memo;
        int bent = 0;
        for (int i = 0; i < 400; ++i) {
            const Vec2 at = domain_place(d, random);
            const Vec2 to{std::clamp(at.x + uniform(-0.2, 0.2) * (d.u1 - d.u0), d.u0, d.u1),
                          std::clamp(at.y + uniform(-0.2, 0.2) * (d.v1 - d.v0), d.v0, d.v1)};
            const SurfacePointNormal a = surface_point_and_unit_normal(s, at.x, at.y);
            const SurfacePointNormal b = surface_point_and_unit_normal(s, to.x, to.y);
            if (!a.normal || !b.normal) continue;
            const double tol = std::exp(uniform(std::log(1e-6), std::log(1e-2)));
            const double plain = segment_refinement_ratio(s, at, a.point, b.point, *a.normal, *b.normal, tol);
            const double turn = segment_refinement_ratio(s, std::nullopt, a.point, b.point, *a.normal, *b.normal, tol);
            // The bend across the chord, which reads the point, is measured
            // wherever the normals turn by more than 0.001 (r is the turn in
            // fifteen degrees).
            if (turn * 0.2617993877991494 > 0.001) ++bent;
            for (SurfaceTangentMemo* through : {static_cast<SurfaceTangentMemo*>(nullptr), &memo}) {
                const Vec3* hp = &a.point;
                ASSERT_TRUE(same_bits(segment_refinement_ratio(s, at, a.point, b.point, *a.normal, *b.normal, tol,
                                                               through, hp),
                                      plain))
                    << m.what << " " << i;
                ASSERT_TRUE(same_bits(segment_refinement_ratio_above_one(s, at, a.point, b.point, *a.normal, *b.normal,
                                                                         tol, through, hp),
                                      segment_refinement_ratio_above_one(s, at, a.point, b.point, *a.normal,
                                                                         *b.normal, tol)))
                    << m.what << " " << i;
                ASSERT_EQ(segment_ratio_exceeds_one(s, at, a.point, b.point, *a.normal, *b.normal, tol, through, hp),
                          plain > 1.0)
                    << m.what << " " << i;
            }
        }
        if (m.turns) {
            EXPECT_GT(bent, 20) << m.what;
        }
    }
}

// The ratios of a polyline, which place its points and keep what they
// placed, against the plain measure: each point inverted from the previous
// one's (u, v), its normal where it lies within reach, and each segment's
// ratio from nothing kept. Walks over every kind of surface beside a NURBS
// tube (two curved surfaces share the memos, as at a refined edge), through
// one edge's memos walk after walk and afresh, including the halves of a
// segment from its start, as a refinement asks them.
TEST(PolylineSegmentRatios, MatchThePlainMeasureOnEverySurfaceKind)
{
    const Surface tube = test::nurbs_tube(1.0, 2.0);
    std::mt19937_64 random(20261219);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    const auto plain = [](std::span<const Vec3> points, const EdgeSurfaces& e, double tol, double etol) {
        std::vector<double> out(points.size() - 1, 0.0);
        const double reach = 2.0 * etol + 2.0 * tol;
        for (std::size_t k = 0; k < e.surfaces.size(); ++k) {
            const Surface& s = *e.surfaces[k];
            std::optional<Vec2> hint = e.hints[k];
            std::vector<Vec2> uv;
            std::vector<std::optional<Vec3>> normals;
            for (const Vec3& p : points) {
                uv.push_back(surface_parameters_of_point(s, p, hint));
                hint = uv.back();
                const SurfacePointNormal at = surface_point_and_unit_normal(s, uv.back().x, uv.back().y);
                normals.push_back(distance(at.point, p) <= reach ? at.normal : std::nullopt);
            }
            for (std::size_t i = 0; i + 1 < points.size(); ++i) {
                if (!normals[i] || !normals[i + 1]) continue;
                out[i] = std::max(out[i], segment_refinement_ratio(s, uv[i], points[i], points[i + 1], *normals[i],
                                                                   *normals[i + 1], tol));
            }
        }
        return out;
    };
    int above = 0, below = 0;
    for (const MeasuredSurface& m : measured_surfaces()) {
        const Surface& s = m.surface;
        const SurfaceDomain d = surface_domain(s);
        EdgeSurfaces kept{{&s, &tube}, {}};
        for (int walk = 0; walk < 12; ++walk) {
            const double tol = std::exp(uniform(std::log(1e-5), std::log(1e-2)));
            const double etol = walk % 3 == 0 ? 0.0 : tol;
            const double reach = 2.0 * etol + 2.0 * tol;
            Vec2 at = domain_place(d, random);
            std::vector<Vec3> points;
            for (int k = 0; k < 9; ++k) {
                // Mostly within reach of the surface, now and then beyond it.
                const Vec3 off{uniform(-1, 1), uniform(-1, 1), uniform(-1, 1)};
                const double miss = k % 7 == 6 ? 4.0 * reach : 0.4 * reach;
                points.push_back(evaluate_surface_point(s, at.x, at.y) + off * (miss / std::sqrt(3.0)));
                const double step = std::exp(uniform(std::log(1e-3), std::log(0.25)));
                at = k % 4 == 3 ? domain_place(d, random)
                                : Vec2{std::clamp(at.x + step * uniform(-1, 1) * (d.u1 - d.u0), d.u0, d.u1),
                                       std::clamp(at.y + step * uniform(-1, 1) * (d.v1 - d.v0), d.v0, d.v1)};
            }
            const std::optional<Vec2> hint =
                walk % 4 == 0 ? std::nullopt : std::optional<Vec2>(domain_place(d, random));
            kept.hints = {hint, Vec2{0.5, 0.5}};
            const EdgeSurfaces fresh{{&s, &tube}, kept.hints};
            // The whole walk, then its first segment halved at its second point
            // and the two halves, as a refinement measures them.
            const std::vector<Vec3> whole = points;
            const std::vector<Vec3> halves{points[0], points[1], points[2]};
            const std::vector<Vec3> left{points[0], points[3], points[1]};
            for (const std::vector<Vec3>* asked : {&whole, &halves, &left, &halves}) {
                const std::vector<double> want = plain(*asked, fresh, tol, etol);
                for (const EdgeSurfaces* through : {static_cast<const EdgeSurfaces*>(&kept), &fresh}) {
                    const std::vector<double> got = polyline_segment_ratios(*asked, *through, tol, etol);
                    const std::vector<double> got_above = polyline_segment_ratios_above_one(*asked, *through, tol, etol);
                    ASSERT_EQ(got.size(), want.size());
                    for (std::size_t i = 0; i < want.size(); ++i) {
                        ASSERT_TRUE(same_bits(got[i], want[i])) << m.what << " walk " << walk << ", segment " << i;
                        if (want[i] > 1.0) {
                            ASSERT_TRUE(same_bits(got_above[i], want[i])) << m.what << " walk " << walk << ", segment " << i;
                            ++above;
                        } else {
                            ASSERT_LE(got_above[i], 1.0) << m.what << " walk " << walk << ", segment " << i;
                            ++below;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(above, 200);
    EXPECT_GT(below, 200);
}

TEST(PolylineSegmentRatios, PlanesBringNothingCurvedSurfacesTheirMaximum)
{
    const Surface plane = test::standard_plane();
    const Surface cylinder = test::standard_cylinder(1.0);
    const std::vector<Vec3> helix{radial(0), radial(0.5) + Vec3{0, 0, 0.5}, radial(1.0) + Vec3{0, 0, 1.0}};
    EXPECT_EQ(polyline_segment_ratios(helix, {{&plane}, {}}, 1e-3, 0), (std::vector<double>{0, 0}));
    const std::vector<double> r = polyline_segment_ratios(helix, {{&plane, &cylinder}, {}}, 1e-3, 0);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_GT(r[0], 1.0);
    EXPECT_NEAR(r[0], r[1], 1e-6 * r[0]);
    EXPECT_TRUE(polyline_segment_ratios(std::vector<Vec3>{radial(0)}, {{&cylinder}, {}}, 1e-3, 0).empty());
}

// The measures keep where they placed points and the tangents at chord
// starts: ratios read partly from what earlier measures kept must be the bits
// of ratios measured afresh. Random chords near a tube and a cylinder, each
// followed by one from its start (as the left half of a halved segment is),
// by the chord placed from another hint, and by the chord at a tolerance whose
// reach takes in points the first one leaves off the surfaces: a kept place
// must answer only for its own point, hint and reach.
TEST(PolylineSegmentRatios, KeptPlacesAndTangentsGiveTheFreshRatios)
{
    const Surface tube = test::nurbs_tube(1.0, 2.0);
    const Surface cylinder = test::standard_cylinder(1.0);
    std::uint64_t state = 5;
    const auto unit = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) * 0x1.0p-53;
    };
    const auto near_tube = [&] {
        const double a = 2 * kPi * unit(), r = 1.0 + 0.004 * (unit() - 0.5);
        return Vec3{r * std::cos(a), r * std::sin(a), 2.0 * unit()};
    };
    EdgeSurfaces kept{{&tube, &cylinder}, {}};
    int measured = 0, unmeasured = 0;
    for (int k = 0; k < 60; ++k) {
        const std::vector<Vec3> chord{near_tube(), near_tube(), near_tube()};
        const std::vector<Vec3> left{chord[0], chord[2], chord[1]};
        struct Ask {
            const std::vector<Vec3>* points;
            std::optional<Vec2> hint;
            double tol;
        };
        const std::optional<Vec2> hint = k % 3 == 0 ? std::nullopt : std::optional<Vec2>(Vec2{unit(), unit()});
        const std::optional<Vec2> other = k % 3 == 1 ? std::nullopt : std::optional<Vec2>(Vec2{unit(), unit()});
        for (const Ask& ask : {Ask{&chord, hint, 1e-4}, Ask{&chord, hint, 2e-3}, Ask{&left, hint, 2e-3},
                               Ask{&chord, other, 2e-3}}) {
            kept.hints = {ask.hint, ask.hint};
            const EdgeSurfaces fresh{{&tube, &cylinder}, {ask.hint, ask.hint}};
            const std::vector<double> want = polyline_segment_ratios(*ask.points, fresh, ask.tol, 1e-4);
            const std::vector<double> got = polyline_segment_ratios(*ask.points, kept, ask.tol, 1e-4);
            ASSERT_EQ(got.size(), want.size());
            for (std::size_t i = 0; i < got.size(); ++i) {
                ASSERT_TRUE(same_bits(got[i], want[i])) << "chord " << k << ", tolerance " << ask.tol << ", segment " << i;
                (want[i] > 0.0 ? measured : unmeasured) += 1;
            }
        }
    }
    // Both kinds show: chords whose ends lie on the surfaces, and chords with an end off them.
    EXPECT_GT(measured, 50);
    EXPECT_GT(unmeasured, 50);
}

// The ratios for callers that read only those above 1: the bits of the full
// ratio wherever it exceeds 1, at most 1 elsewhere. Random walks on a tube
// and a cylinder, with steps on both sides of ratio 1 at each tolerance, read
// through one edge's memo (as the halvings of a refinement do) and afresh.
TEST(PolylineSegmentRatios, AboveOneKeepsEveryRatioAboveOne)
{
    const Surface tube = test::nurbs_tube(1.0, 2.0);
    const Surface cylinder = test::standard_cylinder(1.0);
    std::mt19937_64 random(20261217);
    const auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    int above = 0, below = 0;
    for (const Surface* s : {&tube, &cylinder}) {
        const SurfaceDomain d = surface_domain(*s);
        EdgeSurfaces kept{{s}, {}};
        for (int walk = 0; walk < 40; ++walk) {
            double u = d.u0 + uniform(0.1, 0.9) * (d.u1 - d.u0), v = d.v0 + uniform(0.1, 0.9) * (d.v1 - d.v0);
            const std::optional<Vec2> hint = walk % 4 == 0 ? std::nullopt : std::optional<Vec2>(Vec2{u, v});
            std::vector<Vec3> points;
            for (int k = 0; k < 12; ++k) {
                points.push_back(evaluate_surface_point(*s, u, v));
                const double step = std::exp(uniform(std::log(1e-3), std::log(0.3)));
                const double a = uniform(0.0, 2.0 * kPi);
                u = std::clamp(u + step * std::cos(a) * (d.u1 - d.u0) / 6.0, d.u0, d.u1);
                v = std::clamp(v + step * std::sin(a) * (d.v1 - d.v0) / 2.0, d.v0, d.v1);
            }
            const double tol = std::exp(uniform(std::log(1e-5), std::log(1e-2)));
            kept.hints = {hint};
            const EdgeSurfaces fresh{{s}, {hint}};
            const std::vector<double> full = polyline_segment_ratios(points, fresh, tol, 0.0);
            for (const EdgeSurfaces* through : {static_cast<const EdgeSurfaces*>(&kept), &fresh}) {
                const std::vector<double> got = polyline_segment_ratios_above_one(points, *through, tol, 0.0);
                ASSERT_EQ(got.size(), full.size());
                for (std::size_t i = 0; i < got.size(); ++i) {
                    if (full[i] > 1.0) {
                        ASSERT_TRUE(same_bits(got[i], full[i])) << "walk " << walk << ", segment " << i;
                        ++above;
                    } else {
                        ASSERT_LE(got[i], 1.0) << "walk " << walk << ", segment " << i;
                        ++below;
                    }
                }
            }
        }
    }
    EXPECT_GT(above, 100);
    EXPECT_GT(below, 100);
}

TEST(EdgeProjectionDeviations, RecordsTheRatioOfSegmentsOnTheSurface)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const std::vector<Vec3> helix{radial(0), radial(0.5) + Vec3{0, 0, 0.5}, radial(1.0) + Vec3{0, 0, 1.0}};
    const EdgeProjection r =
        edge_projection_deviations(helix, cylinder, {Vec2{0, 0}, Vec2{0.5, 0.5}, std::nullopt}, 1e-3, 0);
    ASSERT_EQ(r.deviations.size(), 2u);
    EXPECT_GT(r.deviations[0], 1.0);
    EXPECT_EQ(r.deviations[1], 0.0);  // its end has no (u, v)
    EXPECT_EQ(r.uv.size(), 3u);
    const EdgeProjection flat = edge_projection_deviations(helix, test::standard_plane(), {}, 1e-3, 0);
    EXPECT_EQ(flat.deviations, (std::vector<double>{0, 0}));
    // A projection whose points miss the surface by more than the reach.
    const EdgeProjection off = edge_projection_deviations(helix, cylinder, {Vec2{0, 5}, Vec2{0.5, 5}, Vec2{1, 5}}, 1e-3, 0);
    EXPECT_EQ(off.deviations, (std::vector<double>{0, 0}));
}

// Every segment's record against the ratio worked out from both ends' normals
// on their own: the ratio itself where it exceeds 1, at most 1 elsewhere, and
// 0 for chords no longer than the tolerance; on a polyline whose chords run
// from well below the tolerance to well above it (each kind next to each
// other kind), with a few points off the
// surface and one without (u, v).
TEST(EdgeProjectionDeviations, AgreeWithTheRatioOfEachSegment)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const Surface tube = test::nurbs_tube(1.5, 2.0);
    const double tol = 1e-3;
    for (const Surface* s : {&cylinder, &tube}) {
        const SurfaceDomain d = surface_domain(*s);
        std::vector<Vec3> points;
        std::vector<std::optional<Vec2>> uv;
        double u = d.u0 + 0.05 * (d.u1 - d.u0), v = d.v0 + 0.1 * (d.v1 - d.v0);
        for (int k = 0; k < 60; ++k) {
            // Long steps and short ones by turns, and a middling one now and then.
            const double steps[] = {0.12, 1e-5, 0.2, 3e-4, 0.004};
            const double step = steps[k % 5] * (d.u1 - d.u0);
            u += step;
            v += 0.3 * step * (d.v1 - d.v0) / (d.u1 - d.u0);
            const Vec3 off = k % 13 == 12 ? Vec3{0, 0, 0.5} : Vec3{};
            points.push_back(evaluate_surface_point(*s, u, v) + off);
            uv.push_back(k == 30 ? std::nullopt : std::optional<Vec2>(Vec2{u, v}));
        }
        const EdgeProjection r = edge_projection_deviations(points, *s, uv, tol, 0.0);
        ASSERT_EQ(r.deviations.size(), points.size() - 1);
        int above = 0, short_chords = 0;
        for (std::size_t i = 0; i + 1 < points.size(); ++i) {
            const auto normal = [&](std::size_t j) -> std::optional<Vec3> {
                if (!uv[j]) return std::nullopt;
                const SurfacePointNormal at = surface_point_and_unit_normal(*s, uv[j]->x, uv[j]->y);
                if (!(distance(at.point, points[j]) <= 2.0 * tol)) return std::nullopt;
                return at.normal;
            };
            const std::optional<Vec3> n0 = normal(i), n1 = normal(i + 1);
            const double ratio =
                n0 && n1 ? segment_refinement_ratio(*s, uv[i], points[i], points[i + 1], *n0, *n1, tol) : 0.0;
            if (ratio > 1.0) {
                ++above;
                EXPECT_EQ(r.deviations[i], ratio) << i;
            } else {
                EXPECT_LE(r.deviations[i], 1.0) << i;
            }
            if (distance(points[i], points[i + 1]) <= tol) {
                ++short_chords;
                EXPECT_EQ(r.deviations[i], 0.0) << i;
            }
        }
        EXPECT_GE(above, 3);
        EXPECT_GT(short_chords, 5);
    }
}

TEST(RefineEdgeParameterInterval, HalvesWhileTheRatioImprovesWithinItsDepth)
{
    const Surface cylinder = test::standard_cylinder(1.0);
    const EdgeSurfaces surfaces{{&cylinder}, {Vec2{0, 0}}};
    // The section of the cylinder by the plane z = x: an ellipse on the surface
    // whose normals turn about every chord.
    Frame f;
    f.x_axis = {1, 0, 1};
    const Curve ellipse{Curve::Ellipse{1.0, 1.0, 0.0, kPi / 2, f}};
    const EdgeCurveContext ctx{&ellipse, std::nullopt, false};
    const Vec3 a = evaluate_curve_point(ellipse, 0.0), b = evaluate_curve_point(ellipse, kPi / 2);

    // A tolerance so small that the halves keep exceeding 1 until the normals
    // of a piece turn by less than 1e-3: deep, ordered, and within the 2^16 - 1
    // points that depth 15 allows.
    std::vector<Vec3> out;
    refine_edge_parameter_interval(ctx, a, b, 0.0, kPi / 2, surfaces, 1e-12, 0.0, std::numeric_limits<double>::max(), 0,
                                   out);
    EXPECT_GT(out.size(), 1000u);
    EXPECT_LT(out.size(), 65536u);
    for (std::size_t i = 0; i + 1 < out.size(); ++i) {
        ASSERT_LT(std::atan2(out[i].y, out[i].x), std::atan2(out[i + 1].y, out[i + 1].x));
    }

    // A few levels at a coarser tolerance, until the halves drop to 1.
    out.clear();
    refine_edge_parameter_interval(ctx, a, b, 0.0, kPi / 2, surfaces, 1e-3, 0.0, std::numeric_limits<double>::max(), 0,
                                   out);
    EXPECT_GT(out.size(), 3u);
    EXPECT_LT(out.size(), 1000u);

    // A parent that no halves improve on: nothing at all.
    out.clear();
    refine_edge_parameter_interval(ctx, a, b, 0.0, kPi / 2, surfaces, 1e-3, 0.0, 1.0, 0, out);
    EXPECT_TRUE(out.empty());
}

// The halving written out plainly: each half's points placed afresh, its
// start from the surface's hint and each next point from the one before,
// with the full ratio (whose values above 1 decide as those of the ratio
// above 1 do).
void plain_halving(const EdgeCurveContext& curve, Vec3 pa, Vec3 pb, double ta, double tb, const EdgeSurfaces& e,
                   double tol, double etol, double parent, unsigned depth, std::vector<Vec3>& out)
{
    if (depth > kEdgeRefinementMaxDepth) return;
    const double tm = (ta + tb) / 2.0;
    const Vec3 pm = evaluate_edge_curve_at(curve, tm);
    const double reach = 2.0 * etol + 2.0 * tol;
    const Vec3 points[3] = {pa, pm, pb};
    double r[2] = {0.0, 0.0};
    for (std::size_t k = 0; k < e.surfaces.size(); ++k) {
        const Surface& s = *e.surfaces[k];
        if (s.as<Surface::Plane>()) continue;
        std::optional<Vec2> hint = e.hints[k];
        Vec2 uv[3];
        std::optional<Vec3> normal[3];
        for (int i = 0; i < 3; ++i) {
            uv[i] = surface_parameters_of_point(s, points[i], hint);
            hint = uv[i];
            const SurfacePointNormal at = surface_point_and_unit_normal(s, uv[i].x, uv[i].y);
            if (distance(at.point, points[i]) <= reach) normal[i] = at.normal;
        }
        for (int i = 0; i < 2; ++i) {
            if (!normal[i] || !normal[i + 1]) continue;
            r[i] = std::max(r[i], segment_refinement_ratio(s, uv[i], points[i], points[i + 1], *normal[i],
                                                           *normal[i + 1], tol));
        }
    }
    if (std::max(r[0], r[1]) >= parent * 0.999999) return;
    if (r[0] > 1.0) plain_halving(curve, pa, pm, ta, tm, e, tol, etol, r[0], depth + 1, out);
    out.push_back(pm);
    if (r[1] > 1.0) plain_halving(curve, pm, pb, tm, tb, e, tol, etol, r[1], depth + 1, out);
}

// A (u, v) whose point, inverted from it, gives it back bit for bit (where
// a few rounds find one): the hint a refinement starting at that point
// meets again as its start's (u, v).
Vec2 settled_uv(const Surface& s, Vec3 p, Vec2 from)
{
    Vec2 uv = surface_parameters_of_point(s, p, from);
    for (int round = 0; round < 4; ++round) {
        const Vec2 again = surface_parameters_of_point(s, p, uv);
        if (same_bits(again.x, uv.x) && same_bits(again.y, uv.y)) break;
        uv = again;
    }
    return uv;
}

// The refinement, which keeps the places of its segments' starts and
// midpoints for the halves and holds the inverters it borrows, against the
// plain halving: the same points bit for bit, with and without a pool,
// through one edge's memo interval after interval and afresh. Edges are
// curves through points of every kind of surface and of random NURBS
// sheets, beside a NURBS tube or listed twice, with hints at the start's
// own (u, v), elsewhere or none. While the refinement holds its loans a
// borrow of the same surface gets another inverter answering alike, and
// once they are released the pool lends the held one again.
TEST(RefineEdgeParameterInterval, MatchesThePlainHalvingOnEverySurfaceKind)
{
    const Surface tube = test::nurbs_tube(1.0, 2.0);
    RandomNurbs random(20261220);
    std::vector<MeasuredSurface> surfaces = measured_surfaces();
    for (int k = 0; k < 3; ++k) {
        surfaces.push_back({"random NURBS sheet", Surface{random.surface(2 + k % 2, 3 - k % 2, k != 1, k == 2)}});
    }
    int refined = 0, settled = 0;
    for (const MeasuredSurface& m : surfaces) {
        const Surface& s = m.surface;
        const SurfaceDomain d = surface_domain(s);
        for (int edge = 0; edge < 4; ++edge) {
            // A cubic through four points of the surface along a line of (u, v).
            const Vec2 from{random.uniform(d.u0, d.u1), random.uniform(d.v0, d.v1)};
            const Vec2 to{random.uniform(d.u0, d.u1), random.uniform(d.v0, d.v1)};
            std::vector<Vec3> net;
            for (int i = 0; i < 4; ++i) {
                const double f = i / 3.0;
                net.push_back(evaluate_surface_point(s, from.x + f * (to.x - from.x), from.y + f * (to.y - from.y)));
            }
            const Curve curve{nurbs_curve_new(3, net, std::nullopt, {0, 0, 0, 0, 1, 1, 1, 1})};
            const EdgeCurveContext ctx{&curve, std::nullopt, false};
            const double tol = std::exp(random.uniform(std::log(1e-5), std::log(1e-3)));
            const double etol = edge % 2 == 0 ? 0.05 : 0.2;
            const std::vector<const Surface*> listed =
                edge == 3 ? std::vector<const Surface*>{&s, &s} : std::vector<const Surface*>{&s, &tube};
            const Vec3 start = evaluate_edge_curve_at(ctx, 0.0);
            std::vector<std::optional<Vec2>> hints;
            switch (edge) {
            case 0: hints = {std::nullopt, std::nullopt}; break;
            case 1: hints = {from, Vec2{0.5, 0.5}}; break;
            default:
                hints = {settled_uv(s, start, from), settled_uv(*listed[1], start, from)};
                const Vec2 again = surface_parameters_of_point(s, start, *hints[0]);
                if (same_bits(again.x, hints[0]->x) && same_bits(again.y, hints[0]->y)) ++settled;
            }
            // The curve in four intervals, refined one after the other.
            const double ts[5] = {0.0, 0.25, 0.5, 0.75, 1.0};
            std::vector<Vec3> want;
            for (int i = 0; i < 4; ++i) {
                plain_halving(ctx, evaluate_edge_curve_at(ctx, ts[i]), evaluate_edge_curve_at(ctx, ts[i + 1]), ts[i],
                              ts[i + 1], EdgeSurfaces{listed, hints}, tol, etol,
                              std::numeric_limits<double>::max(), 0, want);
            }
            refined += want.size() > 4 ? 1 : 0;
            SurfaceInverterPool pool;
            for (int way = 0; way < 3; ++way) {
                // Without a pool, through one memo with a pool, a memo per interval with a pool.
                EdgeSurfaces kept{listed, hints, way == 0 ? nullptr : &pool};
                std::vector<Vec3> got;
                for (int i = 0; i < 4; ++i) {
                    std::optional<EdgeSurfaces> own;
                    if (way == 2) own.emplace(EdgeSurfaces{listed, hints, &pool});
                    const EdgeSurfaces& through = own ? *own : kept;
                    refine_edge_parameter_interval(ctx, evaluate_edge_curve_at(ctx, ts[i]),
                                                   evaluate_edge_curve_at(ctx, ts[i + 1]), ts[i], ts[i + 1], through,
                                                   tol, etol, std::numeric_limits<double>::max(), 0, got);
                }
                ASSERT_EQ(got.size(), want.size()) << m.what << " edge " << edge << " way " << way;
                for (std::size_t i = 0; i < want.size(); ++i) {
                    ASSERT_TRUE(same_bits(got[i].x, want[i].x) && same_bits(got[i].y, want[i].y) &&
                                same_bits(got[i].z, want[i].z))
                        << m.what << " edge " << edge << " way " << way << " point " << i;
                }
                if (way != 1 || !kept.memo || !kept.memo->loans.held(0)) continue;
                SurfaceInverter* held = kept.memo->loans.held(0);
                const Vec2 hint = hints[0] ? *hints[0] : Vec2{d.u0, d.v0};
                const Vec2 asked = (*held)(start, hint);
                {
                    SurfaceInverterPool::Loan nested = pool.borrow(s);
                    EXPECT_NE(&*nested, held) << m.what;
                    const Vec2 fresh = nested(start, hint);
                    EXPECT_TRUE(same_bits(fresh.x, asked.x) && same_bits(fresh.y, asked.y)) << m.what;
                }
                kept.release_inverters();
                // The pool keeps the inverters of the surfaces it does not invert in closed form.
                if (s.as<Surface::Nurbs>()) {
                    EXPECT_EQ(&*pool.borrow(s), held) << m.what;
                }
            }
        }
    }
    EXPECT_GT(refined, 15);
    EXPECT_GT(settled, 10);
}

}  // namespace
}  // namespace morvalden
