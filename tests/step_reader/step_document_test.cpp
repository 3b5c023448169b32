// Whole reads: the node table the pipeline builds, one conversion per item
// however many nodes show it and however many threads ask, forgetting that
// frees the items' results, colours and visibility on the nodes, constructive
// solids and curve nodes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "step_reader/step_document.h"
#include "step_reader/step_reader.h"
#include "support/step_fixtures.h"

namespace morvalden {
namespace {

using test::StepText;

// Reads STEP text as the pipeline would read a file's bytes. A load error becomes an exception
// carrying its text, so a test with a faulty fixture fails with the reason instead of going on
// without a scene.
LoadedScene read_text(const std::string& text, bool colors = false)
{
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    ReadResult r = read_step_document(bytes, test::builtin_step_registry(), false, colors);
    if (auto* e = std::get_if<LoadError>(&r)) throw std::runtime_error(load_error_text(*e));
    return std::move(std::get<LoadedScene>(r));
}

// Reaches the counters that the Scene interface is not used for here, such as mesh_conversions().
// The reference cast throws std::bad_cast if the scene is of another type.
StepDocument& document(LoadedScene& scene) { return dynamic_cast<StepDocument&>(*scene.scene); }

// One part placed `count` times in one assembly, along x.
std::string placed_many(int count)
{
    StepText f;
    const std::uint64_t ctx = f.context();
    const std::uint64_t solid = f.box_solid({0, 0, 0}, {1, 1, 1});
    // One placement serves as the part's side of every occurrence; only the assembly's side
    // differs between them.
    const std::uint64_t origin = f.placement({0, 0, 0});
    const std::uint64_t part = f.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(" + StepText::ref(solid) + "," +
                                     StepText::ref(origin) + ")," + StepText::ref(ctx) + ")");
    const std::uint64_t part_pd = f.product("P", "Part");
    f.shape_of(part_pd, part);
    std::vector<std::uint64_t> targets;
    // Unit boxes at a pitch of 2 along x: k = 0 stands at 0, k = 1 at 2 and k = 999 at 1998.
    for (int k = 0; k < count; ++k) targets.push_back(f.placement({2.0 * k, 0, 0}));
    const std::uint64_t assembly =
        f.add("SHAPE_REPRESENTATION('',"+ StepText::refs(targets) + "," + StepText::ref(ctx) + ")");
    const std::uint64_t asm_pd = f.product("A", "Assembly");
    f.shape_of(asm_pd, assembly);
    // Each target makes one occurrence of the same part, so a count of 3 gives four nodes: the
    // assembly at index 0 and the parts at 1 to 3.
    for (std::uint64_t t : targets) f.place(asm_pd, assembly, part_pd, part, origin, t);
    return f.file();
}

TEST(StepDocument, PartPlacedAThousandTimesIsConvertedOnce)
{
    LoadedScene scene = read_text(placed_many(1000));
    ASSERT_EQ(scene.nodes.size(), 1001u);
    EXPECT_EQ(scene.roots, (std::vector<NodeIndex>{0}));
    EXPECT_EQ(scene.nodes[0].kind, "assembly");
    EXPECT_EQ(scene.nodes[0].name, "Assembly");
    EXPECT_EQ(scene.nodes[0].children.size(), 1000u);
    for (NodeIndex n = 1; n < scene.nodes.size(); ++n) {
        ASSERT_NE(scene.scene->node_mesh(n), nullptr);
        // The id names the item and not the occurrence, so it is the same on all thousand part
        // nodes and cannot serve as a unique node key.
        EXPECT_EQ(scene.nodes[n].id, scene.nodes[1].id);
        EXPECT_EQ(scene.nodes[n].parent, NodeIndex{0});
    }
    // Node 1000 is the occurrence with k = 999, hence 2 * 999 = 1998. This also pins that nodes
    // follow the order of the placements in the file.
    EXPECT_EQ(scene.nodes[1000].transform.translation, (Vec3{1998, 0, 0}));
    EXPECT_EQ(document(scene).item_count(), 1u);
    // The loop above asked a thousand nodes for a mesh, yet the one item behind them was converted
    // a single time.
    EXPECT_EQ(document(scene).mesh_conversions(), 1u);
    // Six square faces of two triangles each.
    EXPECT_EQ(scene.scene->node_mesh(1)->triangle_count(), 12u);
    // The guess by which a bulk run orders nodes: six planes of four edges
    // for every placement of the part, nothing for the assembly.
    EXPECT_EQ(scene.scene->meshing_cost(0), 0.0);
    EXPECT_EQ(scene.scene->meshing_cost(1), 12.0);
    EXPECT_EQ(scene.scene->meshing_cost(1000), 12.0);
}

TEST(StepDocument, EightThreadsMeshingOneItemConvertItOnce)
{
    // Part nodes 1 to 64, which the eight threads divide evenly among themselves.
    LoadedScene scene = read_text(placed_many(64));
    std::vector<std::thread> threads;
    // Workers count their failures here and the main thread does the expecting once they are
    // joined. It is atomic because several threads may add to it at once.
    std::atomic<int> failures{0};
    for (unsigned t = 0; t < 8; ++t) {
        // `t` is captured by value since the loop goes on changing it while the threads start; the
        // rest is shared by reference and outlives them because of the joins below.
        threads.emplace_back([&, t] {
            // Thread 0 takes nodes 1, 9, ... 57 and thread 7 takes 8, 16, ... 64. No node is asked
            // by two threads, so what they compete for is the item behind the nodes, not a node.
            for (NodeIndex n = 1 + t; n < scene.nodes.size(); n += 8) {
                // Evaluated left to right: the mesh is asked for first, and surfaces and brep only
                // if it came back, so the threads start out by racing for the same conversion.
                if (!scene.scene->node_mesh(n) || !scene.scene->surfaces(n) || !scene.scene->brep(n)) ++failures;
            }
        });
    }
    // The joins have to come before the checks: they make the workers' results visible and keep
    // `scene` alive while it is in use.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(document(scene).mesh_conversions(), 1u);
}

// The host forgets meshes to get memory back: the nodes' copies and the items'
// shared results go, and asking again converts again.
TEST(StepDocument, ForgettingMeshesEmptiesTheItemsSharedResults)
{
    LoadedScene scene = read_text(placed_many(3));
    // A copy and not a pointer, because forgetting the meshes below takes the original away.
    const TriangleMesh first = *scene.scene->node_mesh(1);
    // Asked of node 2 while the mesh was asked of node 1; the count after it stays at one, so the
    // isocurves cost no second mesh conversion.
    ASSERT_NE(scene.scene->isocurve_beziers(2), nullptr);
    EXPECT_EQ(document(scene).mesh_conversions(), 1u);
    scene.scene->forget_meshes();
    for (NodeIndex n = 0; n < scene.nodes.size(); ++n) EXPECT_FALSE(scene.scene->is_meshed(n));
    const TriangleMesh* again = scene.scene->node_mesh(1);
    ASSERT_NE(again, nullptr);
    // The second conversion has to give the very same positions, compared exactly and without a
    // tolerance.
    EXPECT_EQ(again->positions, first.positions);
    // The counter adds up over the document's life and is not reset by forgetting, so it goes from
    // 1 to 2.
    EXPECT_EQ(document(scene).mesh_conversions(), 2u);
    // Forgetting one node keeps the item's result: its copy comes back without converting.
    scene.scene->forget_node(1);
    ASSERT_NE(scene.scene->node_mesh(1), nullptr);
    EXPECT_EQ(document(scene).mesh_conversions(), 2u);
}

// The nodes that show one item hold its mesh and edge polylines themselves, not
// copies: one item's memory however many nodes show it, before and after a node
// forgets.
TEST(StepDocument, NodesShowingOneItemShareItsMeshAndEdges)
{
    LoadedScene scene = read_text(placed_many(3));
    const TriangleMesh* mesh = scene.scene->node_mesh(1);
    const PolylineList* polylines = scene.scene->edge_polylines(1);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(polylines, nullptr);
    for (NodeIndex n : {NodeIndex{2}, NodeIndex{3}}) {
        // Compares addresses, not contents: an equal copy held by the node would fail here.
        EXPECT_EQ(scene.scene->node_mesh(n), mesh);
        EXPECT_EQ(scene.scene->edge_polylines(n), polylines);
    }
    scene.scene->forget_node(1);
    // The same address comes back after the node forgot, which shows that the item still held the
    // mesh and nothing was rebuilt.
    EXPECT_EQ(scene.scene->node_mesh(1), mesh);
    EXPECT_EQ(scene.scene->edge_polylines(1), polylines);
    EXPECT_EQ(document(scene).mesh_conversions(), 1u);
}

TEST(StepDocument, NodesCarryItemColoursVisibilityAndProductAttributes)
{
    // Three boxes in one representation, each a node of its own: the first tests colours, the
    // second is hidden through its styled item and the third through its layer. The product's data
    // has to reach the nodes as well.
    StepText f;
    const std::uint64_t ctx = f.context();
    std::vector<std::uint64_t> faces;
    const std::uint64_t red_box = f.box_solid({0, 0, 0}, {1, 1, 1}, "red box", &faces);
    const std::uint64_t hidden_box = f.box_solid({2, 0, 0}, {3, 1, 1}, "hidden box");
    const std::uint64_t layered_box = f.box_solid({4, 0, 0}, {5, 1, 1}, "layered box");
    const std::uint64_t rep = f.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(" + StepText::ref(red_box) + "," +
                                    StepText::ref(hidden_box) + "," + StepText::ref(layered_box) + ")," +
                                    StepText::ref(ctx) + ")");
    f.shape_of(f.product("P-7", "Body"), rep);
    // Builds a whole style from the colour outwards, since each entity needs the number of the one
    // it refers to, and returns the assignment that a STYLED_ITEM takes.
    const auto style = [&](double r, double g, double b) {
        const std::uint64_t colour = f.add("COLOUR_RGB(''," + StepText::num(r) + "," + StepText::num(g) + "," +
                                           StepText::num(b) + ")");
        const std::uint64_t fill = f.add("FILL_AREA_STYLE('',(" +
                                         StepText::ref(f.add("FILL_AREA_STYLE_COLOUR(''," + StepText::ref(colour) + ")")) +
                                         "))");
        const std::uint64_t side = f.add("SURFACE_SIDE_STYLE('',(" +
                                         StepText::ref(f.add("SURFACE_STYLE_FILL_AREA(" + StepText::ref(fill) + ")")) +
                                         "))");
        return f.add("PRESENTATION_STYLE_ASSIGNMENT((" +
                     StepText::ref(f.add("SURFACE_STYLE_USAGE(.BOTH.," + StepText::ref(side) + ")")) + "))");
    };
    // Green on the solid as a whole; it applies to the faces that carry no style of their own.
    f.add("STYLED_ITEM('',(" + StepText::ref(style(0, 1, 0)) + ")," + StepText::ref(red_box) + ")");
    // Four of six faces red: the node is red; with colours read, the two unstyled
    // faces keep the solid's own green rather than the majority's red.
    for (int k = 0; k < 4; ++k) f.add("STYLED_ITEM('',(" + StepText::ref(style(1, 0, 0)) + ")," + StepText::ref(faces[k]) + ")");
    // Gives the box its blue and is also the instance that INVISIBILITY names, so hiding has to
    // follow the styled item to its target.
    const std::uint64_t hiding_style = f.add("STYLED_ITEM('',(" + StepText::ref(style(0, 0, 1)) + ")," + StepText::ref(hidden_box) + ")");
    const std::uint64_t layer = f.add("PRESENTATION_LAYER_ASSIGNMENT('off','',(" + StepText::ref(layered_box) + "))");
    // Neither box is listed itself. The reader has to resolve the styled item to the hidden box
    // and the layer to the layered one.
    f.add("INVISIBILITY((" + StepText::ref(hiding_style) + "," + StepText::ref(layer) + "))");

    // The same text is read both ways. Node colours, visibility and attributes must not depend on
    // the flag; only the colours inside the meshes do.
    for (bool colors : {false, true}) {
        LoadedScene scene = read_text(f.file(), colors);
        ASSERT_EQ(scene.nodes.size(), 3u);
        EXPECT_EQ(scene.nodes[0].name, "red box");  // several bodies: named after themselves
        // Four red faces against two that fall back to green, so red is the node's colour in both
        // reads.
        EXPECT_EQ(scene.nodes[0].colours, (std::vector<Color4f>{{1, 0, 0, 1}}));
        EXPECT_TRUE(scene.nodes[0].visible);
        EXPECT_FALSE(scene.nodes[1].visible);
        EXPECT_FALSE(scene.nodes[2].visible);
        EXPECT_EQ(scene.nodes[0].attributes.front(), (Attribute{"id", text_attribute("P-7")}));
        const TriangleMesh* mesh = scene.scene->node_mesh(0);
        ASSERT_NE(mesh, nullptr);
        if (!colors) {
            EXPECT_TRUE(mesh->colors.empty());
            continue;
        }
        // Colours run parallel to positions, one for each vertex.
        ASSERT_EQ(mesh->colors.size(), mesh->positions.size());
        std::size_t red = 0, green = 0;
        for (const Color4f& c : mesh->colors) {
            // Each comparison adds 0 or 1. Both counts must end above zero: red from the four
            // styled faces, green from the two others.
            red += c == Color4f{1, 0, 0, 1};
            green += c == Color4f{0, 1, 0, 1};
        }
        EXPECT_GT(red, 0u);
        EXPECT_GT(green, 0u);
        // The hidden box's one colour is stored as the node colour, not per vertex.
        EXPECT_TRUE(scene.scene->node_mesh(1)->colors.empty());
    }
}

TEST(StepDocument, BlockItemMeshesWithoutBrepSurfacesOrEstimate)
{
    StepText f;
    const std::uint64_t ctx = f.context();
    // A primitive given by a placement and three edge lengths, with no faces or edges in the file,
    // so whatever the scene shows has to be made by the reader.
    const std::uint64_t block = f.add("BLOCK(''," + StepText::ref(f.placement({0, 0, 0})) + ",1.,2.,3.)");
    // No product is attached to this representation, and it still has to yield a node.
    f.add("CSG_SHAPE_REPRESENTATION('csg',(" + StepText::ref(block) + ")," + StepText::ref(ctx) + ")");
    LoadedScene scene = read_text(f.file());
    ASSERT_EQ(scene.nodes.size(), 1u);
    const Scene& s = *scene.scene;
    ASSERT_NE(s.node_mesh(0), nullptr);
    EXPECT_EQ(s.node_mesh(0)->triangle_count(), 12u);
    ASSERT_NE(s.edge_polylines(0), nullptr);
    // A box has twelve edges, which happens to equal its number of triangles.
    EXPECT_EQ(s.edge_polylines(0)->size(), 12u);
    EXPECT_EQ(s.brep(0), nullptr);
    EXPECT_FALSE(s.triangle_estimate(1).has_value());
    // The generator reads "brep" although brep(0) is null, so callers cannot take this string as a
    // sign that a brep is there.
    EXPECT_EQ(s.generator(0), "brep");
    // A constructive solid's meshing work is not guessed: unknown, not small.
    EXPECT_LT(s.meshing_cost(0), 0.0);

    // A second scene, as the first one has already been meshed; here the estimate and the surfaces
    // are asked for before any mesh exists.
    LoadedScene fresh = read_text(f.file());
    EXPECT_FALSE(fresh.scene->triangle_estimate(0).has_value());
    ::setenv("MORVALDEN_SURFACE_WHY", "1", 1);
    // Capture starts before the call and ends when the text is fetched. The whole of stderr is
    // compared, so any other line printed in between would fail the test too.
    testing::internal::CaptureStderr();
    EXPECT_EQ(fresh.scene->surfaces(0), nullptr);
    const std::string trace = testing::internal::GetCapturedStderr();
    ::unsetenv("MORVALDEN_SURFACE_WHY");
    EXPECT_EQ(trace, "[surface-why] body is CSG (block)\n");
}

TEST(StepDocument, WireframeCurvesBecomeCurveNodesAndFileFactsBecomeAttributes)
{
    StepText f;
    const std::uint64_t ctx = f.context();
    const std::uint64_t circle = f.add("CIRCLE('rim'," + StepText::ref(f.placement({0, 0, 0})) + ",2.)");
    // The curve sits inside a set, and the node must stand for the curve: its id below is the
    // circle's number, not the set's.
    const std::uint64_t set = f.add("GEOMETRIC_CURVE_SET('',(" + StepText::ref(circle) + "))");
    const std::uint64_t rep = f.add("GEOMETRICALLY_BOUNDED_WIREFRAME_SHAPE_REPRESENTATION('wire',(" +
                                    StepText::ref(set) + ")," + StepText::ref(ctx) + ")");
    LoadedScene scene = read_text(f.file());
    ASSERT_EQ(scene.nodes.size(), 1u);
    const SceneNode& node = scene.nodes[0];
    EXPECT_EQ(node.kind, "curve");
    EXPECT_EQ(node.id, StepText::ref(circle));
    // The single curve takes the representation's name, not its own 'rim'.
    EXPECT_EQ(node.name, "wire");
    EXPECT_EQ(scene.scene->generator(0), "curve");
    // A curve has no triangles, so a null mesh is the normal answer here; the bounds are still
    // available.
    EXPECT_EQ(scene.scene->node_mesh(0), nullptr);
    const Box3* box = scene.scene->bounds(0);
    ASSERT_NE(box, nullptr);
    // The circle of radius 2 about the origin reaches x = 2. The check is one-sided, so bounds
    // that are somewhat too large pass.
    EXPECT_GE(box->max.x, 2.0);
    // The fixture's context gives millimetres.
    EXPECT_EQ(scene.metres_per_unit, 0.001);
    ASSERT_FALSE(scene.model_attributes.empty());
    EXPECT_EQ(scene.model_attributes[0], (Attribute{"Schema", text_attribute("AUTOMOTIVE_DESIGN")}));
    (void)rep;

    // Without units: metres, and a diagnostic that says so.
    StepText bare;
    // The `$` in place of the context leaves the units unset, and the item list is empty, so this
    // also covers a representation with nothing in it.
    bare.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(),$)");
    LoadedScene plain = read_text(bare.file());
    EXPECT_EQ(plain.metres_per_unit, 1.0);
    EXPECT_NE(std::find(plain.diagnostics.begin(), plain.diagnostics.end(),
                        "no length unit resolved from GLOBAL_UNIT_ASSIGNED_CONTEXT or LENGTH_UNIT; assumed metres"),
              plain.diagnostics.end());
    // An empty representation still gets its node, only marked as having no geometry.
    ASSERT_EQ(plain.nodes.size(), 1u);
    EXPECT_FALSE(plain.nodes[0].has_geometry);
}

TEST(StepDocument, BrokenFilesFailWithTheParsersText)
{
    // The parameter list of #1 is opened and never closed.
    const std::string text = "ISO-10303-21;\nHEADER;\nENDSEC;\nDATA;\n#1=FOO(;\nENDSEC;\nEND-ISO-10303-21;\n";
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // Calls the reader directly, because read_text would turn the error into an exception and lose
    // its type.
    ReadResult r = read_step_document(bytes, test::builtin_step_registry(), false, false);
    ASSERT_TRUE(std::holds_alternative<LoadError>(r));
    EXPECT_TRUE(std::holds_alternative<ParsingError>(std::get<LoadError>(r)));
}

}  // namespace
}  // namespace morvalden
