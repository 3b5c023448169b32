#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "core/work_pool.h"
#include "faces_one_by_one.h"
#include "step_fixture.h"
#include "step_geometry/step_faces.h"
#include "step_geometry/step_items.h"
#include "step_geometry/step_values.h"

namespace morvalden {
namespace {

using test::bound_fixture;
using test::ref_of;

std::vector<PlacedFace> faces_of(std::initializer_list<std::uint64_t> ids, const Transform& t = {})
{
    std::vector<PlacedFace> out;
    for (auto id : ids) out.push_back({id, t});
    return out;
}

TEST(StepFaces, CubeGivesSixFacesOfFourCoedges)
{
    const StepModel model = bound_fixture(test::cube_data(0));
    std::vector<PlacedFace> faces;
    collect_representation_faces(model, 2, Transform{}, 0, faces);
    ASSERT_EQ(faces.size(), 6u);
    const StepBrep r = read_step_faces_into_brep(model, faces);
    EXPECT_EQ(r.brep.faces.size(), 6u);
    EXPECT_EQ(r.brep.loops.size(), 6u);
    EXPECT_EQ(r.brep.coedges.size(), 24u);
    EXPECT_EQ(r.brep.curves.size(), 24u);
    EXPECT_EQ(r.brep.polylines.size(), 24u);
    EXPECT_EQ(r.model_size, 10.0);
    EXPECT_TRUE(r.brep.refine_nurbs_only);
    EXPECT_TRUE(r.brep.trim_flag);
    // The bottom face runs 0 -> 3 -> 2 -> 1: its first edge is e3 (3 -> 0) used backwards.
    const BrepCoedge& first = r.brep.coedges[r.brep.loops[0].coedges[0]];
    EXPECT_EQ(first.edge, std::optional<std::uint64_t>(303));
    EXPECT_EQ(r.brep.polylines[*first.polyline], (std::vector<Vec3>{{0, 0, 0}, {0, 10, 0}}));
    EXPECT_EQ(r.brep.curves[*first.curve], Curve(Curve::Line{{0, 10, 0}, {0, 0, 0}}));
    // The two uses of every edge run over the same points, in opposite directions.
    for (std::uint64_t edge = 300; edge < 312; ++edge) {
        std::vector<std::vector<Vec3>> uses;
        for (const BrepCoedge& c : r.brep.coedges) {
            if (c.edge == edge) uses.push_back(r.brep.polylines[*c.polyline]);
        }
        ASSERT_EQ(uses.size(), 2u) << edge;
        std::reverse(uses[1].begin(), uses[1].end());
        EXPECT_EQ(uses[0], uses[1]) << edge;
    }
    for (const BrepFace& f : r.brep.faces) {
        EXPECT_FALSE(f.reversed);
        EXPECT_FALSE(r.brep.loops[f.loops[0]].is_hole);
    }
}

TEST(StepFaces, MissingFacesKeepTheirPlaceAndOrientationsCompose)
{
    std::string data = test::cube_data(0);
    data += "#700=ORIENTED_FACE('',(),#600,.F.);\n#701=ORIENTED_FACE('',(),#700,.F.);\n"
            "#702=ADVANCED_FACE('',(#510),#540,.F.);\n#703=ORIENTED_FACE('',(),#702,.F.);\n";
    // Eight wrappers in a row are one too many.
    for (int k = 0; k < 8; ++k) {
        data += "#" + std::to_string(710 + k) + "=ORIENTED_FACE('',()," + (k ? "#" + std::to_string(709 + k) : std::string("#600")) +
                ",.T.);\n";
    }
    const StepModel model = bound_fixture(data);
    const StepBrep r = read_step_faces_into_brep(model, faces_of({600, 700, 999, 701, 702, 703, 716, 717}));
    ASSERT_EQ(r.brep.faces.size(), 8u);
    EXPECT_EQ(r.brep.faces[2], BrepFace{});
    EXPECT_EQ(r.brep.faces[7], BrepFace{});
    EXPECT_TRUE(r.brep.faces[6].surface.has_value());
    const bool reversed[] = {false, true, false, false, true, false, false};
    for (int k = 0; k < 7; ++k) EXPECT_EQ(r.brep.faces[k].reversed, reversed[k]) << k;
    EXPECT_EQ(r.brep.faces[3].surface, std::optional<std::uint64_t>(2));
}

// The cube with faces of a reversed bound, a poly loop, a vertex loop, edges
// that cannot be read and an edge traversed against its curve.
std::string bounds_data()
{
    std::string data = test::cube_data(0);
    data += "#800=FACE_BOUND('',#500,.F.);\n#801=ADVANCED_FACE('',(#800),#540,.T.);\n"
            "#810=POLY_LOOP('',(#100,#101,#102,#103,#100));\n#811=FACE_BOUND('',#810,.T.);\n"
            "#812=FACE_SURFACE('',(#811),#540,.T.);\n"
            "#820=VERTEX_LOOP('',#120);\n#821=FACE_BOUND('',#820,.T.);\n#822=FACE_SURFACE('',(#821),#540,.T.);\n"
            // An edge whose start vertex has no point, one without geometry, one on a PCURVE.
            "#830=VERTEX_POINT('',$);\n#831=EDGE_CURVE('',#830,#121,#240,.T.);\n#832=ORIENTED_EDGE('',*,*,#831,.T.);\n"
            "#833=EDGE_CURVE('',#120,#121,$,.T.);\n#834=ORIENTED_EDGE('',*,*,#833,.T.);\n"
            "#835=PCURVE('',#540,#540);\n#836=EDGE_CURVE('',#121,#120,#835,.T.);\n#837=ORIENTED_EDGE('',*,*,#836,.T.);\n"
            "#838=EDGE_LOOP('',(#832,#834,#837));\n#839=FACE_OUTER_BOUND('',#838,.T.);\n"
            "#840=ADVANCED_FACE('',(#839),#540,.T.);\n"
            // The same edge with same_sense .F. traversed backwards runs along the curve.
            "#850=EDGE_CURVE('',#121,#120,#240,.F.);\n#851=ORIENTED_EDGE('',*,*,#850,.F.);\n"
            "#852=EDGE_LOOP('',(#851));\n#853=FACE_BOUND('',#852,.T.);\n#854=ADVANCED_FACE('',(#853),#540,.T.);\n";
    return data;
}

TEST(StepFaces, BoundsLoopsAndEdges)
{
    const StepModel model = bound_fixture(bounds_data());
    const StepBrep r = read_step_faces_into_brep(model, faces_of({801, 812, 822, 840, 854}));
    const auto loop_of = [&](int face) { return r.brep.loops[r.brep.faces[face].loops.at(0)]; };
    const auto polyline_of = [&](std::uint64_t coedge) { return r.brep.polylines[*r.brep.coedges[coedge].polyline]; };
    // Reversed bound: edges in reverse order (e0 first), each polyline from its end to its start.
    const BrepLoop reversed = loop_of(0);
    EXPECT_TRUE(reversed.is_hole);
    ASSERT_EQ(reversed.coedges.size(), 4u);
    EXPECT_EQ(r.brep.coedges[reversed.coedges[0]].edge, std::optional<std::uint64_t>(300));
    EXPECT_EQ(polyline_of(reversed.coedges[0]), (std::vector<Vec3>{{0, 0, 0}, {10, 0, 0}}));
    // A poly loop of four corners whose last point repeats the first: four
    // segments, the zero-length closing one left out.
    EXPECT_EQ(loop_of(1).coedges.size(), 4u);
    EXPECT_EQ(loop_of(2).coedges.size(), 1u);
    EXPECT_EQ(polyline_of(loop_of(2).coedges[0]), (std::vector<Vec3>{{0, 0, 0}}));
    const BrepLoop mixed = loop_of(3);
    ASSERT_EQ(mixed.coedges.size(), 2u);
    for (auto c : mixed.coedges) EXPECT_FALSE(r.brep.coedges[c].curve.has_value());
    EXPECT_EQ(polyline_of(mixed.coedges[1]), (std::vector<Vec3>{{10, 0, 0}, {0, 0, 0}}));
    const BrepLoop along = loop_of(4);
    EXPECT_EQ(polyline_of(along.coedges[0]), (std::vector<Vec3>{{0, 0, 0}, {10, 0, 0}}));
}

TEST(StepFaces, EdgesReadAheadOnAPoolGiveTheSameRecord)
{
    const StepModel model = bound_fixture(bounds_data());
    std::vector<PlacedFace> faces;
    collect_representation_faces(model, 2, Transform{}, 0, faces);
    for (const std::uint64_t id : {801, 812, 822, 840, 854, 999}) faces.push_back({id, Transform{}});
    // Placed, so that the curves move and their searched parameters are dropped.
    faces.push_back({840, Transform{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}}});
    const StepBrep plain = read_step_faces_into_brep(model, faces);
    for (const unsigned threads : {1u, 2u, 4u}) {
        WorkPool pool(threads);
        const StepBrep pooled = read_step_faces_into_brep(model, faces, &pool);
        EXPECT_EQ(pooled.brep, plain.brep) << threads;
        EXPECT_EQ(pooled.model_size, plain.model_size) << threads;
    }
}

// A trimmed NURBS edge shared by a face and by the same loop as a reversed
// bound of another, with one of the cube's lines.
std::string shared_nurbs_data()
{
    std::string data = bounds_data();
    data += "#945=CARTESIAN_POINT('',(5.,0.,4.));\n"
            "#950=B_SPLINE_CURVE_WITH_KNOTS('',2,(#100,#945,#101),.UNSPECIFIED.,.F.,.F.,(3,3),(0.,1.),.UNSPECIFIED.);\n"
            "#951=TRIMMED_CURVE('',#950,(PARAMETER_VALUE(0.)),(PARAMETER_VALUE(1.)),.T.,.PARAMETER.);\n"
            "#952=EDGE_CURVE('',#120,#121,#951,.T.);\n#953=ORIENTED_EDGE('',*,*,#952,.T.);\n"
            "#954=ORIENTED_EDGE('',*,*,#300,.F.);\n#955=EDGE_LOOP('',(#953,#954));\n"
            "#956=FACE_OUTER_BOUND('',#955,.T.);\n#960=ADVANCED_FACE('',(#956),#540,.T.);\n"
            "#957=FACE_BOUND('',#955,.F.);\n#961=ADVANCED_FACE('',(#957),#540,.F.);\n";
    return data;
}

// The faces that share an edge take its points, curve and searched parameters
// from one read, the last of them without a copy: the record is the one the
// faces give read one by one, each coedge with an edge of its own, whatever
// the order, orientation, placement and repetition of the uses.
TEST(StepFaces, FacesSharingEdgesGiveTheRecordOfFacesReadOneByOne)
{
    const StepModel model = bound_fixture(shared_nurbs_data());
    const Transform turned{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {1, 2, 3}};
    std::vector<PlacedFace> cube;
    collect_representation_faces(model, 2, Transform{}, 0, cube);
    const std::vector<std::vector<PlacedFace>> cases = {
        cube,
        faces_of({801, 812, 822, 840, 854, 600}),
        faces_of({960, 961, 960}),
        {{960, Transform{}}, {961, turned}, {961, Transform{}}, {600, turned}, {801, Transform{}}},
        {{961, turned}, {960, turned}},
    };
    for (std::size_t k = 0; k < cases.size(); ++k) {
        const StepBrep whole = read_step_faces_into_brep(model, cases[k]);
        EXPECT_EQ(whole.brep, test::faces_read_one_by_one(model, cases[k])) << k;
    }
    // Each use against its oriented edge read alone, with the bound's orientation.
    for (const std::size_t k : {0, 2}) {
        const StepBrep whole = read_step_faces_into_brep(model, cases[k]);
        PlaneAngleFactor angle(model);
        std::size_t next = 0;
        for (const PlacedFace& face : cases[k]) {
            const auto bounds = list_values(model, attribute_by_name(ref_of(model, face.face_id), "bounds"));
            for (const StepValue& b : bounds) {
                const InstanceRef bound = *value_instance(model, b);
                const bool reversed = is_logical_false(attribute_by_name(bound, "orientation"));
                auto edges = list_values(model, attribute_by_name(*attribute_instance(bound, "bound"), "edge_list"));
                std::vector<StepValue> order(edges.begin(), edges.end());
                if (reversed) std::reverse(order.begin(), order.end());
                for (const StepValue& e : order) {
                    auto read = std::get<EdgeRead>(read_oriented_edge(*value_instance(model, e), angle));
                    if (reversed) std::reverse(read.polyline.begin(), read.polyline.end());
                    const BrepCoedge& c = whole.brep.coedges.at(next++);
                    EXPECT_EQ(whole.brep.polylines[*c.polyline], read.polyline) << k;
                    EXPECT_EQ(whole.brep.curves[*c.curve], *kept_edge_curve(*read.curve)) << k;
                }
            }
        }
        EXPECT_EQ(next, whole.brep.coedges.size()) << k;
    }
    // The NURBS edge keeps its curve and searched parameters on all three uses.
    const StepBrep shared = read_step_faces_into_brep(model, cases[2]);
    std::size_t nurbs = 0;
    for (const BrepCoedge& c : shared.brep.coedges) {
        if (c.edge != std::optional<std::uint64_t>(952)) continue;
        ++nurbs;
        ASSERT_TRUE(c.curve.has_value());
        EXPECT_NE(shared.brep.curves[*c.curve].as<Curve::Nurbs>(), nullptr);
        EXPECT_FALSE(shared.brep.curve_point_parameters[*c.curve].empty());
        EXPECT_GT(shared.brep.polylines[*c.polyline].size(), 2u);
    }
    EXPECT_EQ(nurbs, 3u);
}

TEST(StepFaces, SurfacesCollectedAsFacesAndPlacement)
{
    std::string data = test::cube_data(0);
    data += "#900=OFFSET_SURFACE('',#540,1.,.F.);\n#901=ADVANCED_FACE('',(#510),#900,.T.);\n";
    const StepModel model = bound_fixture(data);
    Transform up;
    up.translation = {0, 0, 10};
    // A bare plane: one outer loop of four 25-point sides around its unit domain, raised with the face.
    const StepBrep bare = read_step_faces_into_brep(model, faces_of({540}, up));
    ASSERT_EQ(bare.brep.loops.size(), 1u);
    ASSERT_EQ(bare.brep.coedges.size(), 4u);
    EXPECT_EQ(bare.brep.polylines[0].size(), 25u);
    EXPECT_EQ(bare.brep.polylines[0].front(), (Vec3{0, 0, 10}));
    EXPECT_FALSE(bare.brep.coedges[0].edge.has_value());
    EXPECT_EQ(bare.model_size, 1.0);
    const StepBrep raised = read_step_faces_into_brep(model, faces_of({600}, up));
    EXPECT_EQ(raised.brep.polylines[0], (std::vector<Vec3>{{0, 0, 10}, {0, 10, 10}}));
    EXPECT_EQ(raised.brep.curves[0], Curve(Curve::Line{{0, 10, 10}, {0, 0, 10}}));
    EXPECT_EQ(raised.brep.surfaces[0]->as<Surface::Plane>()->frame.origin, (Vec3{0, 0, 10}));
    // An offset surface leaves a face without surface and loops.
    const StepBrep offset = read_step_faces_into_brep(model, faces_of({901}));
    EXPECT_EQ(offset.brep.faces, std::vector<BrepFace>{BrepFace{}});
    EXPECT_EQ(read_step_faces_into_brep(model, {}).model_size, -std::numeric_limits<double>::infinity());
}

}  // namespace
}  // namespace morvalden
