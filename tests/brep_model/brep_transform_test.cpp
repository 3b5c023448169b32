/*
 * Checks affine transforms of whole B-reps, single surfaces and single curves, mostly by comparing
 * points evaluated after the transform with points worked out by hand or mapped directly. Small
 * builders supply lines, unsupported curves, trimmed layers and one surface of each kind, and the
 * tests feed these to the transform functions. Results come back as variants, so a test checks
 * which alternative it holds before reading the geometry, the flip flag or the error name. The
 * cases separate what must change (model space points, face orientation under a mirror, the
 * bounding box) from what must stay (pcurves, weights, knots, the input itself).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "support/brep_fixtures.h"
#include "brep_model/transform/brep_transform.h"
#include "core/error.h"
#include "support/expect_geometry.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;

// Negates x and moves nothing. The determinant is -1, so it reverses handedness, which is what
// sets off the flips tested below.
const Transform kMirrorX{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};


Curve line(Vec3 a, Vec3 b) { return Curve{Curve::Line{a, b}}; }
// Carries nothing but a name, which the transform has to hand back in its error.
Curve unsupported(std::string name) { return Curve{Curve::Unsupported{std::move(name)}}; }
// The inner curve is moved into its box, so a caller that also moves its argument can stack layers
// without copying the chain below.
Curve trimmed(bool same_sense, Curve inner) { return Curve{Curve::Trimmed{same_sense, Boxed<Curve>(std::move(inner))}}; }

// One raised corner keeps the patch from being flat, and the single weight of 2 makes it rational.
// At (0.5, 0.5) it gives (0.4, 0.6, 0.2), where equal weights would give (0.5, 0.5, 0.25), so a
// transform that lost the weights would move points.
NurbsSurface bilinear_patch()
{
    return nurbs_surface_new(1, 1, 2, 2, {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}}, std::vector<double>{1, 2, 1, 1},
                             {0, 0, 1, 1}, {0, 0, 1, 1});
}

// A vertical line at x = 1 turned a quarter of the way round the z axis: a patch of the unit
// cylinder of height 1. The range ending at pi / 2 is the angle range, the part a reflection has
// to negate.
Surface::Revolution quarter_revolution()
{
    Surface::Revolution r{line({1, 0, 0}, {1, 0, 1}), {0, 0, 0}, {0, 0, 1}, {0, 1}, {0, 1}, {0, kPi / 2}, false};
    return r;
}

// One surface of every kind, in kind order, with the flip a mirror must give it.
struct KindCase {
    Surface surface;
    // True where the normal follows from the parameterisation. Mirroring both tangents of such a
    // surface makes their cross product point opposite to the mirrored normal, so the face's
    // reversed flag must toggle to keep its side.
    bool flips;
};

std::vector<KindCase> one_surface_of_each_kind()
{
    std::vector<KindCase> cases;
    cases.push_back({Surface{Surface::Plane{}}, false});
    cases.push_back({Surface{Surface::Cylinder{{}, 1.0}}, false});
    cases.push_back({Surface{Surface::Cone{{}, 1.0, 0.3}}, false});
    cases.push_back({Surface{Surface::Sphere{{}, 1.0}}, false});
    cases.push_back({Surface{Surface::Torus{{}, 2.0, 0.5}}, false});
    cases.push_back({Surface{bilinear_patch()}, true});
    cases.push_back({Surface{quarter_revolution()}, true});
    cases.push_back({Surface{Surface::Extrusion{line({0, 0, 0}, {1, 0, 0}), {0, 0, 1}}}, true});
    cases.push_back({Surface{Surface::Sum{line({0, 0, 0}, {1, 0, 0}), line({0, 0, 0}, {0, 1, 0}), {0, 0, 0}}}, true});
    return cases;
}

// Fills as many kinds of field as it can, so that one dropped in the copy shows up in the
// comparison of whole B-reps at the end.
TEST(TransformBrep, IdentityKeepsEverythingButTheBox)
{
    TrimmedBrep in = test::box_brep({0, 0, 0}, {2, 3, 4});
    in.bounding_box = BrepBox{{0, 0, 0}, {2, 3, 4}};
    in.pcurves = {line({0, 0, 0}, {1, 1, 0}), std::nullopt};
    in.coedges[0].pcurve = 0;
    in.coedges[0].pcurve_t1 = 1.0;
    in.coedges[1].reversed = true;
    in.curves.push_back(Curve{Curve::Circle{2.0, 0.0, kPi, {}}});
    in.coedges[0].curve = 0;
    in.surfaces.emplace_back();  // an empty slot stays empty
    in.faces[2].reversed = true;
    add_brep_note(in, "a face on a surface this cannot read");
    add_brep_note(in, "a subshell this reader could not follow");
    add_brep_note(in, "a face on a surface this cannot read");
    ASSERT_EQ(in.notes.size(), 2u);  // each text once
    in.edge_tolerances[3] = 0.25;
    in.coedge_ends[5] = {{1, 2, 3}, {4, 5, 6}};
    in.marked_edges.insert(7);
    in.refine_nurbs_only = true;
    in.trim_flag = true;

    const auto result = transform_brep(in, Transform{});
    ASSERT_TRUE(std::holds_alternative<TrimmedBrep>(result));
    TrimmedBrep expected = in;
    // The box is dropped even when nothing moves, and this is the only difference allowed.
    expected.bounding_box.reset();
    EXPECT_TRUE(std::get<TrimmedBrep>(result) == expected);
}

// Each model point goes to (2x + 10, y, z): (1, 1, 1) becomes (12, 1, 1). The pcurve holds (u, v)
// values, which the surface maps to model space, so moving it as well would apply the transform
// twice.
TEST(TransformBrep, MapsModelSpaceAndLeavesParameterSpace)
{
    // Scale by 2 in x, then move by (10, 0, 0).
    const Transform t{{2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {10, 0, 0}};
    TrimmedBrep in;
    in.polylines = {{{1, 1, 1}, {2, 0, 0}}};
    in.pcurves = {line({0.25, 0.5, 0}, {0.75, 0.5, 0})};
    in.curves = {line({1, 0, 0}, {2, 0, 0}),
                 Curve{nurbs_curve_new(1, {{0, 0, 0}, {1, 1, 0}}, std::vector<double>{1, 3}, {0, 0, 1, 1})},
                 Curve{Curve::Sampled{{{0, 0, 0}, {1, 0, 0}}, {0, 1}}}};
    in.coedge_ends[0] = {{1, 0, 0}, {0, 1, 0}};

    const auto result = transform_brep(in, t);
    ASSERT_TRUE(std::holds_alternative<TrimmedBrep>(result));
    const TrimmedBrep& out = std::get<TrimmedBrep>(result);
    EXPECT_EQ(out.polylines[0][0], (Vec3{12, 1, 1}));
    EXPECT_EQ(out.polylines[0][1], (Vec3{14, 0, 0}));
    expect_near(evaluate_curve_point(*out.pcurves[0], 1.0), {0.75, 0.5, 0}, 0);
    // The middle of the line, (1.5, 0, 0), goes to 2 * 1.5 + 10 = 13.
    expect_near(evaluate_curve_point(out.curves[0], 0.5), {13, 0, 0});
    const auto* nurbs = out.curves[1].as<Curve::Nurbs>();
    ASSERT_NE(nurbs, nullptr);
    EXPECT_EQ(nurbs->control_points[1], (Vec3{12, 1, 0}));
    // An affine map acts on the control points alone; weights and knots describe the blending and
    // must come through unchanged.
    EXPECT_EQ(nurbs->weights, (std::vector<double>{1, 3}));
    EXPECT_EQ(nurbs->knots, (std::vector<double>{0, 0, 1, 1}));
    expect_near(evaluate_curve_point(out.curves[2], 1.0), {12, 0, 0});
    EXPECT_EQ(out.coedge_ends.at(0).first, (Vec3{12, 0, 0}));
    EXPECT_EQ(out.coedge_ends.at(0).second, (Vec3{10, 1, 0}));
    // The input is not touched.
    EXPECT_EQ(in.polylines[0][0], (Vec3{1, 1, 1}));
    expect_near(evaluate_curve_point(in.curves[0], 0.5), {1.5, 0, 0}, 0);
}

// The faces are laid out in pairs, so surface k owns faces 2k and 2k + 1, and the two faces
// without a usable surface follow after all the pairs.
TEST(TransformBrep, MirrorTogglesOnlyFacesOnParameterisedNormals)
{
    TrimmedBrep in;
    const std::vector<KindCase> cases = one_surface_of_each_kind();
    for (const KindCase& c : cases) {
        // Two faces per surface, one of them already reversed: both must toggle.
        for (bool reversed : {false, true}) in.faces.push_back({in.surfaces.size(), {}, reversed});
        in.surfaces.emplace_back(c.surface);
    }
    in.surfaces.emplace_back();
    in.faces.push_back({in.surfaces.size() - 1, {}, false});  // empty slot
    in.faces.push_back({std::nullopt, {}, true});              // no surface

    const auto mirrored = transform_brep(in, kMirrorX);
    ASSERT_TRUE(std::holds_alternative<TrimmedBrep>(mirrored));
    const TrimmedBrep& out = std::get<TrimmedBrep>(mirrored);
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const std::string kind(surface_kind_name(*in.surfaces[k]));
        // The first face of a pair starts unreversed and so ends equal to the expected flip; the
        // second starts reversed and ends as its opposite. For the NURBS patch, k = 5, face 10
        // becomes true and face 11 false.
        EXPECT_EQ(out.faces[2 * k].reversed, cases[k].flips) << kind;
        EXPECT_EQ(out.faces[2 * k + 1].reversed, !cases[k].flips) << kind;
    }
    // With no surface to judge by, both of the last faces keep the flag they came with.
    EXPECT_FALSE(out.faces[2 * cases.size()].reversed);
    EXPECT_TRUE(out.faces[2 * cases.size() + 1].reversed);

    // A rotation (determinant +1) flips nothing.
    const Transform quarter_turn{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    const auto turned = transform_brep(in, quarter_turn);
    ASSERT_TRUE(std::holds_alternative<TrimmedBrep>(turned));
    for (std::size_t i = 0; i < in.faces.size(); ++i) {
        EXPECT_EQ(std::get<TrimmedBrep>(turned).faces[i].reversed, in.faces[i].reversed) << i;
    }
}

// A face index outside the surface list is a broken B-rep and throws, unlike an unsupported curve,
// which is an ordinary result held in the variant.
TEST(TransformBrep, FaceOnSurfaceBeyondListIsInternalFailure)
{
    TrimmedBrep in;
    in.surfaces.emplace_back(Surface{Surface::Plane{}});
    in.faces.push_back({5, {}, false});
    EXPECT_THROW((void)transform_brep(in, kMirrorX), InternalError);
}

// The unsupported curve is placed at each spot where model space geometry can hold one: in the
// curve list, under trimmed layers and inside swept or summed surfaces. One such curve fails the
// whole B-rep.
TEST(TransformBrep, UnsupportedCurveFailsWithItsName)
{
    struct Case {
        const char* what;
        TrimmedBrep brep;
    };
    std::vector<Case> cases;
    {
        TrimmedBrep b = test::box_brep();
        b.curves = {line({0, 0, 0}, {1, 0, 0}), unsupported("offset curve")};
        cases.push_back({"edge curve", std::move(b)});
    }
    {
        TrimmedBrep b;
        b.curves = {trimmed(true, trimmed(false, unsupported("offset curve")))};
        cases.push_back({"nested in trimmed layers", std::move(b)});
    }
    {
        TrimmedBrep b;
        b.surfaces.emplace_back(Surface{Surface::Extrusion{unsupported("offset curve"), {0, 0, 1}}});
        cases.push_back({"extrusion profile", std::move(b)});
    }
    {
        TrimmedBrep b;
        Surface::Revolution r = quarter_revolution();
        r.profile = trimmed(false, unsupported("offset curve"));
        b.surfaces.emplace_back(Surface{std::move(r)});
        cases.push_back({"revolution profile", std::move(b)});
    }
    {
        TrimmedBrep b;
        b.surfaces.emplace_back(
            Surface{Surface::Sum{line({0, 0, 0}, {1, 0, 0}), unsupported("offset curve"), {0, 0, 0}}});
        cases.push_back({"second summand", std::move(b)});
    }
    for (const Case& c : cases) {
        // Even the identity must fail, so the outcome depends on the curve and not on the matrix.
        const auto result = transform_brep(c.brep, Transform{});
        ASSERT_TRUE(std::holds_alternative<UnsupportedCurveError>(result)) << c.what;
        EXPECT_EQ(std::get<UnsupportedCurveError>(result).name, "offset curve") << c.what;
    }
    // A pcurve is never transformed, so an unsupported one passes.
    TrimmedBrep b;
    b.pcurves = {unsupported("offset curve")};
    EXPECT_TRUE(std::holds_alternative<TrimmedBrep>(transform_brep(b, kMirrorX)));
}

// A mirror reverses the sense of rotation. The profile start (1, 0, 0) goes to (-1, 0, 0), and
// turning that by -pi / 2 about z reaches (0, 1, 0), the mirror image of the old end; turning by
// +pi / 2 would land on (0, -1, 0).
TEST(TransformSurface, RevolutionUnderReflectionNegatesAngleRangeAndMirrorsPoints)
{
    const Surface in{quarter_revolution()};
    // The last argument tells the function that the transform mirrors; it has to agree with the
    // sign of the determinant.
    const auto result = transform_surface(in, kMirrorX, true);
    ASSERT_TRUE(std::holds_alternative<TransformedSurface>(result));
    const TransformedSurface& out = std::get<TransformedSurface>(result);
    EXPECT_TRUE(out.flip);
    const auto* r = out.surface.as<Surface::Revolution>();
    ASSERT_NE(r, nullptr);
    // Negating zero may give -0.0, which still compares equal here.
    EXPECT_EQ(r->angle_range[0], 0.0);
    EXPECT_EQ(r->angle_range[1], -kPi / 2);
    for (double u : {0.0, 0.4, 1.0}) {
        for (double v : {0.0, 0.5}) {
            const Vec3 p = evaluate_surface_point(in, u, v);
            expect_near(evaluate_surface_point(out.surface, u, v), {-p.x, p.y, p.z});
        }
    }
    // Without a mirror the range stays and nothing flips.
    const auto plain = std::get<TransformedSurface>(transform_surface(in, Transform{}, false));
    EXPECT_FALSE(plain.flip);
    EXPECT_EQ(plain.surface.as<Surface::Revolution>()->angle_range[1], kPi / 2);
}

TEST(TransformSurface, EveryKindMapsItsPoints)
{
    // A rigid motion moves every kind; a shear and non-uniform scale move every
    // kind but the revolution, whose rotation needs a unit axis.
    const double c = std::cos(0.7), s = std::sin(0.7);
    const Transform rigid{{c, s, 0}, {-s, c, 0}, {0, 0, 1}, {1, -2, 5}};
    const Transform sheared{{2, 0, 0}, {0.5, 1, 0}, {0, 0, 3}, {1, -2, 5}};
    for (const KindCase& k : one_surface_of_each_kind()) {
        const std::string kind(surface_kind_name(k.surface));
        // Both determinants are positive, 1 and 6, so false is the right mirror argument for each
        // and no kind may report a flip.
        for (const Transform* t : {&rigid, &sheared}) {
            // The skip matches the text from surface_kind_name, so renaming that kind would bring
            // the revolution back into the shear case.
            if (t == &sheared && kind == "Revolution") continue;
            const auto result = transform_surface(k.surface, *t, false);
            ASSERT_TRUE(std::holds_alternative<TransformedSurface>(result)) << kind;
            EXPECT_FALSE(std::get<TransformedSurface>(result).flip) << kind;
            const Surface& out = std::get<TransformedSurface>(result).surface;
            for (double u : {0.1, 0.6}) {
                for (double v : {0.2, 0.9}) {
                    // Transforming and then evaluating must agree with evaluating and then
                    // transforming, at the same (u, v): the parameterisation is kept, not just the
                    // shape.
                    expect_near(evaluate_surface_point(out, u, v),
                                apply_point(*t, evaluate_surface_point(k.surface, u, v)), 1e-12);
                }
            }
        }
    }
}

// The scale goes into the frame and not the radius: the x axis gets length 3, so angle 0 lands at
// 2 * 3 = 6 while angle pi / 2 stays at 2. The result is an ellipse in shape, and code reading a
// transformed frame cannot assume unit axes.
TEST(TransformCurve, NonUniformScaleKeepsCircleWithScaledAxes)
{
    const Transform t{{3, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
    const auto result = transform_curve(Curve{Curve::Circle{2.0, 0.0, kPi, {}}}, t);
    ASSERT_TRUE(std::holds_alternative<Curve>(result));
    const auto* circle = std::get<Curve>(result).as<Curve::Circle>();
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->radius, 2.0);
    EXPECT_EQ(circle->range_end, kPi);
    EXPECT_EQ(circle->frame.x_axis, (Vec3{3, 0, 0}));
    expect_near(evaluate_curve_point(std::get<Curve>(result), 0.0), {6, 0, 0});
    expect_near(evaluate_curve_point(std::get<Curve>(result), kPi / 2), {0, 2, 0});
}

TEST(CloneCurve, CopiesNestedLayersIndependently)
{
    Curve original = trimmed(false, trimmed(true, line({0, 0, 0}, {1, 0, 0})));
    Curve copy = clone_curve(original);
    // Writes through both layers of the copy; if the copy shared a box with the original, the
    // original's end would move too.
    copy.as<Curve::Trimmed>()->inner->as<Curve::Trimmed>()->inner->as<Curve::Line>()->end = {5, 0, 0};
    const auto* outer = copy.as<Curve::Trimmed>();
    ASSERT_NE(outer, nullptr);
    EXPECT_FALSE(outer->same_sense);
    EXPECT_TRUE(outer->inner->as<Curve::Trimmed>()->same_sense);
    // Evaluation gives the line's end at 1.0 although the outer layer has same_sense false, so the
    // sense flags do not alter the parameter here.
    expect_near(evaluate_curve_point(original, 1.0), {1, 0, 0}, 0);
    expect_near(evaluate_curve_point(copy, 1.0), {5, 0, 0}, 0);
}

TEST(CloneCurve, DeepTrimmedChainsNeedNoRecursion)
{
    // Deep enough that a copy or transform recursing per layer exhausts the stack.
    constexpr int kDepth = 300000;
    Curve chain = line({0, 0, 0}, {1, 0, 0});
    // Every third layer has same_sense false, so the net sense compared below depends on the walk
    // through the layers.
    for (int i = 0; i < kDepth; ++i) chain = trimmed(i % 3 != 0, std::move(chain));

    auto mapped = transform_curve(clone_curve(chain), Transform{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 7}});
    ASSERT_TRUE(std::holds_alternative<Curve>(mapped));
    const InnermostCurve inner_mapped = innermost_curve(std::get<Curve>(mapped));
    const InnermostCurve inner_chain = innermost_curve(chain);
    EXPECT_EQ(inner_mapped.reversed, inner_chain.reversed);
    expect_near(evaluate_curve_point(std::get<Curve>(mapped), 1.0), {1, 0, 7}, 0);
    expect_near(evaluate_curve_point(chain, 1.0), {1, 0, 0}, 0);
    // Comparing walks the chains too: equal to a copy, unequal to the moved one.
    const Curve copy = chain;
    EXPECT_TRUE(copy == chain);
    // The chains differ in the innermost line, so the comparison has to reach the bottom to tell
    // them apart.
    EXPECT_FALSE(std::get<Curve>(mapped) == chain);
    // Both chains are freed on leaving: destruction does not recurse either.
}

// A sum surface adds a point of each curve and an offset, so only one of the three may take the
// translation. At (0.5, 0.5) x goes from 0.5 to 5.5; moving all three parts would give 15.5.
TEST(TransformSurface, SumTakesTheTranslationOnce)
{
    const Surface in{Surface::Sum{line({0, 0, 0}, {1, 0, 0}), line({0, 0, 0}, {0, 1, 0}), {0, 0, 1}}};
    const Transform move{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, 0, 0}};
    const auto out = std::get<TransformedSurface>(transform_surface(in, move, false));
    expect_near(evaluate_surface_point(out.surface, 0.5, 0.5), {5.5, 0.5, 1}, 0);
}

}  // namespace
}  // namespace morvalden
