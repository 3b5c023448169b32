// Faces of written .brep files that once came out of the mesher wrong: they
// must mesh whole, round and closed along their edges.

#include <gtest/gtest.h>

#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "occ_brep_reader/occ_brep_document.h"
#include "occ_brep_reader/occ_brep_model.h"
#include "support/tessellation_probe.h"

namespace morvalden {
namespace {

ByteSpan bytes_of(const std::string& text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

LoadedScene read_ok(const std::string& text)
{
    ReadResult r = OccBrepReader().read(bytes_of(text));
    if (const auto* e = std::get_if<LoadError>(&r)) {
        ADD_FAILURE() << load_error_debug(*e);
        return {};
    }
    return std::move(std::get<LoadedScene>(r));
}

// The mesh of the first node of the given kind.
const TriangleMesh* mesh_of_first(const LoadedScene& s, const std::string& kind)
{
    for (NodeIndex i = 0; i < s.nodes.size(); ++i) {
        if (s.nodes[i].kind == kind && s.nodes[i].has_geometry) return s.scene->node_mesh(i);
    }
    return nullptr;
}

double area(const TriangleMesh& m)
{
    double sum = 0.0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const Vec3 a = m.positions[m.indices[t]], b = m.positions[m.indices[t + 1]], c = m.positions[m.indices[t + 2]];
        sum += 0.5 * length(cross(b - a, c - a));
    }
    return sum;
}

// The edges used by one triangle only, after merging bit-identical positions.
std::vector<std::pair<Vec3, Vec3>> open_edges(const TriangleMesh& mesh)
{
    const TriangleMesh m = test::merge_identical_positions(mesh);
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = m.indices[t + k], b = m.indices[t + (k + 1) % 3];
            ++uses[{std::min(a, b), std::max(a, b)}];
        }
    }
    std::vector<std::pair<Vec3, Vec3>> out;
    for (const auto& [edge, n] : uses) {
        if (n == 1) out.emplace_back(m.positions[edge.first], m.positions[edge.second]);
    }
    return out;
}

// A whole cylinder of radius 3 and length 2000 as one face, as the reference
// modeller writes it: on the cylinder with u from 0 to 2 pi and one seam edge
// used both ways, and on a trimmed cylinder with u from pi to 3 pi, whose two
// seam edges are distinct. The face's size gives a chord tolerance of 9.2,
// three times the radius.
const std::string kCylinderFace =
    "CASCADE Topology V3, (c) Open Cascade\nLocations 0\n"
    "Curve2ds 4\n1 6.2831853071795862 0 0 1 \n1 0 0 0 1 \n1 0 0 1 0 \n1 0 2000 1 0 \n"
    "Curves 3\n1 3 0 0 0 0 1 \n2 0 0 0 0 0 1 1 0 -0 -0 1 0 3\n2 0 0 2000 0 0 1 1 0 -0 -0 1 0 3\n"
    "Polygon3D 0\nPolygonOnTriangulations 0\n"
    "Surfaces 1\n2 0 0 0 0 0 1 1 0 -0 -0 1 0 3\n"
    "Triangulations 0\n\nTShapes 7\n"
    "Ve\n1e-07\n3 0 0\n0 0\n\n0101101\n*\n"
    "Ve\n1e-07\n3 0 2000\n0 0\n\n0101101\n*\n"
    "Ed\n 1e-07 1 1 0\n1  1 0 0 2000\n3  1 2C0 1 0 0 2000\n0\n\n0101000\n+7 0 -6 0 *\n"
    "Ed\n 1e-07 1 1 0\n1  2 0 0 6.28318530717959\n2  3 1 0 0 6.28318530717959\n0\n\n0101000\n+7 0 -7 0 *\n"
    "Ed\n 1e-07 1 1 0\n1  3 0 0 6.28318530717959\n2  4 1 0 0 6.28318530717959\n0\n\n0101000\n+6 0 -6 0 *\n"
    "Wi\n\n0101100\n-5 0 +4 0 +5 0 -3 0 *\n"
    "Fa\n0  1e-07 1 0\n\n1101000\n+2 0 *\n\n+1 0 \n";

const std::string kTrimmedCylinderFace =
    "CASCADE Topology V3, (c) Open Cascade\nLocations 0\n"
    "Curve2ds 4\n1 3.1415926535897931 0 0 1 \n1 0 0 1 0 \n1 9.4247779607693793 0 0 1 \n1 0 2000 1 0 \n"
    "Curves 4\n8 0 2000\n1 -3 3.6739403974420594e-16 0 0 0 1 \n"
    "8 3.1415926535897931 9.4247779607693793\n2 0 0 0 0 0 1 1 0 -0 -0 1 0 3\n"
    "8 0 2000\n1 -3 1.1021821192326179e-15 0 0 0 1 \n"
    "8 3.1415926535897931 9.4247779607693793\n2 0 0 2000 0 0 1 1 0 -0 -0 1 0 3\n"
    "Polygon3D 0\nPolygonOnTriangulations 0\n"
    "Surfaces 1\n10 3.1415926535897931 9.4247779607693793 0 2000\n2 0 0 0 0 0 1 1 0 -0 -0 1 0 3\n"
    "Triangulations 0\n\nTShapes 10\n"
    "Ve\n1e-07\n-3 3.67394039744206e-16 0\n0 0\n\n0101101\n*\n"
    "Ve\n1e-07\n-3 3.67394039744206e-16 2000\n0 0\n\n0101101\n*\n"
    "Ed\n 1e-07 1 1 0\n1  1 0 0 2000\n2  1 1 0 0 2000\n0\n\n0101000\n+10 0 -9 0 *\n"
    "Ve\n1e-07\n-3 1.10218211923262e-15 0\n0 0\n\n0101101\n*\n"
    "Ed\n 1e-07 1 1 0\n1  2 0 3.14159265358979 9.42477796076938\n2  2 1 0 3.14159265358979 9.42477796076938\n0\n\n"
    "0101000\n+10 0 -7 0 *\n"
    "Ve\n1e-07\n-3 1.10218211923262e-15 2000\n0 0\n\n0101101\n*\n"
    "Ed\n 1e-07 1 1 0\n1  3 0 0 2000\n2  3 1 0 0 2000\n0\n\n0101000\n+7 0 -5 0 *\n"
    "Ed\n 1e-07 1 1 0\n1  4 0 3.14159265358979 9.42477796076938\n2  4 1 0 3.14159265358979 9.42477796076938\n0\n\n"
    "0101000\n+9 0 -5 0 *\n"
    "Wi\n\n0101100\n-8 0 +6 0 +4 0 -3 0 *\n"
    "Fa\n0  1e-07 1 0\n\n1101000\n+2 0 *\n\n+1 0 \n";

TEST(OccBrepMesh, AThinCylinderMeshesRoundWhicheverWayItIsWritten)
{
    struct Case {
        const char* name;
        const std::string* text;
    };
    const Case cases[] = {{"u from 0 to 2 pi", &kCylinderFace}, {"trimmed, u from pi to 3 pi", &kTrimmedCylinderFace}};
    const double radius = 3.0, length = 2000.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LoadedScene s = read_ok(*c.text);
        const TriangleMesh* mesh = mesh_of_first(s, "face");
        ASSERT_NE(mesh, nullptr);
        for (const Vec3& p : mesh->positions) EXPECT_NEAR(std::hypot(p.x, p.y), radius, 1e-9);
        // A rim of n sides keeps sin(pi / n) / (pi / n) of the area: no side
        // may turn by more than half a radian, so n is at least 13.
        EXPECT_GE(area(*mesh), 0.99 * 2.0 * std::numbers::pi * radius * length);
        // The seam is closed: only the two rims are open, each a ring of sides.
        const auto open = open_edges(*mesh);
        EXPECT_GE(open.size(), 2u * 13u);
        for (const auto& [a, b] : open) {
            EXPECT_EQ(a.z, b.z);
            EXPECT_TRUE(a.z == 0.0 || a.z == length) << a.z;
        }
    }
}

// A plate with thin round pins standing on it, one closed solid in the .brep
// text the reference modeller writes: the plate's top face has a round hole
// under each pin, whose rim the pin's side shares, and each pin is closed by
// a disc. Two box-shaped voids inside the plate make the solid one of three
// closed shells. The plate's size makes the chord tolerance several times a pin's
// radius, so every rim must stay round for the solid to close.
struct PinPlate {
    double length = 2000.0, width = 200.0, thickness = 10.0;
    double radius = 3.0, height = 20.0;
    int pins = 6;
    // Boxes inside the plate, each a void of its own.
    std::vector<std::pair<Vec3, Vec3>> cavities = {{{100, 50, 3}, {900, 150, 7}}, {{1100, 50, 3}, {1900, 150, 7}}};
    double pin_x(int i) const { return length * (i + 1) / (pins + 1); }
    double pin_y() const { return width / 2.0; }
};

std::string number(double v)
{
    char buffer[32];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return {buffer, r.ptr};
}

std::string numbers_of(std::initializer_list<double> values)
{
    std::string out;
    for (const double v : values) out += number(v) + " ";
    return out;
}

std::string pin_plate_brep(const PinPlate& p)
{
    std::vector<std::string> curves, curve2ds, surfaces;
    // Shapes in creation order; a shape refers to another by creation index,
    // which the text numbers from the end of the list.
    std::vector<std::string> shapes;
    std::vector<std::vector<std::pair<char, std::size_t>>> subshapes;
    auto add_shape = [&](std::string head, std::vector<std::pair<char, std::size_t>> subs) {
        shapes.push_back(std::move(head));
        subshapes.push_back(std::move(subs));
        return shapes.size() - 1;
    };
    auto vertex = [&](Vec3 v) { return add_shape("Ve\n1e-07\n" + numbers_of({v.x, v.y, v.z}) + "\n0 0\n\n0101101\n", {}); };
    auto edge = [&](std::size_t a, std::size_t b, const std::string& reps) {
        return add_shape("Ed\n 1e-07 1 1 0\n" + reps + "0\n\n0101000\n", {{'+', a}, {'-', b}});
    };
    auto add = [](std::vector<std::string>& list, std::string text) {
        list.push_back(std::move(text));
        return list.size();
    };

    std::map<std::pair<std::size_t, std::size_t>, std::size_t> lines;
    auto line_use = [&](std::size_t a, std::size_t b, Vec3 pa, Vec3 pb) -> std::pair<char, std::size_t> {
        if (const auto it = lines.find({b, a}); it != lines.end()) return {'-', it->second};
        const Vec3 d = pb - pa;
        const double len = length(d);
        const std::size_t c = add(curves, "1 " + numbers_of({pa.x, pa.y, pa.z, d.x / len, d.y / len, d.z / len}));
        const std::size_t e = edge(a, b, "1  " + std::to_string(c) + " 0 0 " + number(len) + "\n");
        lines[{a, b}] = e;
        return {'+', e};
    };
    auto plane = [&](Vec3 origin, Vec3 n, Vec3 xdir) {
        const Vec3 ydir = cross(n, xdir);
        return add(surfaces, "1 " + numbers_of({origin.x, origin.y, origin.z, n.x, n.y, n.z, xdir.x, xdir.y, xdir.z, ydir.x, ydir.y, ydir.z}));
    };
    auto face = [&](std::size_t surface, std::vector<std::pair<char, std::size_t>> wires) {
        return add_shape("Fa\n0  1e-07 " + std::to_string(surface) + " 0\n\n0101000\n", std::move(wires));
    };
    // A box: corners, straight edges and planar faces with outward normals,
    // each loop counter-clockwise seen from outside. The top face is made
    // last, after the shapes `before_top` adds, and takes its wires as holes.
    using Corner = std::array<int, 3>;
    auto box = [&](Vec3 lo, Vec3 hi, const std::function<std::vector<std::size_t>()>& before_top) {
        const double x[2] = {lo.x, hi.x}, y[2] = {lo.y, hi.y}, z[2] = {lo.z, hi.z};
        std::size_t corner[2][2][2];
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j)
                for (int k = 0; k < 2; ++k) corner[i][j][k] = vertex({x[i], y[j], z[k]});
        auto wire = [&](std::array<Corner, 4> cs) {
            std::vector<std::pair<char, std::size_t>> uses;
            for (int k = 0; k < 4; ++k) {
                const Corner a = cs[k], b = cs[(k + 1) % 4];
                uses.push_back(line_use(corner[a[0]][a[1]][a[2]], corner[b[0]][b[1]][b[2]], {x[a[0]], y[a[1]], z[a[2]]},
                                        {x[b[0]], y[b[1]], z[b[2]]}));
            }
            return add_shape("Wi\n\n0101100\n", uses);
        };
        std::vector<std::pair<char, std::size_t>> faces;
        faces.push_back({'+', face(plane(lo, {0, 0, -1}, {1, 0, 0}), {{'+', wire({Corner{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}})}})});
        faces.push_back({'+', face(plane(lo, {0, -1, 0}, {1, 0, 0}), {{'+', wire({Corner{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}})}})});
        faces.push_back({'+', face(plane(hi, {1, 0, 0}, {0, 1, 0}), {{'+', wire({Corner{1, 0, 0}, {1, 1, 0}, {1, 1, 1}, {1, 0, 1}})}})});
        faces.push_back({'+', face(plane(hi, {0, 1, 0}, {-1, 0, 0}), {{'+', wire({Corner{1, 1, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}})}})});
        faces.push_back({'+', face(plane(lo, {-1, 0, 0}, {0, -1, 0}), {{'+', wire({Corner{0, 1, 0}, {0, 0, 0}, {0, 0, 1}, {0, 1, 1}})}})});
        std::vector<std::pair<char, std::size_t>> top_wires = {{'+', wire({Corner{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}})}};
        for (const std::size_t hole : before_top()) top_wires.push_back({'+', hole});
        faces.push_back({'+', face(plane(hi, {0, 0, 1}, {1, 0, 0}), top_wires)});
        return faces;
    };
    std::vector<std::pair<char, std::size_t>> faces;

    // The pins: a cylinder from the top face up, its rims circles about +z
    // starting at u = 0, its seam the line at u = 0 (and 2 pi) between them.
    const double two_pi = 2.0 * std::numbers::pi;
    const std::size_t rim_on_side = add(curve2ds, "1 0 0 1 0");
    const std::size_t top_on_side = add(curve2ds, "1 0 " + number(p.height) + " 1 0");
    const std::size_t seam_at_end = add(curve2ds, "1 " + number(two_pi) + " 0 0 1");
    const std::size_t seam_at_start = add(curve2ds, "1 0 0 0 1");
    // Adds each pin's side and disc and gives the wires of the holes under them.
    auto pins = [&] {
        std::vector<std::size_t> holes;
        for (int i = 0; i < p.pins; ++i) {
            const double cx = p.pin_x(i), cy = p.pin_y(), z0 = p.thickness, z1 = p.thickness + p.height;
            const std::string axes = "0 0 1 1 0 0 0 1 0 ";
            const std::size_t lower = vertex({cx + p.radius, cy, z0}), upper = vertex({cx + p.radius, cy, z1});
            const std::size_t side = add(surfaces, "2 " + numbers_of({cx, cy, z0}) + axes + number(p.radius));
            const std::size_t rim_curve = add(curves, "2 " + numbers_of({cx, cy, z0}) + axes + number(p.radius));
            const std::size_t top_curve = add(curves, "2 " + numbers_of({cx, cy, z1}) + axes + number(p.radius));
            const std::size_t seam_curve = add(curves, "1 " + numbers_of({cx + p.radius, cy, z0}) + "0 0 1");
            const std::string turn = " 0 0 " + number(two_pi) + "\n";
            const std::size_t rim = edge(lower, lower, "1  " + std::to_string(rim_curve) + turn + "2  " + std::to_string(rim_on_side) + " " +
                                                           std::to_string(side) + turn);
            const std::size_t top = edge(upper, upper, "1  " + std::to_string(top_curve) + turn + "2  " + std::to_string(top_on_side) + " " +
                                                           std::to_string(side) + turn);
            const std::string along = " 0 0 " + number(p.height) + "\n";
            const std::size_t seam = edge(lower, upper, "1  " + std::to_string(seam_curve) + along + "3  " + std::to_string(seam_at_end) + " " +
                                                            std::to_string(seam_at_start) + "C0 " + std::to_string(side) + along);
            const std::size_t side_wire = add_shape("Wi\n\n0101100\n", {{'-', seam}, {'+', rim}, {'+', seam}, {'-', top}});
            faces.push_back({'+', face(side, {{'+', side_wire}})});
            const std::size_t disc_wire = add_shape("Wi\n\n0101100\n", {{'+', top}});
            faces.push_back({'+', face(plane({cx, cy, z1}, {0, 0, 1}, {1, 0, 0}), {{'+', disc_wire}})});
            holes.push_back(add_shape("Wi\n\n0101100\n", {{'-', rim}}));
        }
        return holes;
    };
    const std::vector<std::pair<char, std::size_t>> plate = box({0, 0, 0}, {p.length, p.width, p.thickness}, pins);
    faces.insert(faces.end(), plate.begin(), plate.end());
    std::vector<std::pair<char, std::size_t>> shells = {{'+', add_shape("Sh\n\n0101100\n", faces)}};
    // Each cavity is a closed shell of its own, turned inside out.
    for (const auto& [lo, hi] : p.cavities) {
        shells.push_back({'-', add_shape("Sh\n\n0101100\n", box(lo, hi, [] { return std::vector<std::size_t>{}; }))});
    }
    const std::size_t solid = add_shape("So\n\n1100000\n", shells);

    const std::size_t n = shapes.size();
    std::string out = "CASCADE Topology V3, (c) Open Cascade\nLocations 0\n";
    auto section = [&](const char* name, const std::vector<std::string>& list) {
        out += std::string(name) + " " + std::to_string(list.size()) + "\n";
        for (const std::string& line : list) out += line + "\n";
    };
    section("Curve2ds", curve2ds);
    section("Curves", curves);
    out += "Polygon3D 0\nPolygonOnTriangulations 0\n";
    section("Surfaces", surfaces);
    out += "Triangulations 0\n\nTShapes " + std::to_string(n) + "\n";
    for (std::size_t s = 0; s < n; ++s) {
        out += shapes[s];
        for (const auto& [sign, sub] : subshapes[s]) out += sign + std::to_string(n - sub) + " 0 ";
        out += "*\n";
    }
    return out + "\n+" + std::to_string(n - solid) + " 0 \n";
}

TEST(OccBrepMesh, ThinPinsOnAHollowPlateStayRoundAndTheSolidCloses)
{
    const PinPlate p;
    const std::string text = pin_plate_brep(p);
    const LoadedScene s = read_ok(text);
    const TriangleMesh* mesh = mesh_of_first(s, "solid");
    ASSERT_NE(mesh, nullptr);
    const test::EdgeUses uses = test::edge_uses(*mesh);
    EXPECT_EQ(uses.open, 0u);
    EXPECT_EQ(uses.non_manifold, 0u);
    const double pin_volume = std::numbers::pi * p.radius * p.radius * p.height;
    double volume = p.length * p.width * p.thickness + p.pins * pin_volume;
    for (const auto& [lo, hi] : p.cavities) volume -= (hi.x - lo.x) * (hi.y - lo.y) * (hi.z - lo.z);
    // A rim of 13 sides, the fewest the half-radian turn allows, keeps 96% of a
    // pin's section; a flattened one keeps less than two thirds.
    EXPECT_NEAR(mesh_volume(*mesh), volume, 0.04 * p.pins * pin_volume);

    // Above the plate every point lies on a pin's side or disc, and the pins
    // keep their area: a flattened rim loses most of it.
    double pin_area = 0.0;
    for (std::size_t t = 0; t + 2 < mesh->indices.size(); t += 3) {
        const Vec3 a = mesh->positions[mesh->indices[t]], b = mesh->positions[mesh->indices[t + 1]], c = mesh->positions[mesh->indices[t + 2]];
        if (std::fmin(a.z, std::fmin(b.z, c.z)) > p.thickness || std::fmax(a.z, std::fmax(b.z, c.z)) > p.thickness + 1e-9) {
            pin_area += 0.5 * length(cross(b - a, c - a));
        }
    }
    const double exact = p.pins * (2.0 * std::numbers::pi * p.radius * p.height + std::numbers::pi * p.radius * p.radius);
    EXPECT_NEAR(pin_area, exact, 0.02 * exact);
    for (const Vec3& q : mesh->positions) {
        if (q.z <= p.thickness) continue;
        double nearest = INFINITY;
        for (int i = 0; i < p.pins; ++i) nearest = std::fmin(nearest, std::hypot(q.x - p.pin_x(i), q.y - p.pin_y()));
        EXPECT_LE(nearest, p.radius + 1e-9);
    }
}

// A whole torus of radii 1000 and 3 as the reference modeller writes it: one
// face bounded by its two seams, each a straight trim whose ends meet.
const std::string kThinTorus =
    "CASCADE Topology V3, (c) Open Cascade\n"
    "Locations 0\n"
    "Curve2ds 4\n"
    "1 0 0 1 0 \n"
    "1 0 6.2831853071795862 1 0 \n"
    "1 6.2831853071795862 -0 0 1 \n"
    "1 0 -0 0 1 \n"
    "Curves 2\n"
    "2 0 0 -7.3478807948841188e-16 0 0 1 1 0 -0 -0 1 0 1003\n"
    "2 1000 -2.4492935982947065e-13 0 -2.4492935982947064e-16 -1 0 1 -2.4492935982947064e-16 0 0 0 1 3\n"
    "Polygon3D 0\n"
    "PolygonOnTriangulations 0\n"
    "Surfaces 1\n"
    "5 0 0 0 0 0 1 1 0 -0 -0 1 0 1000 3\n"
    "Triangulations 0\n"
    "\n"
    "TShapes 7\n"
    "Ve\n"
    "1e-07\n"
    "1003 -2.45664147908959e-13 -7.34788079488412e-16\n"
    "0 0\n"
    "\n"
    "0101101\n"
    "*\n"
    "Ed\n"
    " 1e-07 1 1 0\n"
    "1  1 0 0 6.28318530717959\n"
    "3  1 2CN 1 0 0 6.28318530717959\n"
    "0\n"
    "\n"
    "0101000\n"
    "+7 0 -7 0 *\n"
    "Ed\n"
    " 1e-07 1 1 0\n"
    "1  2 0 0 6.28318530717959\n"
    "3  3 4CN 1 0 0 6.28318530717959\n"
    "0\n"
    "\n"
    "0101000\n"
    "+7 0 -7 0 *\n"
    "Wi\n"
    "\n"
    "0101100\n"
    "-6 0 +5 0 +6 0 -5 0 *\n"
    "Fa\n"
    "0  1e-07 1 0\n"
    "\n"
    "0111000\n"
    "+4 0 *\n"
    "Sh\n"
    "\n"
    "0101100\n"
    "+3 0 *\n"
    "So\n"
    "\n"
    "1100000\n"
    "+2 0 *\n"
    "\n"
    "+1 0 \n";

TEST(OccBrepMesh, AWholeTorusIsSizedByItsSeamsAndMeshesClosed)
{
    auto read = read_occ_brep_model(bytes_of(kThinTorus));
    const auto* model = std::get_if<OccBrepModel>(&read);
    ASSERT_NE(model, nullptr);
    const OccBrepGeometry* g = nullptr;
    for (const OccDocumentNode& n : model->nodes) {
        if (const auto* b = std::get_if<OccBrepGeometry>(&n.geometry)) g = b;
    }
    ASSERT_NE(g, nullptr);
    // The seams' ends are one point: the size comes from the points between.
    EXPECT_NEAR(g->size(), 2006.0, 1e-6);

    const LoadedScene s = read_ok(kThinTorus);
    const TriangleMesh* mesh = mesh_of_first(s, "solid");
    ASSERT_NE(mesh, nullptr);
    const test::EdgeUses uses = test::edge_uses(*mesh);
    EXPECT_EQ(uses.open, 0u);
    EXPECT_EQ(uses.non_manifold, 0u);
    // With the size of a point the chord tolerance fell to its floor and the
    // seams were sampled in a million points; now the torus is some hundreds.
    EXPECT_LT(mesh->triangle_count(), 5000u);
}

// A unit square at z = 0 whose face also holds a wire of one internal edge, a
// circle of radius 0.2 inside it (a section line a boolean leaves behind).
const std::string kSquareWithInternalCircle =
    "CASCADE Topology V1\nLocations 0\n"
    "Curves 5\n1 0 0 0 1 0 0\n1 1 0 0 0 1 0\n1 1 1 0 -1 0 0\n1 0 1 0 0 -1 0\n2 0.5 0.5 0 0 0 1 1 0 0 0 1 0 0.2\n"
    "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\n"
    "TShapes 14\n"
    "Ve 1e-07 0 0 0 0 0 0101101 *\n"                            // 14
    "Ve 1e-07 1 0 0 0 0 0101101 *\n"                            // 13
    "Ve 1e-07 1 1 0 0 0 0101101 *\n"                            // 12
    "Ve 1e-07 0 1 0 0 0 0101101 *\n"                            // 11
    "Ed 1e-07 1 1 0 1 1 0 0 1 0 0101000 +14 0 -13 0 *\n"        // 10
    "Ed 1e-07 1 1 0 1 2 0 0 1 0 0101000 +13 0 -12 0 *\n"        // 9
    "Ed 1e-07 1 1 0 1 3 0 0 1 0 0101000 +12 0 -11 0 *\n"        // 8
    "Ed 1e-07 1 1 0 1 4 0 0 1 0 0101000 +11 0 -14 0 *\n"        // 7
    "Wi 0101100 +10 0 +9 0 +8 0 +7 0 *\n"                       // 6
    "Ve 1e-07 0.7 0.5 0 0 0 0101101 *\n"                        // 5
    "Ed 1e-07 1 1 0 1 5 0 0 6.283185307179586 0 0101000 +5 0 -5 0 *\n"  // 4
    "Wi 0101100 i4 0 *\n"                                       // 3
    "Fa 0 1e-07 1 0 0101000 +6 0 +3 0 *\n"                      // 2
    "Sh 0101100 +2 0 *\n"                                       // 1
    "+1 0\n";

TEST(OccBrepMesh, InternalEdgesDoNotBoundTheFace)
{
    auto read = read_occ_brep_model(bytes_of(kSquareWithInternalCircle));
    const auto* model = std::get_if<OccBrepModel>(&read);
    ASSERT_NE(model, nullptr);
    const OccBrepGeometry* g = nullptr;
    for (const OccDocumentNode& n : model->nodes) {
        if (const auto* b = std::get_if<OccBrepGeometry>(&n.geometry)) g = b;
    }
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->brep->faces.size(), 1u);
    EXPECT_EQ(g->brep->faces[0].loops.size(), 1u);

    // Meshed, the square is whole, and open only along its four sides.
    const LoadedScene s = read_ok(kSquareWithInternalCircle);
    const TriangleMesh* mesh = mesh_of_first(s, "shell");
    ASSERT_NE(mesh, nullptr);
    EXPECT_NEAR(area(*mesh), 1.0, 1e-12);
    double rim = 0.0;
    for (const auto& [a, b] : open_edges(*mesh)) rim += distance(a, b);
    EXPECT_NEAR(rim, 4.0, 1e-12);
}

TEST(OccBrepMesh, AFaceThatMeshesToNothingIsReported)
{
    // The face's one wire is one straight edge, which encloses nothing.
    const std::string text =
        "CASCADE Topology V1\nLocations 0\nCurves 1\n1 0 0 0 1 0 0\n"
        "Surfaces 1\n1 0 0 0 0 0 1 1 0 0 0 1 0\nTShapes 5\n"
        "Ve 1e-07 0 0 0 0 0 0101101 *\n"
        "Ve 1e-07 1 0 0 0 0 0101101 *\n"
        "Ed 1e-07 1 1 0 1 1 0 0 1 0 0101000 +5 0 -4 0 *\n"
        "Wi 0101100 +3 0 *\n"
        "Fa 0 1e-07 1 0 0101000 +2 0 *\n"
        "+1 0\n";
    const LoadedScene s = read_ok(text);
    ASSERT_EQ(s.nodes.size(), 1u);
    ASSERT_TRUE(s.nodes[0].has_geometry);
    EXPECT_TRUE(s.scene->geometry_diagnostics().empty());  // not meshed yet
    const TriangleMesh* mesh = s.scene->node_mesh(0);
    EXPECT_TRUE(mesh == nullptr || mesh->indices.empty());
    EXPECT_EQ(s.scene->geometry_diagnostics(), std::vector<std::string>{"face #4: 1 face gave no triangles"});
}

}  // namespace
}  // namespace morvalden
