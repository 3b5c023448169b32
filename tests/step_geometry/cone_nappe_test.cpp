// Cone faces on the far side of the apex, where r + v tan(a) is negative: a
// countersunk head whose cone was defined from the shank below it.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "brep_tessellation/tessellation.h"
#include "core/mesh/mesh_analysis.h"
#include "core/nurbs/surface.h"
#include "core/nurbs/surface_normal.h"
#include "step_fixture.h"
#include "step_geometry/cone_nappe.h"
#include "step_geometry/step_faces.h"
#include "step_geometry/step_items.h"
#include "support/solid_checks.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;

// The half (y >= 0) of a frustum from radius 5 at z = 0 to radius 10 at
// z = 5, closed by two half discs and the trapezoid in the plane y = 0. Its
// cone has its placement at z = -10 with the axis pointing down and radius 5
// there: the apex is at z = -5, and the frustum lies beyond it.
std::string half_frustum_data(const char* semi_angle)
{
    std::string d =
        "#1=CARTESIAN_POINT('',(0.,0.,-10.));\n#2=DIRECTION('',(0.,0.,-1.));\n#3=DIRECTION('',(1.,0.,0.));\n"
        "#4=AXIS2_PLACEMENT_3D('',#1,#2,#3);\n";
    d += std::string("#5=CONICAL_SURFACE('',#4,5.,") + semi_angle + ");\n";
    // Corners A (5, 0, 0), B (-5, 0, 0), C (10, 0, 5), D (-10, 0, 5).
    d += "#10=CARTESIAN_POINT('',(5.,0.,0.));\n#11=VERTEX_POINT('',#10);\n"
         "#12=CARTESIAN_POINT('',(-5.,0.,0.));\n#13=VERTEX_POINT('',#12);\n"
         "#14=CARTESIAN_POINT('',(10.,0.,5.));\n#15=VERTEX_POINT('',#14);\n"
         "#16=CARTESIAN_POINT('',(-10.,0.,5.));\n#17=VERTEX_POINT('',#16);\n"
         // E1: A -> B over the bottom arc; E2: C -> D over the top arc.
         "#20=CARTESIAN_POINT('',(0.,0.,0.));\n#21=DIRECTION('',(0.,0.,1.));\n#22=AXIS2_PLACEMENT_3D('',#20,#21,#3);\n"
         "#23=CIRCLE('',#22,5.);\n#24=EDGE_CURVE('',#11,#13,#23,.T.);\n"
         "#30=CARTESIAN_POINT('',(0.,0.,5.));\n#31=AXIS2_PLACEMENT_3D('',#30,#21,#3);\n"
         "#32=CIRCLE('',#31,10.);\n#33=EDGE_CURVE('',#15,#17,#32,.T.);\n"
         // E3: A -> C and E4: B -> D along the cone; E5: B -> A and E6: D -> C across.
         "#40=DIRECTION('',(1.,0.,1.));\n#41=VECTOR('',#40,7.0710678118654755);\n#42=LINE('',#10,#41);\n"
         "#43=EDGE_CURVE('',#11,#15,#42,.T.);\n"
         "#44=DIRECTION('',(-1.,0.,1.));\n#45=VECTOR('',#44,7.0710678118654755);\n#46=LINE('',#12,#45);\n"
         "#47=EDGE_CURVE('',#13,#17,#46,.T.);\n"
         "#48=VECTOR('',#3,10.);\n#49=LINE('',#12,#48);\n#50=EDGE_CURVE('',#13,#11,#49,.T.);\n"
         "#51=VECTOR('',#3,20.);\n#52=LINE('',#16,#51);\n#53=EDGE_CURVE('',#17,#15,#52,.T.);\n"
         // The cone face, its sense that of the cone's own normal (away from the axis, downwards).
         "#60=ORIENTED_EDGE('',*,*,#24,.T.);\n#61=ORIENTED_EDGE('',*,*,#47,.T.);\n#62=ORIENTED_EDGE('',*,*,#33,.F.);\n"
         "#63=ORIENTED_EDGE('',*,*,#43,.F.);\n#64=EDGE_LOOP('',(#60,#61,#62,#63));\n#65=FACE_OUTER_BOUND('',#64,.T.);\n"
         "#66=ADVANCED_FACE('',(#65),#5,.T.);\n"
         "#70=DIRECTION('',(0.,0.,-1.));\n#71=AXIS2_PLACEMENT_3D('',#20,#70,#3);\n#72=PLANE('',#71);\n"
         "#73=ORIENTED_EDGE('',*,*,#50,.F.);\n#74=ORIENTED_EDGE('',*,*,#24,.F.);\n#75=EDGE_LOOP('',(#73,#74));\n"
         "#76=FACE_OUTER_BOUND('',#75,.T.);\n#77=ADVANCED_FACE('',(#76),#72,.T.);\n"
         "#80=PLANE('',#31);\n#81=ORIENTED_EDGE('',*,*,#33,.T.);\n#82=ORIENTED_EDGE('',*,*,#53,.T.);\n"
         "#83=EDGE_LOOP('',(#81,#82));\n#84=FACE_OUTER_BOUND('',#83,.T.);\n#85=ADVANCED_FACE('',(#84),#80,.T.);\n"
         "#90=DIRECTION('',(0.,-1.,0.));\n#91=AXIS2_PLACEMENT_3D('',#20,#90,#3);\n#92=PLANE('',#91);\n"
         "#93=ORIENTED_EDGE('',*,*,#43,.T.);\n#94=ORIENTED_EDGE('',*,*,#53,.F.);\n#95=ORIENTED_EDGE('',*,*,#47,.F.);\n"
         "#96=ORIENTED_EDGE('',*,*,#50,.T.);\n#97=EDGE_LOOP('',(#93,#94,#95,#96));\n#98=FACE_OUTER_BOUND('',#97,.T.);\n"
         "#99=ADVANCED_FACE('',(#98),#92,.T.);\n"
         "#100=CLOSED_SHELL('',(#66,#77,#85,#99));\n#101=MANIFOLD_SOLID_BREP('',#100);\n";
    return d;
}

double triangle_area(const TriangleMesh& m, std::size_t first, std::size_t count)
{
    double area = 0.0;
    for (std::size_t t = first; t < first + count; ++t) {
        const Vec3 a = m.positions[m.indices[3 * t]], b = m.positions[m.indices[3 * t + 1]], c = m.positions[m.indices[3 * t + 2]];
        area += 0.5 * length(cross(b - a, c - a));
    }
    return area;
}

TEST(StepConeNappe, HalfFrustumBeyondTheApexMeshesClosedWithItsVolumeAndArea)
{
    // The semi-angle in radians, and as 45 degrees in a degree file.
    const std::string cases[] = {half_frustum_data("0.785398163397448"),
                                 half_frustum_data("45.") + std::string(test::kDegreeUnits)};
    for (const std::string& data : cases) {
        const StepModel model = test::bound_fixture(data);
        std::vector<PlacedFace> faces;
        collect_representation_faces(model, 101, Transform{}, 0, faces);
        ASSERT_EQ(faces.size(), 4u);
        const StepBrep r = read_step_faces_into_brep(model, faces);
        const auto tess = tessellate_brep_plain_forward(r.brep, 0.005, 0.0);
        const test::SolidCheck solid = test::check_solid(tess.mesh);
        EXPECT_TRUE(solid.closed()) << solid.boundary_edges << " boundary edges";
        const double volume = kPi * 5.0 / 6.0 * (25.0 + 50.0 + 100.0);
        EXPECT_NEAR(solid.volume, volume, 0.002 * volume);
        const double lateral = kPi * (5.0 + 10.0) * 5.0 * std::sqrt(2.0) / 2.0;
        EXPECT_NEAR(triangle_area(tess.mesh, 0, tess.face_triangle_counts.at(0)), lateral, 0.002 * lateral);
        // Every vertex of the cone face lies on the half frustum: at distance z + 5
        // from the axis, on the side y >= 0.
        for (std::size_t t = 0; t < 3 * tess.face_triangle_counts[0]; ++t) {
            const Vec3 p = tess.mesh.positions[tess.mesh.indices[t]];
            ASSERT_NEAR(std::hypot(p.x, p.y), p.z + 5.0, 1e-9);
            ASSERT_GE(p.y, -1e-9);
            ASSERT_GE(p.z, -1e-9);
        }
    }
}

TEST(StepConeNappe, FarNappeConeReachesTheSamePointsWithTheSameNormal)
{
    for (const double angle : {kPi / 4.0, 0.3, -0.3}) {
        Surface::Cone cone;
        cone.frame = {{1, 2, 3}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}};
        cone.radius = 2.0;
        cone.semi_angle = angle;
        const Surface::Cone far = far_nappe_cone(cone);
        const double apex = -cone.radius / std::tan(angle);
        for (const double u : {-2.5, 0.0, 1.0}) {
            // Heights past the apex, where the radius term is negative.
            for (const double beyond : {0.5, 3.0}) {
                const double v = apex + (apex > 0.0 ? beyond : -beyond);
                const Surface original{cone};
                const Surface mirrored{far};
                const Vec3 p = evaluate_surface_point(original, u, v);
                const Vec3 q = evaluate_surface_point(mirrored, -u, 2.0 * apex - v);
                EXPECT_LT(length(p - q), 1e-12) << angle << " " << u << " " << v;
                // The original's normal from its derivatives (central differences),
                // against the far cone's closed form.
                const double h = 1e-6;
                const Vec3 du = evaluate_surface_point(original, u + h, v) - evaluate_surface_point(original, u - h, v);
                const Vec3 dv = evaluate_surface_point(original, u, v + h) - evaluate_surface_point(original, u, v - h);
                const Vec3 n = cross(du, dv) / length(cross(du, dv));
                EXPECT_LT(length(n - evaluate_surface_normal(mirrored, -u, 2.0 * apex - v)), 1e-8);
            }
        }
    }
}

TEST(StepConeNappe, OnlyFacesWhollyBeyondTheApexMove)
{
    Surface::Cone cone;
    cone.frame = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    cone.radius = 5.0;
    cone.semi_angle = kPi / 4.0;  // apex at z = -5
    const auto on_far = [&](std::vector<Vec3> points) {
        const std::vector<const std::vector<Vec3>*> polylines{&points};
        return cone_face_on_far_nappe(cone, polylines);
    };
    EXPECT_TRUE(on_far({{-1, 0, -6}, {0, -3, -8}}));
    EXPECT_FALSE(on_far({{5, 0, 0}, {8, 0, 3}}));
    // Across the apex, or nothing but the apex: left as it is.
    EXPECT_FALSE(on_far({{-1, 0, -6}, {1, 0, -4}}));
    EXPECT_FALSE(on_far({{0, 0, -5}}));
    // The apex as a vertex of a far face, with the file's rounding on it.
    EXPECT_TRUE(on_far({{1e-12, 0, -5 + 1e-12}, {0, -3, -8}}));
    EXPECT_FALSE(on_far({}));
    cone.semi_angle = 0.0;
    EXPECT_FALSE(on_far({{-1, 0, -6}}));
}

}  // namespace
}  // namespace morvalden
