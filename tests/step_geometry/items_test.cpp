/*
 * Checks which faces and wireframe curves a walk from a STEP item reaches, in which order and
 * under which placement. The tests build STEP text from cube data and small string helpers, bind
 * it into a model, then walk from a chosen instance number. Two routes are exercised: the
 * representation walk, which carries a transform down through mapped items, and the topology walk,
 * which returns bare face numbers. Because the text is assembled by hand, the instance numbers of
 * the parts joined in one model must not collide.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "step_fixture.h"
#include "step_geometry/step_faces.h"
#include "step_geometry/step_items.h"

namespace morvalden {
namespace {

using test::bound_fixture;

constexpr double kPi = 3.141592653589793;

std::vector<PlacedFace> collect(const StepModel& model, std::uint64_t item)
{
    std::vector<PlacedFace> out;
    collect_representation_faces(model, item, Transform{}, 0, out);
    return out;
}

Transform translation(double x)
{
    Transform t;
    t.translation = {x, 0, 0};
    return t;
}

// A representation #(r) holding `items`, its context #905 (units of the fixture).
std::string representation(int r, const std::string& items)
{
    return "#" + std::to_string(r) + "=SHAPE_REPRESENTATION('',(" + items + "),#905);\n";
}

// MAPPED_ITEM #(m) of representation #(rep) placed at x along the x axis.
std::string mapped(int m, int rep, double x)
{
    const std::string k = std::to_string(m);
    return "#" + k + "1=CARTESIAN_POINT('',(" + std::to_string(x) + ",0.,0.));\n#" + k + "2=AXIS2_PLACEMENT_3D('',#" + k +
           "1,$,$);\n#" + k + "3=CARTESIAN_POINT('',(0.,0.,0.));\n#" + k + "4=AXIS2_PLACEMENT_3D('',#" + k + "3,$,$);\n#" + k +
           "5=REPRESENTATION_MAP(#" + k + "4,#" + std::to_string(rep) + ");\n#" + std::to_string(m) + "=MAPPED_ITEM('',#" + k +
           "5,#" + k + "2);\n";
}

TEST(StepItems, SolidsShellsVoidsAndSets)
{
    std::string data = std::string(test::kDegreeUnits) + test::cube_data(0) + test::cube_data(2000, 2.0);
    data += "#3000=ORIENTED_CLOSED_SHELL('',*,#2001,.F.);\n#3001=BREP_WITH_VOIDS('',#1,(#3000));\n"
            "#3010=CARTESIAN_POINT('',(0.,0.,0.));\n#3011=DIRECTION('',(1.,0.,0.));\n#3012=VECTOR('',#3011,1.);\n"
            "#3013=LINE('',#3010,#3012);\n#3014=GEOMETRIC_SET('',(#3013,#540,#3015));\n"
            "#3015=B_SPLINE_SURFACE_WITH_KNOTS('',1,1,((#100,#101),(#103,#102)),.UNSPECIFIED.,.F.,.F.,.F.,(2,2),(2,2),"
            "(0.,1.),(0.,1.),.UNSPECIFIED.);\n";
    const StepModel model = bound_fixture(data);
    const auto solid = collect(model, 2);
    ASSERT_EQ(solid.size(), 6u);
    // Compares order as well as content: the faces come as 600 to 605, each with the identity
    // placement.
    for (int k = 0; k < 6; ++k) EXPECT_EQ(solid[k], (PlacedFace{std::uint64_t(600 + k), Transform{}}));
    const auto with_void = collect_topology_faces(model, 3001);
    ASSERT_EQ(with_void.size(), 12u);
    // The outer shell's faces come first, then those of the void, whose cube is numbered from
    // 2000.
    EXPECT_EQ(with_void[0], 600u);
    EXPECT_EQ(with_void[6], 2600u);
    // The line is skipped; the plane and the spline surface stand as faces.
    EXPECT_EQ(collect_topology_faces(model, 3014), (std::vector<std::uint64_t>{540, 3015}));
    // Neither a point nor an axis placement contributes a face.
    EXPECT_TRUE(collect(model, 3010).empty());
    EXPECT_TRUE(collect(model, 530).empty());
}

TEST(StepItems, MappedItemsComposeTheirPlacements)
{
    // The cube is numbered from 10000, clear of the mapped items' numbers.
    std::string data = std::string(test::kDegreeUnits) + test::cube_data(10000);
    data += representation(10, "#10002");
    data += mapped(20, 10, 10.0) + representation(30, "#20");
    data += mapped(40, 30, 100.0);
    // Item 51 reuses #205, the map of item 20, but its target is a transformation operator instead
    // of an axis placement, and the walk is expected to give no faces for it.
    data += "#50=CARTESIAN_TRANSFORMATION_OPERATOR_3D('',$,$,#3011,$,$,1.,$);\n"
            "#3011=CARTESIAN_POINT('',(5.,0.,0.));\n#51=MAPPED_ITEM('',#205,#50);\n";
    const StepModel model = bound_fixture(data);
    const auto once = collect(model, 20);
    ASSERT_EQ(once.size(), 6u);
    EXPECT_EQ(once[0].transform, translation(10.0));
    const auto twice = collect(model, 40);
    ASSERT_EQ(twice.size(), 6u);
    // Item 40 shifts by 100 the representation holding item 20, which shifts by 10, hence 110.
    EXPECT_EQ(twice[3].transform, translation(110.0));
    EXPECT_TRUE(collect(model, 51).empty());
    // The placed B-rep: every polyline moved by the composed placement.
    const StepBrep r = read_step_faces_into_brep(model, twice);
    EXPECT_EQ(r.brep.polylines[0], (std::vector<Vec3>{{110, 0, 0}, {110, 10, 0}}));
}

TEST(StepItems, MappedItemsNestSevenLevels)
{
    for (const int levels : {7, 8}) {
        std::string data = std::string(test::kDegreeUnits) + test::cube_data(10000) + representation(10, "#10002");
        int inner = 10;
        for (int k = 0; k < levels; ++k) {
            // Each round wraps the previous representation: item 100 maps #10 into #109, item 110
            // maps #109 into #119, and so on. The walk starts at the outermost item, 160 for seven
            // levels and 170 for eight.
            const int m = 100 + k * 10;
            data += mapped(m, inner, 1.0) + representation(m + 9, "#" + std::to_string(m));
            inner = m + 9;
        }
        const StepModel model = bound_fixture(data);
        const auto faces = collect(model, 100 + (levels - 1) * 10);
        // Seven levels give the whole cube moved by 7 x 1.0; an eighth yields no faces at all, not
        // a partial result.
        EXPECT_EQ(faces.size(), levels == 7 ? 6u : 0u) << levels << " levels";
        if (!faces.empty()) {
            EXPECT_EQ(faces[0].transform, translation(7.0));
        }
    }
}

TEST(StepItems, ReferenceCyclesEndTheWalk)
{
    std::string data = test::cube_data(0);
    data += "#3000=ORIENTED_CLOSED_SHELL('',*,#3000,.F.);\n"
            "#3001=GEOMETRIC_SET('',(#600,#3001,#3002));\n#3002=GEOMETRIC_SET('',(#3001,#601));\n"
            "#3003=BREP_WITH_VOIDS('',#1,(#3004));\n#3004=ORIENTED_CLOSED_SHELL('',*,#3003,.F.);\n"
            "#3005=CLOSED_SHELL('',(#602,#3005));\n";
    const StepModel model = bound_fixture(data);
    EXPECT_TRUE(collect_topology_faces(model, 3000).empty());
    // The two sets refer to each other and 3001 also to itself, yet 600 and 601 appear once each.
    EXPECT_EQ(collect_topology_faces(model, 3001), (std::vector<std::uint64_t>{600, 601}));
    // The void leads back to the solid itself, so only the outer shell's six faces count, not
    // twelve.
    EXPECT_EQ(collect_topology_faces(model, 3003).size(), 6u);
    EXPECT_EQ(collect_topology_faces(model, 3005), (std::vector<std::uint64_t>{602}));
}

TEST(StepItems, WireframeCurvesTrimmedInDegrees)
{
    std::string data = std::string(test::kDegreeUnits);
    data += "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=DIRECTION('',(0.,0.,1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
            "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n#5=CIRCLE('',#4,1.);\n"
            "#6=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.T.,.PARAMETER.);\n"
            "#7=TRIMMED_CURVE('',#5,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(90.)),.F.,.PARAMETER.);\n"
            "#8=POLYLINE('',(#1,#9));\n#9=CARTESIAN_POINT('',(1.,1.,0.));\n"
            "#10=GEOMETRIC_CURVE_SET('',(#6,#7,#8));\n" +
            representation(11, "#10");
    const StepModel model = bound_fixture(data);
    const auto curves = collect_wireframe_curves(model, 11);
    // The set lists three curves, but the plain polyline #8 is not among the results.
    ASSERT_EQ(curves.size(), 2u);
    EXPECT_EQ(curves[0].curve_id, 6u);
    const auto& forward = curves[0].segments;
    ASSERT_FALSE(forward.empty());
    // On the unit circle 0 degrees is (1,0) and 90 degrees is (0,1). The tolerance absorbs
    // rounding in the trigonometry.
    EXPECT_NEAR(forward.front().p0.x, 1.0, 1e-12);
    EXPECT_NEAR(forward.back().p3.y, 1.0, 1e-12);
    // Against the sense: from the point at 90 degrees back to the point at 0.
    const auto& backward = curves[1].segments;
    ASSERT_FALSE(backward.empty());
    EXPECT_NEAR(backward.front().p0.y, 1.0, 1e-12);
    EXPECT_NEAR(backward.back().p3.x, 1.0, 1e-12);
    EXPECT_NEAR(backward.back().p3.y, 0.0, 1e-12);
    // A quarter arc, not three quarters: the midpoint lies in the first quadrant.
    EXPECT_GT(forward.front().p3.x + forward.back().p0.x, 0.0);
    (void)kPi;
}

}  // namespace
}  // namespace morvalden
