// Placed representations from products, shape definitions and assembly
// relationships: names, attributes, paths and composed transforms, and the
// limits that keep a shared-assembly ladder from multiplying without end.

#include <gtest/gtest.h>

#include "step_reader/product_structure.h"
#include "support/step_fixtures.h"

namespace morvalden {
namespace {

using test::StepText;

// The kinds collected directly. SHAPE_REPRESENTATION is left out on purpose in these tests: it
// serves as an assembly node, or is picked up through a link or through a solid of its own.
constexpr std::string_view kBrepKinds[] = {"ADVANCED_BREP_SHAPE_REPRESENTATION",
                                           "MANIFOLD_SURFACE_SHAPE_REPRESENTATION",
                                           "FACETED_BREP_SHAPE_REPRESENTATION", "CSG_SHAPE_REPRESENTATION"};

// Binds the file and collects with the default limits unless a test passes others. The result is
// returned by value and is used after the model is gone.
ShapeRepresentations placements_of(const StepText& file, const PlacementLimits& limits = {})
{
    const auto model = test::bound_step_model(file.file());
    return collect_shape_representations(*model, kBrepKinds, limits);
}

Transform translation(Vec3 t)
{
    Transform out;
    out.translation = t;
    return out;
}

// Returns a pointer into the caller's list, or null when the name is absent. It is valid as long
// as that list is, so the list must not be a temporary.
const Attribute* find_attribute(const std::vector<Attribute>& list, std::string_view name)
{
    for (const Attribute& a : list)
        if (a.name == name) return &a;
    return nullptr;
}

TEST(ProductStructure, SinglePartIsNamedAfterItsProductAndPlacedByItsOnlyPlacement)
{
    StepText g;
    const std::uint64_t ctx2 = g.context();
    const std::uint64_t solid2 = g.box_solid({0, 0, 0}, {1, 1, 1});
    const std::uint64_t axis2 = g.placement({1, 2, 3});
    // The representation holds the solid and one placement. With no assembly above it, that
    // placement becomes the part's transform, which is why (1,2,3) is expected below although the
    // solid is at the origin.
    const std::uint64_t rep2 = g.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(" + StepText::ref(solid2) + "," +
                                     StepText::ref(axis2) + ")," + StepText::ref(ctx2) + ")");
    const std::uint64_t pd = g.product("P-1", "  Bracket ");
    g.shape_of(pd, rep2);

    const ShapeRepresentations r = placements_of(g);
    ASSERT_EQ(r.placements.size(), 1u);
    const RepresentationPlacement& p = r.placements[0];
    // The blanks round the product name are removed.
    EXPECT_EQ(p.name, "Bracket");
    EXPECT_EQ(p.representation, rep2);
    // The path lists assemblies above the part and not the part itself, so a single part has an
    // empty one.
    EXPECT_TRUE(p.path.empty());
    EXPECT_EQ(p.transform, translation({1, 2, 3}));
    ASSERT_NE(find_attribute(p.attributes, "id"), nullptr);
    EXPECT_EQ(find_attribute(p.attributes, "id")->value, text_attribute("P-1"));
    EXPECT_EQ(find_attribute(p.attributes, "description"), nullptr);  // blank
    EXPECT_TRUE(r.diagnostics.empty());
}

// The product name first, then the representation's own name, then its first
// named item, then "#" and the representation's number.
TEST(ProductStructure, DisplayNameFallsBackThroughRepresentationAndItems)
{
    struct Case {
        const char* product;
        const char* representation;
        const char* solid;
        std::string expected;  // "#" for the representation's number
    };
    // A blank name and the word NONE in either letter case both count as unnamed and pass the
    // choice on. The name taken from a solid keeps its outer blanks, as " Solid A " shows, unlike
    // the product name in the test before.
    const Case cases[] = {
        {"Bracket", "Rep", "Solid", "Bracket"},
        {"NONE", "Rep", "Solid", "Rep"},
        {"none", "none", "Solid", "Solid"},
        {"", " ", " Solid A ", " Solid A "},
        {"NONE", "", "", "#"},
    };
    for (const Case& c : cases) {
        StepText f;
        const std::uint64_t ctx = f.context();
        const std::uint64_t solid = f.box_solid({0, 0, 0}, {1, 1, 1}, c.solid);
        const std::uint64_t rep = f.add("ADVANCED_BREP_SHAPE_REPRESENTATION('" + std::string(c.representation) +
                                        "',(" + StepText::ref(solid) + ")," + StepText::ref(ctx) + ")");
        f.shape_of(f.product("P", c.product), rep);
        const ShapeRepresentations r = placements_of(f);
        ASSERT_EQ(r.placements.size(), 1u) << c.product;
        // The representation's number is known only after the file is built, so "#" in the table
        // is replaced here by "#" and that number.
        EXPECT_EQ(r.placements[0].name, c.expected == "#" ? "#" + std::to_string(rep) : c.expected) << c.product;
    }
}

// The product's shape is a plain representation linked to the B-rep one: the
// product still names the geometry and gives its attributes.
TEST(ProductStructure, ProductReachedThroughALinkedRepresentationNamesThePart)
{
    StepText f;
    const std::uint64_t ctx = f.context();
    const std::uint64_t solid = f.box_solid({0, 0, 0}, {1, 1, 1});
    const std::uint64_t brep = f.add("ADVANCED_BREP_SHAPE_REPRESENTATION('',(" + StepText::ref(solid) + ")," +
                                     StepText::ref(ctx) + ")");
    const std::uint64_t shape = f.add("SHAPE_REPRESENTATION('',(" + StepText::ref(f.placement({0, 0, 0})) + ")," +
                                      StepText::ref(ctx) + ")");
    // This link has no transformation, so it joins the two representations as the same shape and
    // makes neither a parent of the other. The transform stays the identity.
    f.add("SHAPE_REPRESENTATION_RELATIONSHIP('',''," + StepText::ref(shape) + "," + StepText::ref(brep) + ")");
    f.shape_of(f.product("B-1", "Bracket"), shape);
    const ShapeRepresentations r = placements_of(f);
    ASSERT_EQ(r.placements.size(), 1u);
    // The placement names the representation that holds the solid, not the plain one that the
    // product points to.
    EXPECT_EQ(r.placements[0].representation, brep);
    EXPECT_EQ(r.placements[0].name, "Bracket");
    ASSERT_NE(find_attribute(r.placements[0].attributes, "id"), nullptr);
    EXPECT_EQ(r.placements[0].transform, Transform{});
}

// One unit-cube part with its product, ready to be placed in assemblies. A test adds its own
// assembly instances to f and passes part_origin as the placement on the component's side of each
// relationship.
struct Assembly {
    StepText f;
    std::uint64_t ctx = 0;
    std::uint64_t part_rep = 0, part_origin = 0, part_pd = 0;

    Assembly()
    {
        // The context must be written first, since every representation refers to it.
        ctx = f.context();
        const std::uint64_t solid = f.box_solid({0, 0, 0}, {1, 1, 1});
        part_origin = f.placement({0, 0, 0});
        part_rep = f.add("ADVANCED_BREP_SHAPE_REPRESENTATION('part',(" + StepText::ref(solid) + "," +
                         StepText::ref(part_origin) + ")," + StepText::ref(ctx) + ")");
        part_pd = f.product("P", "Part");
        f.shape_of(part_pd, part_rep);
    }
    // An assembly representation holding the given placements.
    std::uint64_t assembly_rep(std::string_view name, std::span<const std::uint64_t> axes)
    {
        // Target placements are listed as items of the assembly's representation, which is where
        // the relationships that use them expect to find them.
        return f.add("SHAPE_REPRESENTATION('" + std::string(name) + "'," + StepText::refs(axes) + "," +
                     StepText::ref(ctx) + ")");
    }
};

TEST(ProductStructure, ComponentUsedTwiceGivesTwoPlacementsUnderItsAssembly)
{
    Assembly a;
    const std::uint64_t origin = a.f.placement({0, 0, 0});
    const std::uint64_t t1 = a.f.placement({10, 0, 0});
    // Here z stays the axis and the reference direction is y, so this target both shifts and turns
    // the part.
    const std::uint64_t t2 = a.f.placement({0, 20, 0}, {0, 0, 1}, {0, 1, 0});
    const std::uint64_t axes[] = {origin, t1, t2};
    const std::uint64_t asm_rep = a.assembly_rep("top", axes);
    const std::uint64_t asm_pd = a.f.product("A", "Assembly");
    a.f.shape_of(asm_pd, asm_rep);
    // Arguments go from the assembly to the component: the assembly's product and representation,
    // the component's product and representation, then the component's own placement and the
    // target it is brought onto.
    a.f.place(asm_pd, asm_rep, a.part_pd, a.part_rep, a.part_origin, t1);
    a.f.place(asm_pd, asm_rep, a.part_pd, a.part_rep, a.part_origin, t2);

    const ShapeRepresentations r = placements_of(a.f);
    // The part is stored once and placed twice: both records carry the same representation number
    // and differ in their transforms.
    ASSERT_EQ(r.placements.size(), 2u);
    for (const RepresentationPlacement& p : r.placements) {
        EXPECT_EQ(p.name, "Part");
        EXPECT_EQ(p.representation, a.part_rep);
        ASSERT_EQ(p.path.size(), 1u);
        EXPECT_EQ(p.path[0].name, "Assembly");
        EXPECT_EQ(p.path[0].representation, asm_rep);
    }
    // Placements are expected in the order in which the relationships were written, t1 before t2.
    EXPECT_EQ(r.placements[0].transform, translation({10, 0, 0}));
    // The second target turns x into y: a rotation by 90 degrees about z.
    const Transform& second = r.placements[1].transform;
    EXPECT_EQ(second.translation, (Vec3{0, 20, 0}));
    // The x axis maps to (0,1,0) and the y axis to (-1,0,0). Testing both signs tells this
    // rotation from one by -90 degrees.
    EXPECT_NEAR(second.x.y, 1.0, 1e-12);
    EXPECT_NEAR(second.y.x, -1.0, 1e-12);
}

TEST(ProductStructure, ThreeLevelsComposeTheirTransformsAndKeepTheWholePath)
{
    Assembly a;
    // The sub-assembly needs two placements: one by which it is itself placed in the top assembly,
    // and one onto which its part is brought.
    const std::uint64_t sub_origin = a.f.placement({0, 0, 0});
    const std::uint64_t sub_target = a.f.placement({1, 0, 0});
    const std::uint64_t sub_axes[] = {sub_origin, sub_target};
    const std::uint64_t sub_rep = a.assembly_rep("sub", sub_axes);
    const std::uint64_t sub_pd = a.f.product("S", "Sub");
    a.f.shape_of(sub_pd, sub_rep);
    const std::uint64_t top_target = a.f.placement({0, 100, 0});
    const std::uint64_t top_axes[] = {top_target};
    const std::uint64_t top_rep = a.assembly_rep("top", top_axes);
    const std::uint64_t top_pd = a.f.product("T", "Top");
    a.f.shape_of(top_pd, top_rep);
    a.f.place(sub_pd, sub_rep, a.part_pd, a.part_rep, a.part_origin, sub_target);
    // The two steps add up: (1,0,0) places the part in the sub-assembly and (0,100,0) places that
    // in the top one, giving (1,100,0). Neither placement turns anything, so this case does not
    // depend on the order in which the transforms are multiplied.
    a.f.place(top_pd, top_rep, sub_pd, sub_rep, sub_origin, top_target);

    const ShapeRepresentations r = placements_of(a.f);
    ASSERT_EQ(r.placements.size(), 1u);
    const RepresentationPlacement& p = r.placements[0];
    ASSERT_EQ(p.path.size(), 2u);
    // Paths run from the outermost assembly inwards.
    EXPECT_EQ(p.path[0].name, "Top");
    EXPECT_EQ(p.path[1].name, "Sub");
    EXPECT_EQ(p.transform, translation({1, 100, 0}));
}

// A relationship written assembly first: the context-dependent representation
// says which side is the component.
TEST(ProductStructure, ReversedRelationshipStillPlacesTheComponent)
{
    Assembly a;
    const std::uint64_t target = a.f.placement({5, 0, 0});
    const std::uint64_t axes[] = {target};
    const std::uint64_t asm_rep = a.assembly_rep("top", axes);
    const std::uint64_t asm_pd = a.f.product("A", "Assembly");
    a.f.shape_of(asm_pd, asm_rep);
    // The usage occurrence names the assembly first and the component second. This is the
    // statement that settles the roles, since the relationship further down lists its
    // representations the other way round from the other tests.
    const std::uint64_t nauo = a.f.add("NEXT_ASSEMBLY_USAGE_OCCURRENCE('','',''," + StepText::ref(asm_pd) + "," +
                                       StepText::ref(a.part_pd) + ",$)");
    const std::uint64_t pds = a.f.add("PRODUCT_DEFINITION_SHAPE('',''," + StepText::ref(nauo) + ")");
    // The two placements follow the order of the representations in the relationship: the
    // assembly's target first, then the part's origin. Both lists have to be swapped together, or
    // each placement would be paired with the wrong representation.
    const std::uint64_t idt = a.f.add("ITEM_DEFINED_TRANSFORMATION('',''," + StepText::ref(target) + "," +
                                      StepText::ref(a.part_origin) + ")");
    const std::uint64_t rel = a.f.add("(REPRESENTATION_RELATIONSHIP('',''," + StepText::ref(asm_rep) + "," +
                                      StepText::ref(a.part_rep) + ") REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" +
                                      StepText::ref(idt) + ") SHAPE_REPRESENTATION_RELATIONSHIP())");
    // Ties the relationship to the usage occurrence through its product definition shape. Without
    // this link the order of the two representations would be the sole hint of which one is the
    // component.
    a.f.add("CONTEXT_DEPENDENT_SHAPE_REPRESENTATION(" + StepText::ref(rel) + "," + StepText::ref(pds) + ")");

    const ShapeRepresentations r = placements_of(a.f);
    ASSERT_EQ(r.placements.size(), 1u);
    ASSERT_EQ(r.placements[0].path.size(), 1u);
    // Read the other way round, the part would stand above the assembly, and the path could not
    // hold the assembly's representation.
    EXPECT_EQ(r.placements[0].path[0].representation, asm_rep);
    EXPECT_EQ(r.placements[0].transform, translation({5, 0, 0}));
}

// An assembly whose component has no geometry in this file (it is kept in a
// file of its own) still lists the component under the assembly.
TEST(ProductStructure, ComponentWithoutGeometryStandsInTheProductTreeWhenAsked)
{
    StepText f;
    const std::uint64_t ctx = f.context();
    const std::uint64_t part_origin = f.placement({0, 0, 0});
    // A plain representation with a placement and no solid, so there is nothing here to mesh.
    const std::uint64_t part = f.add("SHAPE_REPRESENTATION('',(" + StepText::ref(part_origin) + ")," +
                                     StepText::ref(ctx) + ")");
    const std::uint64_t part_pd = f.product("P", "Foot");
    f.shape_of(part_pd, part);
    const std::uint64_t target = f.placement({7, 0, 0});
    const std::uint64_t assembly = f.add("SHAPE_REPRESENTATION('',(" + StepText::ref(target) + ")," +
                                         StepText::ref(ctx) + ")");
    const std::uint64_t asm_pd = f.product("A", "Robot");
    f.shape_of(asm_pd, assembly);
    f.place(asm_pd, assembly, part_pd, part, part_origin, target);

    // By default a component without geometry yields no placement at all, and no assembly is
    // listed on its own account either.
    EXPECT_TRUE(placements_of(f).placements.empty());
    PlacementLimits limits;
    // With this switch the component is listed as a leaf with its usual name, path and transform.
    // Callers that turn it on must expect representations that hold no solid.
    limits.product_leaves = true;
    const ShapeRepresentations r = placements_of(f, limits);
    ASSERT_EQ(r.placements.size(), 1u);
    EXPECT_EQ(r.placements[0].name, "Foot");
    EXPECT_EQ(r.placements[0].representation, part);
    ASSERT_EQ(r.placements[0].path.size(), 1u);
    EXPECT_EQ(r.placements[0].path[0].name, "Robot");
    EXPECT_EQ(r.placements[0].transform, translation({7, 0, 0}));
}

// Each level's two representations are both parents of both representations of
// the level below: 2^levels paths from the part to the top.
StepText diamond_ladder(int levels)
{
    StepText f;
    const std::uint64_t ctx = f.context();
    const std::uint64_t solid = f.box_solid({0, 0, 0}, {1, 1, 1});
    const std::uint64_t origin = f.placement({0, 0, 0});
    const std::uint64_t part = f.add("ADVANCED_BREP_SHAPE_REPRESENTATION('part',(" + StepText::ref(solid) + "," +
                                     StepText::ref(origin) + ")," + StepText::ref(ctx) + ")");
    // A representation together with the placement by which it is linked, since every relationship
    // needs both.
    struct Rep {
        std::uint64_t rep, axis;
    };
    // Starts with the part alone, so the first level adds two links and each later one adds four.
    // The file grows in step with the number of levels while the paths double: 40 levels need 2 +
    // 39 x 4 = 158 relationships but hold 2^40 paths.
    std::vector<Rep> below = {{part, origin}};
    for (int level = 0; level < levels; ++level) {
        std::vector<Rep> here;
        for (int k = 0; k < 2; ++k) {
            const std::uint64_t axis = f.placement({0, 0, 0});
            here.push_back({f.add("SHAPE_REPRESENTATION('',(" + StepText::ref(axis) + ")," + StepText::ref(ctx) + ")"),
                            axis});
        }
        // Links every representation of the level below to both of this level, which is what
        // doubles the number of paths.
        for (const Rep& child : below) {
            for (const Rep& parent : here) {
                const std::uint64_t idt = f.add("ITEM_DEFINED_TRANSFORMATION(''," + std::string("''") + "," +
                                                StepText::ref(child.axis) + "," + StepText::ref(parent.axis) + ")");
                f.add("(REPRESENTATION_RELATIONSHIP(''," + std::string("''") + "," + StepText::ref(child.rep) + "," +
                      StepText::ref(parent.rep) + ") REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" +
                      StepText::ref(idt) + ") SHAPE_REPRESENTATION_RELATIONSHIP())");
            }
        }
        // The level just built becomes the children of the next one.
        below = here;
    }
    return f;
}

TEST(ProductStructure, DiamondOfSharedAssembliesStopsAtTheRecordLimitWithADiagnostic)
{
    // Four levels give 2^4 = 16 paths, well within the default limits, so each path becomes a
    // placement and nothing is reported.
    const StepText small = diamond_ladder(4);
    EXPECT_EQ(placements_of(small).placements.size(), 16u);
    EXPECT_TRUE(placements_of(small).diagnostics.empty());

    // 2^40 paths; the walk must stop at the limit rather than try them all.
    const StepText ladder = diamond_ladder(40);
    // The first limit is the number of records and the second the depth. The ladder is 40 deep,
    // under 64, so the record limit is the one that ends the walk.
    const ShapeRepresentations r = placements_of(ladder, PlacementLimits{1000, 64});
    EXPECT_EQ(r.placements.size(), 1000u);
    // A single message is expected for the whole walk, however many paths were left out, and it
    // must state the limit that was reached.
    ASSERT_EQ(r.diagnostics.size(), 1u);
    EXPECT_NE(r.diagnostics[0].find("1000"), std::string::npos) << r.diagnostics[0];
}

TEST(ProductStructure, ChainDeeperThanTheDepthLimitIsCutThere)
{
    // One representation per level, each the only parent of the one below.
    StepText f;
    const std::uint64_t ctx = f.context();
    const std::uint64_t solid = f.box_solid({0, 0, 0}, {1, 1, 1});
    std::uint64_t axis = f.placement({0, 0, 0});
    std::uint64_t rep = f.add("ADVANCED_BREP_SHAPE_REPRESENTATION('part',(" + StepText::ref(solid) + "," +
                              StepText::ref(axis) + ")," + StepText::ref(ctx) + ")");
    // Each pass adds a parent above the current representation and makes it the child of the next.
    // One hundred levels exceed the default depth of 64 but not the 200 allowed in the first
    // check.
    for (int level = 0; level < 100; ++level) {
        const std::uint64_t parent_axis = f.placement({1, 0, 0});
        const std::uint64_t parent = f.add("SHAPE_REPRESENTATION('',(" + StepText::ref(parent_axis) + ")," +
                                           StepText::ref(ctx) + ")");
        const std::uint64_t idt = f.add("ITEM_DEFINED_TRANSFORMATION(''," + std::string("''") + "," +
                                        StepText::ref(axis) + "," + StepText::ref(parent_axis) + ")");
        f.add("(REPRESENTATION_RELATIONSHIP(''," + std::string("''") + "," + StepText::ref(rep) + "," +
              StepText::ref(parent) + ") REPRESENTATION_RELATIONSHIP_WITH_TRANSFORMATION(" + StepText::ref(idt) +
              ") SHAPE_REPRESENTATION_RELATIONSHIP())");
        rep = parent;
        axis = parent_axis;
    }
    // With enough depth the whole chain is walked: the path holds all 100 parents and there is no
    // message. This shows that the cut below comes from the limit and not from the shape of the
    // file.
    const ShapeRepresentations full = placements_of(f, PlacementLimits{1000, 200});
    ASSERT_EQ(full.placements.size(), 1u);
    EXPECT_EQ(full.placements[0].path.size(), 100u);
    EXPECT_TRUE(full.diagnostics.empty());

    // Reaching the depth limit shortens the path to 64 entries but does not drop the part. Its
    // transform then covers just the part of the chain that was walked, so the message is the
    // caller's sign that the placement is incomplete.
    const ShapeRepresentations cut = placements_of(f);
    ASSERT_EQ(cut.placements.size(), 1u);
    EXPECT_EQ(cut.placements[0].path.size(), 64u);
    ASSERT_EQ(cut.diagnostics.size(), 1u);
}

TEST(ProductStructure, AssemblyWalkEndsACycleWithARecord)
{
    // The map goes from a child to its parents, each with a transform, so the walk climbs from the
    // geometry towards the top.
    AssemblyMap map;
    // G (1) is a child of A (2); A and B (3) are children of each other.
    map[1] = {{2, Transform{}}};
    map[2] = {{3, Transform{}}};
    map[3] = {{2, Transform{}}};
    AssemblyWalkBudget budget{PlacementLimits{}};
    std::vector<AssemblyWalkRecord> out;
    // The walk goes 1, 2, 3 and meets 2 again, which is already on the path. It ends there with a
    // record, although no representation without a parent was reached; otherwise geometry under a
    // cycle would vanish from the result.
    walk_assembly_placements(map, 1, Transform{}, budget, out);
    ASSERT_EQ(out.size(), 1u);
    // The starting representation is left out of the path, and the repeated 2 is kept as its last
    // entry.
    EXPECT_EQ(out[0].path, (std::vector<std::uint64_t>{2, 3, 2}));
}

TEST(ProductStructure, GenericRepresentationWithItsOwnSolidIsPromoted)
{
    StepText f;
    const std::uint64_t ctx = f.context();
    const std::uint64_t solid = f.box_solid({0, 0, 0}, {1, 1, 1});
    // A plain representation with a solid among its items and no link to a B-rep one. It is
    // treated as geometry although its kind is not in kBrepKinds.
    const std::uint64_t generic =
        f.add("SHAPE_REPRESENTATION('generic',(" + StepText::ref(solid) + ")," + StepText::ref(ctx) + ")");
    // A second generic representation whose solid an advanced representation already holds.
    const std::uint64_t shared_solid = f.box_solid({2, 0, 0}, {3, 1, 1});
    const std::uint64_t brep = f.add("ADVANCED_BREP_SHAPE_REPRESENTATION('brep',(" + StepText::ref(shared_solid) +
                                     ")," + StepText::ref(ctx) + ")");
    // Promoting this one as well would give the same solid twice. Its solid already belongs to the
    // advanced representation, so two placements are expected from three representations.
    f.add("SHAPE_REPRESENTATION('again',(" + StepText::ref(shared_solid) + ")," + StepText::ref(ctx) + ")");

    const ShapeRepresentations r = placements_of(f);
    ASSERT_EQ(r.placements.size(), 2u);
    // The promoted representation comes before the advanced one, matching their order in the file.
    EXPECT_EQ(r.placements[0].representation, generic);
    EXPECT_EQ(r.placements[0].transform, Transform{});
    EXPECT_EQ(r.placements[1].representation, brep);
}

}  // namespace
}  // namespace morvalden
