#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "step_fixture.h"
#include "step_geometry/step_face_cost.h"
#include "step_geometry/step_items.h"

namespace morvalden {
namespace {

TEST(StepFaceCost, WeighsSurfaceKindsAndLoopEdges)
{
    std::string data = test::cube_data(0);
    data +=
        // A cylinder bounded by two of the cube's loops; the same face behind an ORIENTED_FACE.
        "#700=CYLINDRICAL_SURFACE('',#530,5.);\n#701=ADVANCED_FACE('',(#510,#511),#700,.T.);\n"
        "#702=ORIENTED_FACE('',*,#701,.F.);\n"
        // A rational B-spline surface of 2 x 3 control points, collected as a face.
        "#710=(BOUNDED_SURFACE()B_SPLINE_SURFACE(1,2,((#100,#101,#102),(#103,#104,#105)),.UNSPECIFIED.,.F.,.F.,.F.)"
        "B_SPLINE_SURFACE_WITH_KNOTS((2,2),(3,3),(0.,1.),(0.,1.),.UNSPECIFIED.)GEOMETRIC_REPRESENTATION_ITEM()"
        "RATIONAL_B_SPLINE_SURFACE(((1.,1.,1.),(1.,1.,1.)))REPRESENTATION_ITEM('')SURFACE());\n"
        // A poly loop of five points on a plane; a torus face without bounds.
        "#720=POLY_LOOP('',(#100,#101,#102,#103,#100));\n#721=FACE_BOUND('',#720,.T.);\n"
        "#722=FACE_SURFACE('',(#721),#540,.T.);\n"
        "#730=TOROIDAL_SURFACE('',#530,5.,1.);\n#731=ADVANCED_FACE('',(),#730,.T.);\n"
        "#740=SURFACE_OF_LINEAR_EXTRUSION('',#240,#220);\n#741=ADVANCED_FACE('',(#512),#740,.T.);\n";
    const StepModel model = test::bound_fixture(data);

    std::vector<PlacedFace> cube;
    collect_representation_faces(model, 2, Transform{}, 0, cube);
    ASSERT_EQ(cube.size(), 6u);
    // Six planes of four edges each.
    EXPECT_EQ(step_faces_meshing_cost(model, cube), 12.0);
    EXPECT_EQ(step_faces_meshing_cost(model, {}), 0.0);

    const struct {
        std::uint64_t face;
        double cost;
    } cases[] = {
        {701, 2.0 + 8 * 0.25},
        {702, 2.0 + 8 * 0.25},
        {710, 4.0 + 6.0 / 16.0 + 4 * 0.25},
        {722, 1.0 + 5 * 0.25},
        {731, 4.0},
        {741, 6.0 + 4 * 0.25},
        {999, 1.0},  // no such instance
    };
    for (const auto& c : cases) {
        const std::vector<PlacedFace> one{{c.face, Transform{}}};
        EXPECT_EQ(step_faces_meshing_cost(model, one), c.cost) << c.face;
    }
}

}  // namespace
}  // namespace morvalden
