/*
 * Checks how surface instances are read into Surface values, or into an error with a kind and a
 * text. Each test binds one model holding many surfaces, then reads them one by one through ref_of
 * and compares the outcome. The cases cover missing or unsupported input, placement by a
 * transform, angle units, and the knot, grid and weight checks of spline surfaces. The helpers
 * grid and rows share a numbering scheme, so a list from rows is valid only beside a grid at least
 * as large.
 */
#include <gtest/gtest.h>

#include <string>

#include "step_fixture.h"
#include "step_geometry/step_surface.h"

namespace morvalden {
namespace {

using test::bound_fixture;
using test::ref_of;

constexpr std::string_view kPlacement =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
    "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n";

// A successful read yields a Missing error with a text that no test expects. An unexpected success
// therefore shows up as a failed comparison instead of an exception from std::get.
SurfaceReadError error_of(const SurfaceReadResult& r)
{
    if (const auto* e = std::get_if<SurfaceReadError>(&r)) return *e;
    return {SurfaceReadErrorKind::Missing, "(a surface)"};
}

// Writes point #(200 + 10i + j) at (i, j, 0), so a control point's place in the net can be read
// from its coordinates. Rows must have at most ten points, or the numbers of neighbouring rows
// would collide.
std::string grid(int rows, int cols)
{
    std::string s;
    std::string list = "(";
    for (int i = 0; i < rows; ++i) {
        list += i ? ",(" : "(";
        for (int j = 0; j < cols; ++j) {
            const int id = 200 + i * 10 + j;
            s += "#" + std::to_string(id) + "=CARTESIAN_POINT('',(" + std::to_string(i) + ".," + std::to_string(j) + ".,0.));\n";
            list += (j ? ",#" : "#") + std::to_string(id);
        }
        list += ")";
    }
    list += ")";
    return s + "#299=DUMMY_LIST" + list + ";\n";
}

// Gives just the nested reference list, for example ((#200,#201),(#210,#211)) for 2 by 2. The
// points themselves must come from grid in the same file.
std::string rows(int n, int m)
{
    std::string list = "(";
    for (int i = 0; i < n; ++i) {
        list += i ? ",(" : "(";
        for (int j = 0; j < m; ++j) list += (j ? ",#" : "#") + std::to_string(200 + i * 10 + j);
        list += ")";
    }
    return list + ")";
}

TEST(StepSurfaces, MissingAttributesGiveTheirReasons)
{
    // The placement text takes #1 to #4, so the surfaces start at #10. Instance #99 is
    // deliberately not defined: a dangling reference has to count as a missing position just as $
    // does.
    const StepModel model = bound_fixture(
        std::string(kPlacement) +
        "#10=PLANE('',#99);\n#11=CYLINDRICAL_SURFACE('',#4,$);\n#12=CONICAL_SURFACE('',#4,1.,$);\n"
        "#13=SPHERICAL_SURFACE('',$,1.);\n#14=TOROIDAL_SURFACE('',#4,5.,$);\n#15=TOROIDAL_SURFACE('',$,$,$);\n"
        "#16=SURFACE_OF_LINEAR_EXTRUSION('',#30,$);\n#17=SURFACE_OF_REVOLUTION('',#30,$);\n"
        "#18=SURFACE_OF_REVOLUTION('',#31,#40);\n#19=OFFSET_SURFACE('',#10,1.,.F.);\n#20=ELEMENTARY_SURFACE('',#4);\n"
        "#30=LINE('',#1,#32);\n#32=VECTOR('',#3,1.);\n#31=PCURVE('',#10,#10);\n#40=AXIS1_PLACEMENT('',#1,#2);\n"
        "#41=RECTANGULAR_TRIMMED_SURFACE('',#10,0.,1.,0.,1.,.T.,.T.);\n");
    const Transform id;
    using K = SurfaceReadErrorKind;
    // When several attributes are missing, the position is reported first, as #15 shows with all
    // three unset. In #18 the profile is present but is a PCURVE, which gives Invalid and not
    // Missing. The texts are compared too, so changing a message in the reader breaks this table.
    const std::pair<std::uint64_t, SurfaceReadError> cases[] = {
        {10, {K::Missing, "plane position"}},          {11, {K::Missing, "cylinder radius"}},
        {12, {K::Missing, "cone angle"}},              {13, {K::Missing, "sphere position"}},
        {14, {K::Missing, "torus minor"}},             {15, {K::Missing, "torus position"}},
        {16, {K::Missing, "extrusion_axis"}},          {17, {K::Missing, "revolution axis_position"}},
        {18, {K::Invalid, "SURFACE_OF_REVOLUTION"}},   {19, {K::Unsupported, "OFFSET_SURFACE"}},
        {20, {K::Unsupported, "other surface"}},       {41, {K::Unsupported, "RECTANGULAR_TRIMMED_SURFACE"}},
    };
    for (const auto& [id_number, expected] : cases) {
        EXPECT_EQ(error_of(read_step_surface(ref_of(model, id_number), id)), expected) << "#" << id_number;
    }
}

TEST(StepSurfaces, AnalyticAndSweptSurfacesArePlaced)
{
    const StepModel model = bound_fixture(
        std::string(test::kDegreeUnits) + std::string(kPlacement) +
        "#10=PLANE('',#4);\n#11=CYLINDRICAL_SURFACE('',#4,5);\n#12=CONICAL_SURFACE('',#4,1.,45.);\n"
        "#30=LINE('',#1,#32);\n#32=VECTOR('',#3,1.);\n#33=DIRECTION('',(0.,0.,2.));\n"
        "#34=VECTOR('',#33,10.);\n#35=VECTOR('',#33,$);\n"
        "#16=SURFACE_OF_LINEAR_EXTRUSION('',#30,#34);\n#17=SURFACE_OF_LINEAR_EXTRUSION('',#30,#35);\n"
        "#40=AXIS1_PLACEMENT('',#1,$);\n#18=SURFACE_OF_REVOLUTION('',#30,#40);\n");
    // A pure shift along z: origins must gain 10 in z while directions stay as they are.
    Transform up;
    up.translation = {0, 0, 10};
    const Frame world{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    Frame raised = world;
    raised.origin = {0, 0, 10};
    EXPECT_EQ(std::get<Surface>(read_step_surface(ref_of(model, 10), up)), (Surface{Surface::Plane{raised}}));
    EXPECT_EQ(std::get<Surface>(read_step_surface(ref_of(model, 11), Transform{})), (Surface{Surface::Cylinder{world, 5.0}}));
    // The cone's semi-angle is in the file's angle unit: degrees here.
    EXPECT_EQ(std::get<Surface>(read_step_surface(ref_of(model, 12), Transform{})).as<Surface::Cone>()->semi_angle, 45.0);
    // The two entry points differ in the angle unit. For the same 45 degree cone,
    // read_step_surface keeps 45 and read_face_surface gives pi / 4 = 0.785 radians, so a caller
    // that swaps one for the other must also change how it uses the angle.
    EXPECT_NEAR(std::get<Surface>(read_face_surface(ref_of(model, 12), Transform{})).as<Surface::Cone>()->semi_angle,
                0.7853981633974483, 1e-15);
    // The direction (0,0,2) is normalised before the magnitude is applied: (0,0,1) x 10 =
    // (0,0,10), not (0,0,20). With the magnitude unset, as in #17, the unit direction is left.
    EXPECT_EQ(std::get<Surface>(read_step_surface(ref_of(model, 16), Transform{})).as<Surface::Extrusion>()->direction,
              (Vec3{0, 0, 10}));
    EXPECT_EQ(std::get<Surface>(read_step_surface(ref_of(model, 17), Transform{})).as<Surface::Extrusion>()->direction,
              (Vec3{0, 0, 1}));
    // The axis placement has no direction, so z is taken by default. The profile moves with the
    // axis, and both vectors of the line gain 10 in z, which shows that the second is a point on
    // the line and not a direction.
    const Surface rev = std::get<Surface>(read_step_surface(ref_of(model, 18), up));
    const auto* r = rev.as<Surface::Revolution>();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->axis_origin, (Vec3{0, 0, 10}));
    EXPECT_EQ(r->axis_direction, (Vec3{0, 0, 1}));
    EXPECT_EQ(r->profile, Curve(Curve::Line{{0, 0, 10}, {1, 0, 10}}));
    EXPECT_EQ(r->angle_range, (std::array<double, 2>{0.0, 6.283185307179586}));
}

TEST(StepSurfaces, SplineSurfacesCountsFormsAndWeights)
{
    // A grid of 5 by 4 serves both the 4 by 4 nets and the net with one row too many.
    const std::string g = grid(5, 4);
    const std::string r44 = rows(4, 4);
    const std::string r54 = rows(5, 4);
    // A valid net needs points + degree + 1 knots in each direction: 4 + 3 + 1 = 8, which
    // multiplicities (4,4) give and (4,3) in #2 miss by one. In #8 five rows are too many for a
    // single Bezier patch of degree 3, which takes four. The multiplicity in #10 is 2^62, so it
    // has to be rejected before the knots are expanded.
    const StepModel model = bound_fixture(
        g +
        "#1=B_SPLINE_SURFACE_WITH_KNOTS('',3,3," + r44 + ",.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
        "#2=B_SPLINE_SURFACE_WITH_KNOTS('',3,3," + r44 + ",.UNSPECIFIED.,.F.,.F.,.F.,(4,3),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
        "#3=B_SPLINE_SURFACE_WITH_KNOTS('',3,3,((#200,#201,#202),(#210,#211,#212,#213),(#220,#221,#222,#223),(#230,#231,#232,#233)),"
        ".UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
        "#4=(BOUNDED_SURFACE()B_SPLINE_SURFACE(3,3,((#200,#201,#202),(#210,#211,#212,#213),(#220,#221,#222,#223),(#230,#231,#232,#233)),"
        ".UNSPECIFIED.,.F.,.F.,.F.)B_SPLINE_SURFACE_WITH_KNOTS((4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.)"
        "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(((1.,1.,1.,1.),(1.,2.,2.,1.),(1.,2.,2.,1.),(1.,1.,1.,1.)))"
        "REPRESENTATION_ITEM('')SURFACE());\n"
        // One unset weight: the surface is not silently read as polynomial.
        "#5=(BOUNDED_SURFACE()B_SPLINE_SURFACE(3,3," + r44 + ",.UNSPECIFIED.,.F.,.F.,.F.)"
        "B_SPLINE_SURFACE_WITH_KNOTS((4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.)"
        "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(((1.,1.,1.,1.),(1.,$,2.,1.),(1.,2.,2.,1.),(1.,1.,1.,1.)))"
        "REPRESENTATION_ITEM('')SURFACE());\n"
        "#6=(BOUNDED_SURFACE()B_SPLINE_SURFACE(3,3," + r44 + ",.UNSPECIFIED.,.F.,.F.,.F.)"
        "B_SPLINE_SURFACE_WITH_KNOTS((4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.)"
        "GEOMETRIC_REPRESENTATION_ITEM()RATIONAL_B_SPLINE_SURFACE(((1.,1.,1.,1.),(1.,2.,2.,1.),(1.,2.,2.,1.),(1.,1.,1.,1.)))"
        "REPRESENTATION_ITEM('')SURFACE());\n"
        "#7=UNIFORM_SURFACE('',2,2," + rows(4, 4) + ",.UNSPECIFIED.,.F.,.F.,.F.);\n"
        "#8=BEZIER_SURFACE('',3,3," + r54 + ",.UNSPECIFIED.,.F.,.F.,.F.);\n"
        "#9=B_SPLINE_SURFACE_WITH_KNOTS('',-3,3," + r44 + ",.UNSPECIFIED.,.F.,.F.,.F.,(4,4),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.);\n"
        "#10=B_SPLINE_SURFACE_WITH_KNOTS('',3,3," + r44 + ",.UNSPECIFIED.,.F.,.F.,.F.,(4,4611686018427387904),(4,4),(0.,1.),(0.,1.),.UNSPECIFIED.);\n");
    const Transform id;
    using K = SurfaceReadErrorKind;
    const Surface ok = std::get<Surface>(read_step_surface(ref_of(model, 1), id));
    EXPECT_EQ(ok.as<Surface::Nurbs>()->knots_u, (std::vector<double>{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(error_of(read_step_surface(ref_of(model, 2), id)), (SurfaceReadError{K::Invalid, "B_SPLINE_SURFACE"}));
    EXPECT_EQ(error_of(read_step_surface(ref_of(model, 3), id)), (SurfaceReadError{K::Invalid, "B_SPLINE_SURFACE"}));
    // The short first row is the same as in #3, but in the complex form it is reported as
    // Unsupported and not Invalid.
    EXPECT_EQ(error_of(read_step_surface(ref_of(model, 4), id)), (SurfaceReadError{K::Unsupported, "complex surface"}));
    EXPECT_EQ(error_of(read_step_surface(ref_of(model, 5), id)), (SurfaceReadError{K::Invalid, "B_SPLINE_SURFACE"}));
    const Surface rational = std::get<Surface>(read_step_surface(ref_of(model, 6), id));
    // Nets are stored row by row with four points to a row, so index 5 is row 1, column 1, where
    // the weight list has 2.
    EXPECT_EQ(rational.as<Surface::Nurbs>()->weights[5], 2.0);
    const Surface uniform = std::get<Surface>(read_step_surface(ref_of(model, 7), id));
    // With no knots in the file, they are counted up from minus the degree: 4 + 2 + 1 = 7 values
    // from -2 to 4, which puts the start of the valid range at 0.
    EXPECT_EQ(uniform.as<Surface::Nurbs>()->knots_u, (std::vector<double>{-2, -1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(error_of(read_step_surface(ref_of(model, 8), id)), (SurfaceReadError{K::Invalid, "B_SPLINE_SURFACE"}));
    EXPECT_EQ(error_of(read_step_surface(ref_of(model, 9), id)), (SurfaceReadError{K::Invalid, "B_SPLINE_SURFACE"}));
    EXPECT_EQ(error_of(read_step_surface(ref_of(model, 10), id)), (SurfaceReadError{K::Invalid, "B_SPLINE_SURFACE"}));
    Transform up;
    up.translation = {0, 0, 10};
    const Surface raised = std::get<Surface>(read_step_surface(ref_of(model, 6), up));
    // Index 5 is point #211 at (1,1,0), raised by 10. Its weight is 2, yet the coordinates are not
    // multiplied by it, so points and weights are kept apart and a transform touches the points
    // alone.
    EXPECT_EQ(raised.as<Surface::Nurbs>()->control_points[5], (Vec3{1, 1, 10}));
    EXPECT_EQ(raised.as<Surface::Nurbs>()->weights, rational.as<Surface::Nurbs>()->weights);
}

}  // namespace
}  // namespace morvalden
