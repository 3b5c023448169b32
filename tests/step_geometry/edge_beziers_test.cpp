#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brep_model/trimmed_brep/edge_beziers.h"
#include "core/nurbs/closest_parameter.h"
#include "step_fixture.h"
#include "step_geometry/step_faces.h"

namespace morvalden {
namespace {

using test::bound_fixture;

// Faces on the plane z = 0 (their surfaces do not matter to the wire):
//   #50 an open cubic edge e1 (0,0,0) -> (10,0,0) and a line e2 back;
//   #51 the same two edges the other way round, e1 walked backwards;
//   #52 a closed rational circle (radius 1 about (0,0,5), seam at (1,0,5))
//       used as one edge from its seam vertex back to it;
//   #53 an arc of that circle from -45 to 45 degrees, across the seam, closed by a line.
constexpr const char* kNurbsEdges =
    "#1=CARTESIAN_POINT('',(0.,0.,0.));\n#2=CARTESIAN_POINT('',(3.,4.,0.));\n#3=CARTESIAN_POINT('',(7.,4.,0.));\n"
    "#4=CARTESIAN_POINT('',(10.,0.,0.));\n#5=VERTEX_POINT('',#1);\n#6=VERTEX_POINT('',#4);\n"
    "#7=B_SPLINE_CURVE_WITH_KNOTS('',3,(#1,#2,#3,#4),.UNSPECIFIED.,.F.,.F.,(4,4),(0.,1.),.UNSPECIFIED.);\n"
    "#8=EDGE_CURVE('',#5,#6,#7,.T.);\n#9=DIRECTION('',(-1.,0.,0.));\n#10=VECTOR('',#9,10.);\n"
    "#11=LINE('',#4,#10);\n#12=EDGE_CURVE('',#6,#5,#11,.T.);\n"
    "#13=ORIENTED_EDGE('',*,*,#8,.T.);\n#14=ORIENTED_EDGE('',*,*,#12,.T.);\n"
    "#15=ORIENTED_EDGE('',*,*,#12,.F.);\n#16=ORIENTED_EDGE('',*,*,#8,.F.);\n"
    "#17=EDGE_LOOP('',(#13,#14));\n#18=EDGE_LOOP('',(#15,#16));\n"
    "#19=FACE_OUTER_BOUND('',#17,.T.);\n#20=FACE_OUTER_BOUND('',#18,.T.);\n"
    "#21=DIRECTION('',(0.,0.,1.));\n#22=AXIS2_PLACEMENT_3D('',#1,#21,$);\n#23=PLANE('',#22);\n"
    "#30=CARTESIAN_POINT('',(1.,0.,5.));\n#31=CARTESIAN_POINT('',(1.,1.,5.));\n#32=CARTESIAN_POINT('',(0.,1.,5.));\n"
    "#33=CARTESIAN_POINT('',(-1.,1.,5.));\n#34=CARTESIAN_POINT('',(-1.,0.,5.));\n#35=CARTESIAN_POINT('',(-1.,-1.,5.));\n"
    "#36=CARTESIAN_POINT('',(0.,-1.,5.));\n#37=CARTESIAN_POINT('',(1.,-1.,5.));\n"
    "#38=(BOUNDED_CURVE()B_SPLINE_CURVE(2,(#30,#31,#32,#33,#34,#35,#36,#37,#30),.CIRCULAR_ARC.,.T.,.F.)"
    "B_SPLINE_CURVE_WITH_KNOTS((3,2,2,2,3),(0.,0.25,0.5,0.75,1.),.UNSPECIFIED.)CURVE()GEOMETRIC_REPRESENTATION_ITEM()"
    "RATIONAL_B_SPLINE_CURVE((1.,0.7071067811865476,1.,0.7071067811865476,1.,0.7071067811865476,1.,"
    "0.7071067811865476,1.))REPRESENTATION_ITEM(''));\n"
    "#39=VERTEX_POINT('',#30);\n#40=EDGE_CURVE('',#39,#39,#38,.T.);\n#41=ORIENTED_EDGE('',*,*,#40,.T.);\n"
    "#42=EDGE_LOOP('',(#41));\n#43=FACE_OUTER_BOUND('',#42,.T.);\n"
    "#60=CARTESIAN_POINT('',(0.7071067811865476,-0.7071067811865476,5.));\n"
    "#61=CARTESIAN_POINT('',(0.7071067811865476,0.7071067811865476,5.));\n"
    "#62=VERTEX_POINT('',#60);\n#63=VERTEX_POINT('',#61);\n#64=EDGE_CURVE('',#62,#63,#38,.T.);\n"
    "#65=DIRECTION('',(0.,-1.,0.));\n#66=VECTOR('',#65,1.4142135623730951);\n#67=LINE('',#61,#66);\n"
    "#68=EDGE_CURVE('',#63,#62,#67,.T.);\n#69=ORIENTED_EDGE('',*,*,#64,.T.);\n#70=ORIENTED_EDGE('',*,*,#68,.T.);\n"
    "#71=EDGE_LOOP('',(#69,#70));\n#72=FACE_OUTER_BOUND('',#71,.T.);\n"
    "#50=ADVANCED_FACE('',(#19),#23,.T.);\n#51=ADVANCED_FACE('',(#20),#23,.T.);\n"
    "#52=ADVANCED_FACE('',(#43),#23,.T.);\n#53=ADVANCED_FACE('',(#72),#23,.T.);\n";

TEST(StepEdgeBeziers, FlattenedVertexParametersDrawTheSearchedWire)
{
    const StepModel model = bound_fixture(kNurbsEdges);
    Transform moved;
    moved.translation = {1, 2, 3};
    struct Case {
        std::vector<std::uint64_t> faces;
        Transform place;
        bool parameters_kept;
    };
    // Either use of the open edge may draw it: its polyline runs either way.
    const std::vector<Case> cases = {
        {{50, 51, 52, 53}, {}, true},
        {{51, 50, 53, 52}, {}, true},
        {{50, 51, 52, 53}, moved, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first face #" << c.faces.front() << ", moved " << !c.parameters_kept);
        std::vector<PlacedFace> faces;
        for (std::uint64_t id : c.faces) faces.push_back({id, c.place});
        const StepBrep r = read_step_faces_into_brep(model, faces);
        ASSERT_EQ(r.brep.curve_point_parameters.size(), r.brep.curves.size());
        std::size_t searched = 0;
        for (std::size_t i = 0; i < r.brep.curves.size(); ++i) {
            const auto* nurbs = r.brep.curves[i].as<Curve::Nurbs>();
            // Only NURBS edges have searched parameters; moved curves keep none.
            if (!nurbs || !c.parameters_kept) {
                EXPECT_TRUE(r.brep.curve_point_parameters[i].empty()) << i;
                continue;
            }
            for (const CurvePointParameter& k : r.brep.curve_point_parameters[i]) {
                EXPECT_EQ(k.t, nurbs_curve_closest_parameter(*nurbs, k.point)) << i;
                ++searched;
            }
        }
        // Two per use of the open edge and two for the arc; for the closed
        // edge, which takes the whole domain, its seam vertex and the points
        // beside it that tell on which side of the seam each end of the
        // polyline lies.
        EXPECT_EQ(searched, c.parameters_kept ? 9u : 0u);
        // Those of the closed edge answer every search its range needs: none is left.
        std::size_t closed = 0;
        for (const BrepCoedge& coedge : r.brep.coedges) {
            const auto* nurbs = coedge.curve ? r.brep.curves[*coedge.curve].as<Curve::Nurbs>() : nullptr;
            const std::vector<Vec3>& polyline = r.brep.polylines[*coedge.polyline];
            if (!nurbs || !c.parameters_kept || !(polyline.front() == polyline.back())) continue;
            ++closed;
            std::vector<CurvePointParameter> more;
            const auto range = nurbs_edge_parameter_range(*nurbs, polyline, r.brep.curve_point_parameters[*coedge.curve], &more);
            EXPECT_TRUE(more.empty()) << "curve " << *coedge.curve;
            EXPECT_EQ(range, nurbs_edge_parameter_range(*nurbs, polyline)) << "curve " << *coedge.curve;
        }
        EXPECT_EQ(closed, c.parameters_kept ? 1u : 0u);
        // The kept parameters draw what the searches they stand in for draw.
        TrimmedBrep searched_again = r.brep;
        searched_again.curve_point_parameters.clear();
        const std::vector<CubicBezierSegment> wire = brep_edge_beziers(r.brep, 1e-3);
        EXPECT_EQ(wire, brep_edge_beziers(searched_again, 1e-3));
        EXPECT_GE(wire.size(), 5u);
    }
}

}  // namespace
}  // namespace morvalden
