// The IGES reader as the registry runs it: which entities become nodes and
// what those nodes carry, colours, curves drawn at read time, surfaces meshed
// on request from several threads, and B-reps built once per node.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "codec/utf8_text.h"
#include "iges_reader/iges_document.h"
#include "support/iges_fixtures.h"

namespace morvalden {
namespace {

using test::IgesFixture;
using test::IgesFixtureEntity;

std::string n(std::uint64_t v) { return std::to_string(v); }

// The span borrows the string. A temporary argument lasts until the end of the calling statement,
// which is long enough for one read.
ByteSpan bytes_of(const std::string& text) { return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}; }

// An error becomes a test failure and an empty scene comes back. Callers pass f.text() as a
// temporary and use the scene afterwards, so the scene must not depend on the input bytes.
LoadedScene read_ok(const std::string& text)
{
    ReadResult r = IgesReader().read(bytes_of(text));
    if (const auto* e = std::get_if<LoadError>(&r)) {
        ADD_FAILURE() << load_error_debug(*e);
        return {};
    }
    return std::move(std::get<LoadedScene>(r));
}

IgesFixtureEntity entity(std::uint32_t type, std::string parameters)
{
    IgesFixtureEntity e;
    e.type = type;
    e.parameters = std::move(parameters);
    return e;
}

const std::string kPatch =
    "1,1,1,1,0,0,1,0,0,0.,0.,2.,2.,0.,0.,1.,1.,1.,1.,1.,1.,0.,0.,0.,2.,0.,0.,0.,1.,0.,2.,1.,0.,0.,2.,0.,1.";
// A cubic patch over [0, 1]^2, curved in z.
std::string curved_patch()
{
    // Upper indices and degrees of 3 in both directions call for eight knots each way, then 16
    // weights and 16 control points, in that order.
    std::string p = "3,3,3,3,0,0,1,0,0,0.,0.,0.,0.,1.,1.,1.,1.,0.,0.,0.,0.,1.,1.,1.,1.";
    for (int k = 0; k < 16; ++k) p += ",1.";
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            // The control points sit on a grid of thirds with the first index running fastest, and
            // the inner four are raised to 0.5. At the centre they carry a weight of 0.75 * 0.75,
            // so the surface rises to 0.28125 there and stays at 0 along its border.
            p += "," + std::to_string(i / 3.0) + "," + std::to_string(j / 3.0) + "," + std::to_string((i == 1 || i == 2) && (j == 1 || j == 2) ? 0.5 : 0.0);
        }
    }
    return p + ",0.,1.,0.,1.";
}

// A file from a system that writes ISO 8859-1: the cards split by bytes (a
// Hollerith count counts bytes), the texts are decoded from the guessed
// encoding, and the guess is the file's one diagnostic.
TEST(IgesDocument, Latin1TextsAreDecodedWithOneWarning)
{
    IgesFixture f;
    // Both counts are in bytes: the first text is 23 bytes here but would be 25 in UTF-8. The
    // literals are split after \xE8 and \xE7 because the letters that follow are hex digits and
    // would be read into the escape. The 17 commas leave the sixteen fields between file name and
    // author empty.
    f.global = "1H,,1H;,23HPi\xE8" "ce d'essai fran\xE7" "aise,8Htest.igs" + std::string(17, ',') +
               "24HH\xE9l\xE8ne Dupr\xE9 et Fran\xE7ois,7HSoci\xE9t\xE9;";
    IgesFixtureEntity line = entity(110, "0.,0.,0.,1.,0.,0.");
    line.label = "C\x9Cur";  // windows-1252 \u0153, a control character in ISO 8859-1
    f.add(line);
    const std::string text = f.text();
    // Guards the fixture itself: if these bytes happened to be valid UTF-8, no encoding would be
    // guessed and the checks below would mean nothing.
    ASSERT_FALSE(is_valid_utf8(text));
    const LoadedScene s = read_ok(text);

    ASSERT_EQ(s.nodes.size(), 1u);
    EXPECT_EQ(s.nodes[0].name, "C\u0153ur");
    ASSERT_EQ(s.diagnostics.size(), 1u);
    // Only the fixed start of the message is compared; the name of the guessed encoding follows
    // it.
    EXPECT_TRUE(s.diagnostics[0].starts_with("the file's text is not UTF-8; names and other text were decoded as "))
        << s.diagnostics[0];
}

TEST(IgesDocument, WhichEntitiesBecomeNodesAndWhatTheyCarry)
{
    IgesFixture f;
    // The commas place 2 in field 14, the unit flag for millimetres, and 11 in field 23, the
    // version. They come back below as 0.001 metres per unit and as "IGES 11 (MM)".
    f.global = "1H,,1H;," + std::string(11, ',') + "2" + std::string(9, ',') + "11;";
    // Components are percentages, so 100, 50, 0 becomes 1, 0.5, 0 on the node. The status marks a
    // definition, which keeps the colour itself out of the node list.
    const std::uint64_t colour = f.add(314, "100.,50.,0.", "00000200");
    IgesFixtureEntity line = entity(110, "0.,0.,0.,1.,0.,0.");
    line.label = "BRACKET";
    // A negative colour is a pointer to a definition entity; a positive one would be a fixed
    // colour number.
    line.colour = -static_cast<std::int64_t>(colour);
    line.level = 7;
    line.form = 1;
    const std::uint64_t named = f.add(line);
    f.add(110, "0.,0.,0.,1.,0.,0.", "00010000");  // physically dependent
    // The second pair of status digits is 02 here. Unlike the physically dependent line above, a
    // logically dependent one still becomes a node.
    const std::uint64_t logical = f.add(110, "1.,1.,1.,1.,1.,1.", "00020000");
    f.add(110, "0.,0.,0.,1.,0.,0.", "00000100");  // annotation
    f.add(110, "0.,0.,0.,1.,0.,0.", "00000200");  // definition
    const std::uint64_t three = f.add(106, "1,3,0.,0.,0.,3.,0.,3.,3.");
    const std::uint64_t empty_arc = f.add(100, "0.,1.,1.,1.,1.,2.,2.");
    // The group names the first line but does not take it over: both are nodes, and both are
    // roots.
    const std::uint64_t group = f.add(402, "1," + n(named));
    const LoadedScene s = read_ok(f.text());

    EXPECT_EQ(s.model_attributes, (std::vector<Attribute>{{"Schema", text_attribute("IGES 11 (MM)")}}));
    EXPECT_EQ(s.metres_per_unit, 0.001);
    EXPECT_TRUE(s.diagnostics.empty());
    ASSERT_EQ(s.nodes.size(), 5u);
    EXPECT_EQ(s.roots, (std::vector<NodeIndex>{0, 1, 2, 3, 4}));

    // The whole node is compared, so any member not set here must still have its default value,
    // and the attributes must come in this order.
    SceneNode expected;
    expected.id = n(named);
    expected.name = "BRACKET";
    expected.kind = "line";
    expected.colours = {{1.0f, 0.5f, 0.0f, 1.0f}};
    expected.attributes = {{"entity type", integer_attribute(110)},
                           {"form", integer_attribute(1)},
                           {"level", integer_attribute(7)},
                           {"colour", integer_attribute(-static_cast<std::int64_t>(colour))}};
    expected.has_geometry = true;
    EXPECT_EQ(s.nodes[0], expected);
    EXPECT_EQ(s.nodes[1].id, n(logical));
    // Without a label the name falls back to the kind.
    EXPECT_EQ(s.nodes[1].name, "line");
    // The key follows the position in the node list, while the id is the directory entry number as
    // text.
    EXPECT_EQ(s.nodes[1].key, 1u);
    // A line with equal ends is one degenerate straight segment.
    ASSERT_NE(s.scene->curve_beziers(1), nullptr);
    EXPECT_EQ(s.scene->curve_beziers(1)->size(), 1u);
    EXPECT_EQ(s.scene->generator(1), "curve");

    // Three points: two straight segments, inner points at the thirds.
    EXPECT_EQ(s.nodes[2].id, n(three));
    const BezierList* segments = s.scene->curve_beziers(2);
    ASSERT_NE(segments, nullptr);
    ASSERT_EQ(segments->size(), 2u);
    // The first segment runs from (0, 0, 0) to (3, 0, 0), which puts its inner points at x = 1 and
    // x = 2.
    EXPECT_EQ((*segments)[0].p1, (Vec3{1, 0, 0}));
    EXPECT_EQ((*segments)[0].p2, (Vec3{2, 0, 0}));
    EXPECT_EQ((*segments)[1].p0, (Vec3{3, 0, 0}));
    EXPECT_EQ((*segments)[1].w2, 1.0);

    // A zero-radius arc: a node without geometry, generator "brep".
    EXPECT_EQ(s.nodes[3].id, n(empty_arc));
    EXPECT_FALSE(s.nodes[3].has_geometry);
    EXPECT_EQ(s.scene->curve_beziers(3), nullptr);
    EXPECT_EQ(s.scene->generator(3), "brep");
    EXPECT_EQ(s.nodes[4].id, n(group));
    EXPECT_EQ(s.nodes[4].name, "associativity instance");
    EXPECT_FALSE(s.nodes[4].has_geometry);
    EXPECT_EQ(s.scene->points(0), nullptr);
    EXPECT_TRUE(s.scene->geometry_diagnostics().empty());
}

// Colour definitions once reached glTF unclamped: components are now held to
// [0, 1], and a component that is not a number reads as 0.
TEST(IgesDocument, Colours)
{
    IgesFixture f;
    // 150 percent is held to 1 and -20 to 0. 1e999 is too large for a double, yet it counts as a
    // huge value and not as a missing number, so it gives 1.
    const std::uint64_t definition = f.add(entity(314, "150.,-20.,1e999"));
    const std::uint64_t line = f.add(entity(110, "0.,0.,0.,1.,0.,0."));
    // Two components are not enough: the definition gives no colour at all instead of filling in
    // the third.
    const std::uint64_t short_definition = f.add(entity(314, "1.,2."));
    // Decodes directly, without building a scene. The text dies with the lambda, so the decoded
    // file must own its data.
    const IgesFile file = [&] {
        const std::string text = f.text();
        return std::get<IgesFile>(decode_iges_text(bytes_of(text)));
    }();
    const auto colour = [&](std::int64_t c) { return iges_entity_colour(file, c); };
    EXPECT_EQ(colour(-static_cast<std::int64_t>(definition)), (Color4f{1, 0, 1, 1}));
    EXPECT_EQ(colour(2), (Color4f{1, 0, 0, 1}));
    EXPECT_EQ(colour(7), (Color4f{0, 1, 1, 1}));
    // 0 stands for no colour, and the fixed colours of the format end at 8, so 9 gives none
    // either.
    EXPECT_EQ(colour(0), std::nullopt);
    EXPECT_EQ(colour(9), std::nullopt);
    EXPECT_EQ(colour(-static_cast<std::int64_t>(line)), std::nullopt);
    EXPECT_EQ(colour(-static_cast<std::int64_t>(short_definition)), std::nullopt);
    EXPECT_EQ(colour(-999), std::nullopt);
    // INT64_MIN has no positive counterpart in 64 bits, so plainly negating it to get a pointer
    // would overflow.
    EXPECT_EQ(colour(INT64_MIN), std::nullopt);
}

// Each kind of surface node of the format, with a matrix chain that names
// itself, a composite that contains itself, and custom delimiters.
std::string geometry_file(char parameter_delimiter, char record_delimiter)
{
    IgesFixture f;
    f.parameter_delimiter = parameter_delimiter;
    f.record_delimiter = record_delimiter;
    // The header declares its own delimiters: for '/' and '#' it reads 1H//1H#/4Htest#.
    f.global = std::string("1H") + parameter_delimiter + parameter_delimiter + "1H" + record_delimiter +
               parameter_delimiter + "4Htest" + record_delimiter;
    // Parameters are written with commas throughout and translated here, which works because none
    // of them contains a comma as data.
    const auto p = [&](std::string text) {
        for (char& c : text) {
            if (c == ',') c = parameter_delimiter;
        }
        return text;
    };
    // Adds a physically dependent entity, which gets no node and is reached only through the
    // entities that name it. It translates the delimiters itself, so callers pass plain commas.
    const auto hidden = [&](std::uint32_t type, const std::string& parameters) {
        IgesFixtureEntity e = entity(type, p(parameters));
        e.status = "00010000";
        return f.add(e);
    };
    // 128 on its own, and a patch that trimmed surfaces lie on.
    f.add(entity(128, p(curved_patch())));
    const std::uint64_t patch = hidden(128, curved_patch());
    // 144 on the B-spline patch, whole.
    IgesFixtureEntity whole = entity(144, p(n(patch) + ",1,0,0"));
    // The surface is added next and the matrix right after it, two numbers on. Surface and matrix
    // both point to that number.
    const std::uint64_t self_matrix = f.next_de() + 2;
    whole.matrix = self_matrix;
    f.add(whole);
    IgesFixtureEntity matrix = entity(124, p("1.,0.,0.,0.,0.,1.,0.,0.,0.,0.,1.,3."));
    matrix.matrix = self_matrix;  // names itself
    f.add(matrix);
    // 144 on a plane, trimmed by a model-space square with a hole.
    const std::uint64_t plane = hidden(108, "0.,0.,1.,0.");
    const std::uint64_t square = hidden(106, "1,5,0.,0.,0.,4.,0.,4.,4.,0.,4.,0.,0.");
    // The hole has four points and does not return to its start, whereas the square repeats its
    // first point. Both forms have to work as a closed loop.
    const std::uint64_t hole = hidden(106, "1,4,0.,1.,1.,2.,1.,2.,2.,1.,2.");
    // The 0 after the surface is the missing parameter-space curve, so the loop has to be derived
    // from the model-space square.
    const std::uint64_t outer_curve = hidden(142, "0," + n(plane) + ",0," + n(square) + ",0");
    const std::uint64_t hole_curve = hidden(142, "0," + n(plane) + ",0," + n(hole) + ",0");
    f.add(entity(144, p(n(plane) + ",1,1," + n(outer_curve) + "," + n(hole_curve))));
    // 143 on the patch with an outline and a hole in parameter space.
    const std::uint64_t uv_outline = hidden(106, "1,4,0.,0.1,0.1,0.9,0.1,0.9,0.9,0.1,0.9");
    const std::uint64_t uv_hole = hidden(106, "1,4,0.,0.4,0.4,0.6,0.4,0.6,0.6,0.4,0.6");
    const std::uint64_t b1 = hidden(141, "1,1," + n(patch) + ",1,0,1,1," + n(uv_hole));
    const std::uint64_t b2 = hidden(141, "1,1," + n(patch) + ",1,0,1,1," + n(uv_outline));
    // The hole is listed ahead of the outline, so list order does not tell which loop is the outer
    // one.
    f.add(entity(143, p("1," + n(patch) + ",2," + n(b1) + "," + n(b2))));
    // 144 on a half cylinder of revolution, whole.
    const std::uint64_t axis = hidden(110, "0.,0.,0.,0.,0.,1.");
    const std::uint64_t generatrix = hidden(110, "1.,0.,0.,1.,0.,1.");
    // The generatrix stands parallel to the axis at distance 1, and the angles run from 0 to
    // 3.14159, which gives half a cylinder of radius 1.
    const std::uint64_t revolution = hidden(120, n(axis) + "," + n(generatrix) + ",0.,3.14159");
    f.add(entity(144, p(n(revolution) + ",1,0,0")));
    // A composite curve that contains itself.
    const std::uint64_t cycle = f.next_de();
    // The composite's first constituent is itself and its second is the axis line, so one line is
    // left to draw.
    f.add(entity(102, p("2," + n(cycle) + "," + n(axis))));
    return f.text();
}

TEST(IgesDocument, EverySurfaceKindMeshesWithCustomDelimitersToo)
{
    // The second pair makes sure that nothing in the reader relies on comma and semicolon.
    for (const auto& [parameter, record] : {std::pair{',', ';'}, std::pair{'/', '#'}}) {
        SCOPED_TRACE(std::string(1, parameter) + record);
        const LoadedScene s = read_ok(geometry_file(parameter, record));
        // Only the seven entities added without the dependent status count; the surfaces and
        // curves they use do not appear.
        ASSERT_EQ(s.nodes.size(), 7u);
        const std::vector<std::string> kinds{"rational B-spline surface", "trimmed parametric surface",
                                             "transformation matrix",     "trimmed parametric surface",
                                             "bounded surface",           "trimmed parametric surface",
                                             "composite curve"};
        for (NodeIndex i = 0; i < s.nodes.size(); ++i) {
            SCOPED_TRACE(s.nodes[i].kind);
            EXPECT_EQ(s.nodes[i].kind, kinds[i]);
            // Index 2 is the matrix and 6 the composite curve. The composite has geometry but no
            // mesh, so it skips the surface checks.
            const bool surface = i != 2 && i != 6;
            EXPECT_EQ(s.nodes[i].has_geometry, i != 2);
            if (!surface) continue;
            const TriangleMesh* mesh = s.scene->node_mesh(i);
            ASSERT_NE(mesh, nullptr);
            EXPECT_GT(mesh->triangle_count(), 0u);
            EXPECT_TRUE(s.scene->triangle_estimate(i));
            const std::shared_ptr<const TrimmedBrep> brep = s.scene->brep(i);
            ASSERT_NE(brep, nullptr);
            EXPECT_EQ(brep->faces.size(), 1u);
            EXPECT_EQ(s.scene->generator(i), "brep");
        }
        // The self-naming matrix moves the whole patch up by 3, once.
        const Box3* moved = s.scene->bounds(1);
        ASSERT_NE(moved, nullptr);
        // The patch touches z = 0 along its border, so one move puts the minimum at 3; a second
        // would put it at 6.
        EXPECT_NEAR(moved->min.z, 3.0, 1e-12);
        // The plane face: a 4 x 4 square less a 1 x 1 hole; its loops as read.
        EXPECT_EQ(s.scene->brep(3)->loops.size(), 2u);
        // Curved faces draw isocurves, plane faces none.
        EXPECT_NE(s.scene->isocurve_beziers(1), nullptr);
        EXPECT_NE(s.scene->isocurve_beziers(5), nullptr);
        EXPECT_EQ(s.scene->isocurve_beziers(3), nullptr);
        // The composite draws its axis line once.
        ASSERT_NE(s.scene->curve_beziers(6), nullptr);
        EXPECT_EQ(s.scene->curve_beziers(6)->size(), 1u);
    }
}

// Sums half the cross product of two edges per triangle. Only lengths enter, so winding does not
// matter, but overlapping triangles would count twice.
double area(const TriangleMesh& m)
{
    double a = 0.0;
    for (std::size_t t = 0; t + 2 < m.indices.size(); t += 3) {
        const Vec3 p = m.positions[m.indices[t]], q = m.positions[m.indices[t + 1]], r = m.positions[m.indices[t + 2]];
        a += 0.5 * length(cross(q - p, r - p));
    }
    return a;
}

// A blanked surface once claimed geometry yet never meshed; and two entities
// with one DE number once both showed the later one's geometry.
TEST(IgesDocument, BlankedSurfacesMeshAndEqualDeNumbersKeepTheirOwnGeometry)
{
    IgesFixture f;
    IgesFixtureEntity small = entity(108, "0.,0.,1.,0.");
    small.status = "00010000";
    const std::uint64_t plane = f.add(small);
    const std::uint64_t a = f.add(106, "1,5,0.,0.,0.,1.,0.,1.,1.,0.,1.,0.,0.", "00010000");
    const std::uint64_t b = f.add(106, "1,5,0.,0.,0.,3.,0.,3.,3.,0.,3.,0.,0.", "00010000");
    // The two faces share one plane and differ only in their loops, a unit square and a 3 x 3
    // square, so the area shows whose geometry a node has.
    const std::uint64_t ca = f.add(142, "0," + n(plane) + ",0," + n(a) + ",0", "00010000");
    const std::uint64_t cb = f.add(142, "0," + n(plane) + ",0," + n(b) + ",0", "00010000");
    const std::uint64_t first = f.add(entity(144, n(plane) + ",1,0," + n(ca)));
    IgesFixtureEntity blanked = entity(144, n(plane) + ",1,0," + n(cb));
    // The first pair of status digits is the blank flag. It hides the node but must not take its
    // geometry away.
    blanked.status = "01000000";
    const std::uint64_t second = f.add(blanked);
    // Give the second face the first one's DE number.
    std::string text = f.text();
    // Rewrites the sequence number at the end of a directory card: D and seven zero-padded digits.
    // The replacement has the same eight characters, so the card keeps its length, and the newline
    // in the search ties the match to the end of a card.
    const auto renumber = [&](std::uint64_t from, std::uint64_t to) {
        const auto digits = [](std::uint64_t v) {
            const std::string s = std::to_string(v);
            return std::string(7 - s.size(), '0') + s;
        };
        const std::size_t at = text.find("D" + digits(from) + "\n");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 8, "D" + digits(to));
    };
    // An entity has two directory cards, so both numbers have to change.
    renumber(second, first);
    renumber(second + 1, first + 1);

    const LoadedScene s = read_ok(text);
    ASSERT_EQ(s.nodes.size(), 2u);
    EXPECT_EQ(s.nodes[0].id, s.nodes[1].id);
    EXPECT_TRUE(s.nodes[0].visible);
    EXPECT_FALSE(s.nodes[1].visible);
    EXPECT_TRUE(s.nodes[1].has_geometry);
    const TriangleMesh* m0 = s.scene->node_mesh(0);
    const TriangleMesh* m1 = s.scene->node_mesh(1);
    ASSERT_NE(m0, nullptr);
    ASSERT_NE(m1, nullptr);
    // Geometry looked up by number would give both nodes the same area; 1 and 9 show that each
    // kept its own.
    EXPECT_NEAR(area(*m0), 1.0, 1e-9);
    EXPECT_NEAR(area(*m1), 9.0, 1e-9);
    EXPECT_NE(s.scene->brep(1), nullptr);
    EXPECT_TRUE(s.scene->triangle_estimate(1));
}

// Several threads asking at once get what one thread gets alone, and each
// node's B-rep is built once.
TEST(IgesDocument, ConcurrentRequestsGiveTheSerialResults)
{
    const std::string text = geometry_file(',', ';');
    const LoadedScene serial = read_ok(text);
    // A second scene from the same text, untouched until the threads start, so its first builds
    // happen under contention.
    const LoadedScene shared = read_ok(text);
    const std::size_t count = serial.nodes.size();
    std::vector<const TriangleMesh*> alone(count);
    for (NodeIndex i = 0; i < count; ++i) alone[i] = serial.scene->node_mesh(i);

    constexpr int kThreads = 8;
    // Holds the threads back until all of them exist; otherwise the early ones could finish before
    // the last one starts.
    std::atomic<bool> go{false};
    // All rows have their full size before the threads start, and each thread writes only to its
    // own, so the results need no lock.
    std::vector<std::vector<std::shared_ptr<const TrimmedBrep>>> breps(kThreads, std::vector<std::shared_ptr<const TrimmedBrep>>(count));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            for (std::size_t k = 0; k < count; ++k) {
                // Each thread starts at a different offset, so different nodes are built at the
                // same time. With seven nodes, threads 0 and 7 both begin at node 0 and compete
                // for the same one.
                const NodeIndex i = (k + static_cast<std::size_t>(t)) % count;
                breps[t][i] = shared.scene->brep(i);
                shared.scene->node_mesh(i);
                shared.scene->isocurve_beziers(i);
                shared.scene->triangle_estimate(i);
            }
        });
    }
    go.store(true);
    // The results are read only after every thread has ended, and all checks run on the main
    // thread.
    for (std::thread& t : threads) t.join();

    // The build counter belongs to the concrete scene class. The cast to a reference throws if the
    // reader returned another type.
    const auto& scene = dynamic_cast<const IgesScene&>(*shared.scene);
    for (NodeIndex i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const TriangleMesh* m = shared.scene->node_mesh(i);
        ASSERT_EQ(m == nullptr, alone[i] == nullptr);
        if (m) {
            EXPECT_EQ(m->positions, alone[i]->positions);
            EXPECT_EQ(m->normals, alone[i]->normals);
            EXPECT_EQ(m->indices, alone[i]->indices);
        }
        // Compares pointers, not contents: all threads must have received the very same B-rep
        // object.
        for (int t = 1; t < kThreads; ++t) EXPECT_EQ(breps[t][i], breps[0][i]);
        const bool surface = serial.scene->brep(i) != nullptr;
        // Meshes, isocurves and estimates were requested too, and still the count is one. Nodes
        // without a surface never count as a build, however often they are asked.
        EXPECT_EQ(scene.brep_builds(i), surface ? 1u : 0u);
        if (surface) {
            EXPECT_EQ(*breps[0][i], *serial.scene->brep(i));
        }
    }
}

TEST(IgesDocument, EveryReadOperationReadsTheBytesAlone)
{
    const std::string text = geometry_file(',', ';');
    const IgesReader reader;
    EXPECT_EQ(reader.format_name(), "IGES");
    // The flag is already set before the reads, and both calls that receive it must still return
    // the complete scene.
    std::atomic<bool> cancelled{true};
    const CancelHandle cancel{&cancelled};
    ReadResult plain = reader.read(bytes_of(text));
    ReadResult cancellable = reader.read_cancellable(bytes_of(text), &cancel);
    // The file source is empty, so a full read has to manage without any companion file.
    ReadResult full = reader.read_full(bytes_of(text), ReadSettings{1.0, true, true}, &cancel, EmptyFileSource{});
    for (ReadResult* r : {&cancellable, &full}) {
        ASSERT_TRUE(std::holds_alternative<LoadedScene>(*r));
        EXPECT_EQ(std::get<LoadedScene>(*r).nodes, std::get<LoadedScene>(plain).nodes);
    }
    ReadResult broken = reader.read(bytes_of("not an IGES file\n"));
    ASSERT_TRUE(std::holds_alternative<LoadError>(broken));
    const auto* parsing = std::get_if<ParsingError>(&std::get<LoadError>(broken));
    ASSERT_NE(parsing, nullptr);
    EXPECT_EQ(parsing->message, "no IGES cards in this file");
    // A file of definitions only: no nodes, no error.
    IgesFixture definitions;
    // A lone colour definition is a valid file that shows nothing, which is different from the
    // input above that has no cards and is an error.
    definitions.add(314, "1.,2.,3.", "00000200");
    const LoadedScene none = read_ok(definitions.text());
    EXPECT_TRUE(none.nodes.empty());
    EXPECT_TRUE(none.roots.empty());
}

}  // namespace
}  // namespace morvalden
