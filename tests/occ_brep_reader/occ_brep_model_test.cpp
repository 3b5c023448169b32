// Converting read .brep records into core geometry, B-reps and the node tree.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "occ_brep_reader/occ_brep_model.h"
#include "occ_brep_reader/occ_geometry.h"
#include "occ_brep_reader/occ_placement_key.h"
#include "occ_brep_reader/occ_shape_brep.h"
#include "support/expect_geometry.h"

namespace morvalden {
namespace {

constexpr double kPi = std::numbers::pi;

OccBrepModel read_ok(const std::string& text)
{
    auto r = read_occ_brep_model(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (const auto* f = std::get_if<OccReadFailure>(&r)) {
        ADD_FAILURE() << f->message;
        return {};
    }
    return std::move(std::get<OccBrepModel>(r));
}

std::string read_error(const std::string& text)
{
    auto r = read_occ_brep_model(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    const auto* f = std::get_if<OccReadFailure>(&r);
    return f ? f->message : "";
}

// A planar face at z = 0 bounded by axis-aligned squares (x0, y0, side), each
// a wire of four straight edges that carry only 3-D curves, in a shell.
// The edge ids of each face's first loop, sorted, face by face.
std::vector<std::vector<std::uint64_t>> outer_loop_edge_ids(const TrimmedBrep& b)
{
    std::vector<std::vector<std::uint64_t>> edges;
    for (const BrepFace& f : b.faces) {
        std::vector<std::uint64_t>& ids = edges.emplace_back();
        for (std::uint64_t ci : b.loops[f.loops.at(0)].coedges) ids.push_back(*b.coedges[ci].edge);
        std::sort(ids.begin(), ids.end());
    }
    return edges;
}

std::string plane_with_squares(const std::vector<std::array<double, 3>>& squares)
{
    std::string curves, shapes;
    int curve_count = 0, shape_count = 0;
    std::vector<int> wires;
    for (const auto& [x0, y0, s] : squares) {
        const double xs[4] = {x0, x0 + s, x0 + s, x0}, ys[4] = {y0, y0, y0 + s, y0 + s};
        std::vector<int> vertices, edges;
        for (int k = 0; k < 4; ++k) {
            shapes += "Ve 1e-07 " + std::to_string(xs[k]) + " " + std::to_string(ys[k]) + " 0 0 0 0101101 *\n";
            vertices.push_back(++shape_count);
        }
        for (int k = 0; k < 4; ++k) {
            const int a = k, b = (k + 1) % 4;
            curves += "1 " + std::to_string(xs[a]) + " " + std::to_string(ys[a]) + " 0 " + std::to_string((xs[b] - xs[a]) / s) +
                      " " + std::to_string((ys[b] - ys[a]) / s) + " 0\n";
            ++curve_count;
            shapes += "Ed 1e-07 1 1 0 1 " + std::to_string(curve_count) + " 0 0 " + std::to_string(s) + " 0 0101000 +#" +
                      std::to_string(vertices[a]) + " 0 -#" + std::to_string(vertices[b]) + " 0 *\n";
            edges.push_back(++shape_count);
        }
        shapes += "Wi 0101100";
        for (int e : edges) shapes += " +#" + std::to_string(e) + " 0";
        shapes += " *\n";
        wires.push_back(++shape_count);
    }
    shapes += "Fa 0 1e-07 1 0 0101000";
    for (int w : wires) shapes += " +#" + std::to_string(w) + " 0";
    shapes += " *\n";
    const int face = ++shape_count;
    shapes += "Sh 0101100 +#" + std::to_string(face) + " 0 *\n";
    ++shape_count;
    // References were written as +#k (the k-th entry, 1-based from the start):
    // the file counts from the end.
    std::string out;
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        if (shapes[i] == '#') {
            std::size_t j = i + 1;
            while (j < shapes.size() && std::isdigit(static_cast<unsigned char>(shapes[j]))) ++j;
            out += std::to_string(shape_count - std::stoi(shapes.substr(i + 1, j - i - 1)) + 1);
            i = j - 1;
        } else {
            out += shapes[i];
        }
    }
    return "CASCADE\nCurves " + std::to_string(curve_count) + "\n" + curves + "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\nTShapes " +
           std::to_string(shape_count) + "\n" + out + "+1 0\n";
}

TEST(OccGeometry, Curves)
{
    std::vector<std::string> notes;
    const OccCurve line{OccCurve::Line{{1, 0, 0}, {0, 1, 0}}};
    const std::optional<Curve> segment = convert_occ_curve(line, std::pair{2.0, 3.0}, notes);
    const auto* l = segment->as<Curve::Line>();
    expect_near(l->start, {1, 2, 0});
    expect_near(l->end, {1, 3, 0});
    expect_near(convert_occ_curve(line, std::nullopt, notes)->as<Curve::Line>()->end, {1, 1, 0});

    const OccAxes axes{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    const auto full = convert_occ_curve({OccCurve::Circle{axes, 2.0}}, std::nullopt, notes);
    EXPECT_EQ(full->as<Curve::Circle>()->range_end, 2.0 * kPi);
    OccCurve::Trimmed trimmed{0.0, 1.0, Boxed<OccCurve>(OccCurve{OccCurve::Ellipse{axes, 3.0, 1.0}})};
    const auto e = convert_occ_curve({std::move(trimmed)}, std::pair{2.0, 3.0}, notes);
    EXPECT_EQ(e->as<Curve::Ellipse>()->range_start, 2.0);

    // A clockwise circle in parameter space runs clockwise.
    const OccAxes clockwise{{0, 0, 0}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}};
    expect_near(evaluate_curve_point(*convert_occ_curve({OccCurve::Circle{clockwise, 1.0}}, std::nullopt, notes), kPi / 2),
                {0, -1, 0});

    // Conics without a closed form are exact rational arcs over a range.
    const OccCurve hyperbola{OccCurve::Hyperbola{axes, 2.0, 1.0}};
    const auto arc = convert_occ_curve(hyperbola, std::pair{-1.0, 2.0}, notes);
    ASSERT_TRUE(arc.has_value());
    expect_near(evaluate_curve_point(*arc, -1.0), {2 * std::cosh(-1.0), std::sinh(-1.0), 0}, 1e-12);
    const Vec3 mid = evaluate_curve_point(*arc, 0.7);
    EXPECT_NEAR(mid.x * mid.x / 4.0 - mid.y * mid.y, 1.0, 1e-12);
    EXPECT_TRUE(notes.empty());

    EXPECT_FALSE(convert_occ_curve({OccCurve::Parabola{axes, 1.0}}, std::nullopt, notes));
    EXPECT_FALSE(convert_occ_curve({OccCurve::Offset{1.0, {0, 0, 1}, Boxed<OccCurve>(line)}}, std::nullopt, notes));
    EXPECT_FALSE(convert_occ_curve({OccCurve::Parabola{axes, 2.0}}, std::nullopt, notes));
    EXPECT_EQ(notes, (std::vector<std::string>{"parabola", "offset curve"}));
}

TEST(OccGeometry, Surfaces)
{
    std::vector<std::string> notes;
    // A left-handed cylinder keeps its written y: the second quarter turn is at -y.
    const OccAxes left{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, -1, 0}};
    const auto cylinder = convert_occ_surface({OccSurface::Cylinder{left, 2.0}}, notes);
    expect_near(evaluate_surface_point(*cylinder, kPi / 2, 1.0), {0, -2, 1});
    EXPECT_TRUE(occ_frame_is_indirect(*cylinder));
    const OccAxes right{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_FALSE(occ_frame_is_indirect(*convert_occ_surface({OccSurface::Plane{right}}, notes)));
    const OccAxes no_y{{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {0, 0, 0}};
    expect_near(convert_occ_surface({OccSurface::Plane{no_y}}, notes)->as<Surface::Plane>()->frame.y_axis, {0, 1, 0});

    const NurbsCurve profile = nurbs_curve_new(1, {{1, 0, 0}, {1, 0, 4}}, std::nullopt, {0, 0, 4, 4});
    const auto revolution = convert_occ_surface({OccSurface::Revolution{{0, 0, 0}, {0, 0, 2}, OccCurve{profile}}}, notes);
    const auto* r = revolution->as<Surface::Revolution>();
    EXPECT_EQ(r->curve_range, (std::array<double, 2>{0, 4}));
    EXPECT_EQ(r->angle_range, (std::array<double, 2>{0, 2 * kPi}));
    expect_near(r->axis_direction, {0, 0, 1});
    const auto extrusion = convert_occ_surface({OccSurface::Extrusion{{0, 0, 2}, OccCurve{profile}}}, notes);
    expect_near(extrusion->as<Surface::Extrusion>()->direction, {0, 0, 2});
    EXPECT_FALSE(convert_occ_surface({OccSurface::Extrusion{{0, 0, 1}, OccCurve{OccCurve::Parabola{right, 1}}}}, notes));
    EXPECT_EQ(notes, (std::vector<std::string>{"parabola"}));

    // The file measures a cone's v along its side, the core cone along its axis.
    const auto cone = convert_occ_surface({OccSurface::Cone{right, 1.0, kPi / 6}}, notes);
    const Curve pcurve = occ_cone_pcurve(Curve{Curve::Line{{0, 0, 0}, {0, 2, 0}}}, kPi / 6);
    const Vec3 uv = evaluate_curve_point(pcurve, 1.0);
    expect_near(evaluate_surface_point(*cone, uv.x, uv.y), {1 + 2 * std::sin(kPi / 6), 0, 2 * std::cos(kPi / 6)}, 1e-12);
}

TEST(OccShapeBrep, OuterLoopDecidedByGeometry)
{
    // The hole is written first; the square around it is the outer boundary.
    const OccBrepModel m = read_ok(plane_with_squares({{4, 4, 2}, {0, 0, 10}, {1, 1, 1}}));
    ASSERT_EQ(m.nodes.size(), 2u);
    const auto& g = std::get<OccBrepGeometry>(m.nodes[0].geometry);
    const TrimmedBrep& b = *g.brep;
    ASSERT_EQ(b.faces.size(), 1u);
    ASSERT_EQ(b.faces[0].loops.size(), 3u);
    const BrepLoop& outer = b.loops[b.faces[0].loops[0]];
    EXPECT_FALSE(outer.is_hole);
    EXPECT_EQ(b.polylines[*b.coedges[outer.coedges[0]].polyline][0].x, 0.0);
    EXPECT_TRUE(b.loops[b.faces[0].loops[1]].is_hole);
    EXPECT_TRUE(b.loops[b.faces[0].loops[2]].is_hole);
    // Sized from the boundary, not from the plane's unit parameter square.
    EXPECT_EQ(g.size(), 10.0);
}

TEST(OccShapeBrep, EdgesEndOnTheirVertices)
{
    // The vertex at (10, 0) lies off the ends of its two edges' lines: within
    // its tolerance both edges end on it, beyond it they keep their own ends.
    struct Case {
        const char* z;
        double polyline_end_z;
    };
    const Case cases[] = {{"5e-08", 5e-8}, {"0.001", 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.z);
        std::string text = plane_with_squares({{0, 0, 10}});
        const std::string vertex = "Ve 1e-07 10.000000 0.000000 0 ";
        ASSERT_NE(text.find(vertex), std::string::npos);
        text.replace(text.find(vertex), vertex.size(), "Ve 1e-07 10.000000 0.000000 " + std::string(c.z) + " ");
        const OccBrepModel m = read_ok(text);
        ASSERT_FALSE(m.nodes.empty());
        const TrimmedBrep& b = *std::get<OccBrepGeometry>(m.nodes[0].geometry).brep;
        const Vec3 corner{10, 0, std::stod(c.z)};
        ASSERT_EQ(b.coedges.size(), 4u);
        // The edge into the corner and the edge out of it, in the wire's order.
        EXPECT_EQ(b.polylines[*b.coedges[0].polyline].back(), (Vec3{10, 0, c.polyline_end_z}));
        EXPECT_EQ(b.polylines[*b.coedges[1].polyline].front(), (Vec3{10, 0, c.polyline_end_z}));
        EXPECT_EQ(b.coedge_ends.at(0), (std::pair{Vec3{0, 0, 0}, corner}));
        EXPECT_EQ(b.coedge_ends.at(1), (std::pair{corner, Vec3{10, 10, 0}}));
    }
}

TEST(OccShapeBrep, LocationsThatCancelKeepAnEdgeShared)
{
    // Two faces on one wire: the second is placed by L in the shell and its
    // wire by L^-1 in the face, which puts its edges back where the first
    // face has them. Multiplied out, L L^-1 is the identity only up to
    // roundings; the faces must still share both edges.
    const std::string text =
        "CASCADE\nLocations 2\n1 0.955336489125606 -0.29552020666134 0 1.1 0.29552020666134 0.955336489125606 0 2.3 0 0 1 0.7\n"
        "2 1 -1 0\nCurves 2\n1 0 0 0 1 0 0\n1 1 0 0 -1 0 0\nSurfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\nTShapes 8\n"
        "Ve 1e-07 0 0 0 0 0 0101101 *\nVe 1e-07 1 0 0 0 0 0101101 *\n"
        "Ed 1e-07 1 1 0 1 1 0 0 1 0 0101000 +8 0 -7 0 *\nEd 1e-07 1 1 0 1 2 0 0 1 0 0101000 +7 0 -8 0 *\n"
        "Wi 0101100 +6 0 +5 0 *\nFa 0 1e-07 1 0 0101000 +4 0 *\nFa 0 1e-07 1 0 0101000 +4 2 *\n"
        "Sh 0101100 +3 0 +2 1 *\n+1 0\n";
    const OccBrepModel m = read_ok(text);
    ASSERT_EQ(m.file->locations.size(), 2u);
    ASSERT_FALSE(is_exact_identity(compose_transforms(m.file->locations[0].transform, m.file->locations[1].transform)));
    const TrimmedBrep b = convert_occ_shape_to_brep(*m.file, 7);
    ASSERT_EQ(b.faces.size(), 2u);
    std::vector<std::vector<std::uint64_t>> edges = outer_loop_edge_ids(b);
    EXPECT_EQ(edges[0], (std::vector<std::uint64_t>{2, 3}));
    EXPECT_EQ(edges[1], edges[0]);
}

TEST(OccShapeBrep, EachPlacementOfAFaceIsMetOnceAndCyclesAreCut)
{
    // A shell holds one face twice, as it is and moved by 5 in x, and itself
    // moved: the walk must take both faces and leave the loop back to the
    // shell, which a fresh placement each time round would never end. The
    // edges' first placement keeps their shape numbers (2 and 3); the other
    // gets numbers past the file's seven shapes.
    const std::string text =
        "CASCADE\nLocations 1\n1 1 0 0 5 0 1 0 0 0 0 1 0\nCurves 2\n1 0 0 0 1 0 0\n1 1 0 0 -1 0 0\n"
        "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\nTShapes 7\n"
        "Ve 1e-07 0 0 0 0 0 0101101 *\nVe 1e-07 1 0 0 0 0 0101101 *\n"
        "Ed 1e-07 1 1 0 1 1 0 0 1 0 0101000 +7 0 -6 0 *\nEd 1e-07 1 1 0 1 2 0 0 1 0 0101000 +6 0 -7 0 *\n"
        "Wi 0101100 +5 0 +4 0 *\nFa 0 1e-07 1 0 0101000 +3 0 *\nSh 0101100 +2 0 +2 1 +1 1 *\n+1 0\n";
    const OccBrepModel m = read_ok(text);
    ASSERT_TRUE(m.file);
    const OccFaceCollection faces = collect_subtree_faces(*m.file, 6);
    EXPECT_FALSE(faces.truncated);
    ASSERT_EQ(faces.faces.size(), 2u);
    std::vector<double> shifts;
    for (const OccFaceUse& use : faces.faces) {
        EXPECT_EQ(use.face, 5u);
        shifts.push_back(use.placement.translation.x);
    }
    std::sort(shifts.begin(), shifts.end());
    EXPECT_EQ(shifts, (std::vector<double>{0.0, 5.0}));

    const TrimmedBrep b = convert_occ_shape_to_brep(*m.file, 6);
    ASSERT_EQ(b.faces.size(), 2u);
    std::vector<std::vector<std::uint64_t>> edges = outer_loop_edge_ids(b);
    std::sort(edges.begin(), edges.end());
    EXPECT_EQ(edges, (std::vector<std::vector<std::uint64_t>>{{2, 3}, {7, 8}}));
}

TEST(OccModel, NodesInstancesAndCycles)
{
    const std::string plate = plane_with_squares({{0, 0, 1000}});
    const OccBrepModel one = read_ok(plate);
    EXPECT_EQ(std::get<OccBrepGeometry>(one.nodes[0].geometry).size(), 1000.0);
    EXPECT_EQ(one.nodes[0].name, "shell #" + one.nodes[0].id);
    EXPECT_EQ(one.nodes[1].kind, "face");
    EXPECT_EQ(one.nodes[1].attributes[0], (OccNodeAttribute{"faces", std::int64_t{1}}));
    EXPECT_EQ(one.nodes[1].attributes[1], (OccNodeAttribute{"surface", std::string("plane")}));
    EXPECT_EQ(one.schema, "CASCADE Topology V1");

    // The same shell placed twice by one compound gives two instances sharing one B-rep.
    std::string twice = plate;
    const std::size_t shapes_at = twice.find("TShapes ");
    const std::size_t count_end = twice.find('\n', shapes_at);
    const int count = std::stoi(twice.substr(shapes_at + 8, count_end - shapes_at - 8));
    // Written first, the compound leaves the backward numbers of the others as they were.
    twice.replace(shapes_at, count_end - shapes_at,
                  "TShapes " + std::to_string(count + 1) + "\nCo 1100000 +1 0 +1 1 +1 2 +1 1 *");
    twice.replace(twice.rfind("+1 0\n"), 5, "+" + std::to_string(count + 1) + " 0\n");
    twice.replace(twice.find("Surfaces"), 0, "Locations 2\n1 1 0 0 5 0 1 0 0 0 0 1 0\n1 1 0 0 9 0 1 0 0 0 0 1 0\n");
    const OccBrepModel m = read_ok(twice);
    ASSERT_EQ(m.nodes.size(), 7u);
    EXPECT_EQ(m.nodes[0].children, (std::vector<std::uint64_t>{1, 3, 5}));
    EXPECT_EQ(m.nodes[3].placement.translation, (Vec3{5, 0, 0}));
    const auto& first = std::get<OccBrepGeometry>(m.nodes[1].geometry);
    const auto& second = std::get<OccBrepGeometry>(m.nodes[5].geometry);
    EXPECT_EQ(first.brep, second.brep);
    // Reading leaves the size to the first request, whose answer every placement shares.
    EXPECT_EQ(first.size_cell->get(), nullptr);
    EXPECT_EQ(second.size(), 1000.0);
    ASSERT_NE(first.size_cell->get(), nullptr);
    EXPECT_EQ(*first.size_cell->get(), 1000.0);

    // A compound that holds itself is walked once.
    const OccBrepModel cycle = read_ok("CASCADE\nTShapes 2\nCo 1100000 +2 0 *\nCo 1100000 +1 3 +2 0 *\n+1 0");
    EXPECT_EQ(cycle.nodes.size(), 2u);
    EXPECT_EQ(cycle.roots, (std::vector<std::uint64_t>{0}));
}

TEST(OccShapeBrep, EdgeCurveBoxIsExactAndCountsEveryPlacement)
{
    // An arc of radius 2 over [0.5, 2] (its top, y = 2, inside the range) as a
    // free edge, placed as it is and turned a quarter about z and moved by 10
    // in x: the box reaches the arc's turning points, not a sampling of them.
    const OccBrepModel m = read_ok(
        "CASCADE\nLocations 1\n1 0 -1 0 10 1 0 0 0 0 0 1 0\nCurves 1\n2 0 0 0 0 0 1 1 0 0 0 1 0 2\n"
        "TShapes 2\nEd 1e-07 1 1 0 1 1 0 0.5 2 0 0101000 *\nCo 1100000 +2 0 +2 1 *\n+1 0\n");
    ASSERT_TRUE(m.file);
    const Box3 box = occ_edge_curve_box(*m.file, m.file->root->shape, Transform{});
    EXPECT_NEAR(box.min.x, 2 * std::cos(2.0), 1e-12);
    EXPECT_NEAR(box.max.x, 10 - 2 * std::sin(0.5), 1e-12);
    EXPECT_NEAR(box.min.y, 2 * std::cos(2.0), 1e-12);
    EXPECT_EQ(box.max.y, 2.0);
    EXPECT_EQ(box.min.z, 0.0);
    EXPECT_EQ(box.max.z, 0.0);
    // The start shape's own place carries the whole box.
    Transform up;
    up.translation = {0, 0, 3};
    EXPECT_EQ(occ_edge_curve_box(*m.file, m.file->root->shape, up).max.z, 3.0);
}

TEST(OccModel, ReadFailures)
{
    std::string binary = "CASCADE V";
    binary += '\xFF';
    EXPECT_EQ(read_error(binary), "not text, so not a .brep file: invalid utf-8 sequence of 1 bytes from index 9");
    EXPECT_EQ(read_error("CASCADE \xE2\x82"), "not text, so not a .brep file: incomplete utf-8 byte sequence from index 8");
    EXPECT_EQ(read_error("CASCADE \xED\xA0\x80"), "not text, so not a .brep file: invalid utf-8 sequence of 1 bytes from index 8");
    EXPECT_EQ(read_error("CASCADE\nTShapes 1\nWi 0101100 *\n+2 0"), "no root shape in this file");
    EXPECT_EQ(read_error("CASCADE\nTShapes 1\nWi 0101100 *\n"), "no root shape in this file");
    const OccBrepModel none = read_ok("CASCADE\nTShapes 1\nWi 0101100 *\n+0 0");
    EXPECT_TRUE(none.nodes.empty());
    EXPECT_TRUE(none.roots.empty());
}

TEST(OccModel, OwnSampleIsABoxWithAHole)
{
    std::ifstream in(std::filesystem::path(MORVALDEN_TEST_SOURCE_DIR) / "samples" / "box_with_hole.brep", std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const OccBrepModel m = read_ok(text);
    ASSERT_EQ(m.nodes.size(), 9u);
    EXPECT_EQ(m.nodes[0].kind, "solid");
    const TrimmedBrep& b = *std::get<OccBrepGeometry>(m.nodes[0].geometry).brep;
    EXPECT_TRUE(b.notes.empty());
    ASSERT_EQ(b.faces.size(), 7u);
    int planes = 0, with_hole = 0, cylinders = 0;
    for (const BrepFace& f : b.faces) {
        planes += b.surfaces[*f.surface]->as<Surface::Plane>() != nullptr;
        with_hole += f.loops.size() == 2;
        cylinders += b.surfaces[*f.surface]->as<Surface::Cylinder>() != nullptr && f.reversed;
    }
    EXPECT_EQ(planes, 6);
    EXPECT_EQ(with_hole, 2);
    EXPECT_EQ(cylinders, 1);
    EXPECT_EQ(std::get<OccBrepGeometry>(m.nodes[0].geometry).size(), 20.0);
}

}  // namespace
}  // namespace morvalden
