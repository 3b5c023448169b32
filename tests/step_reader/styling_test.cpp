// Colours of styled items through their style chains, transparency, the
// overriding styles, the colour an item's node shows, and what invisibility hides.

#include <gtest/gtest.h>

#include "step_reader/styling.h"
#include "support/step_fixtures.h"

namespace morvalden {
namespace {

using test::StepText;

// STYLED_ITEM -> PRESENTATION_STYLE_ASSIGNMENT -> SURFACE_STYLE_USAGE -> ... -> colour.
std::uint64_t style_chain(StepText& f, const std::string& colour_entity, const std::string& extra_style = "")
{
    // Entities are added from the colour outwards, since each one needs the number of the next
    // inner one. A colour entity that is malformed or unknown goes into the file as it stands,
    // which the cases without an expected colour rely on.
    const std::uint64_t colour = f.add(colour_entity);
    const std::uint64_t rendering = f.add("FILL_AREA_STYLE_COLOUR(''," + StepText::ref(colour) + ")");
    const std::uint64_t fill = f.add("FILL_AREA_STYLE('',(" + StepText::ref(rendering) + "))");
    const std::uint64_t area = f.add("SURFACE_STYLE_FILL_AREA(" + StepText::ref(fill) + ")");
    std::string elements = StepText::ref(area);
    // The extra style stands beside the fill area in the same side style, so transparency and
    // colour arrive on separate branches and have to be combined.
    if (!extra_style.empty()) elements += "," + StepText::ref(f.add(extra_style));
    const std::uint64_t side = f.add("SURFACE_SIDE_STYLE('',(" + elements + "))");
    const std::uint64_t usage = f.add("SURFACE_STYLE_USAGE(.BOTH.," + StepText::ref(side) + ")");
    return f.add("PRESENTATION_STYLE_ASSIGNMENT((" + StepText::ref(usage) + "))");
}

// Styles `target` and returns the number of the styled item itself, which the invisibility test
// needs. The overriding form names #1 as the item it overrides in every case.
std::uint64_t styled(StepText& f, std::uint64_t style, std::uint64_t target, bool overriding = false)
{
    if (!overriding) return f.add("STYLED_ITEM('',(" + StepText::ref(style) + ")," + StepText::ref(target) + ")");
    return f.add("OVER_RIDING_STYLED_ITEM('',(" + StepText::ref(style) + ")," + StepText::ref(target) + ",#1)");
}

TEST(Styling, ColourEntitiesAndTransparency)
{
    struct Case {
        std::string colour;
        std::string extra;
        // Without a value the target must be missing from the table altogether, not present with
        // some default colour.
        std::optional<Color4f> expected;
    };
    // Alpha is one minus the transparency, kept within range: 0.25 gives 0.75, while 1.5 would
    // give -0.5 and ends at 0. Predefined names match despite blanks and capitals, an unlisted
    // name gives nothing, and so does an RGB with two components.
    const Case cases[] = {
        {"COLOUR_RGB('',0.2,0.4,0.6)", "", Color4f{0.2f, 0.4f, 0.6f, 1.0f}},
        {"COLOUR_RGB('',1,0,0)", "", Color4f{1, 0, 0, 1}},
        {"COLOUR_RGB('',0.5,0.5)", "", std::nullopt},
        {"DRAUGHTING_PRE_DEFINED_COLOUR(' Yellow ')", "", Color4f{1, 1, 0, 1}},
        {"DRAUGHTING_PRE_DEFINED_COLOUR('grey')", "", std::nullopt},
        {"COLOUR_RGB('',1.,0.,0.)", "SURFACE_STYLE_TRANSPARENT(0.25)", Color4f{1, 0, 0, 0.75f}},
        {"COLOUR_RGB('',1.,0.,0.)", "SURFACE_STYLE_TRANSPARENT(1.5)", Color4f{1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        StepText f;
        // A bare point is enough as a target, because colours are filed under the number of the
        // styled item's target whatever its type.
        const std::uint64_t target = f.point({0, 0, 0});
        styled(f, style_chain(f, c.colour, c.extra), target);
        const auto model = test::bound_step_model(f.file());
        const ItemColourTable table = collect_item_colours(*model);
        const auto found = table.find(target);
        if (!c.expected) {
            EXPECT_EQ(found, table.end()) << c.colour;
            continue;
        }
        ASSERT_NE(found, table.end()) << c.colour;
        EXPECT_NEAR(found->second.r, c.expected->r, 1e-6) << c.colour;
        EXPECT_NEAR(found->second.g, c.expected->g, 1e-6) << c.colour;
        EXPECT_NEAR(found->second.b, c.expected->b, 1e-6) << c.colour;
        EXPECT_NEAR(found->second.a, c.expected->a, 1e-6) << c.colour << c.extra;
    }
}

TEST(Styling, OverridingStyleWinsWhateverTheOrderAndLaterPlainStylesWin)
{
    StepText f;
    const std::uint64_t face = f.point({0, 0, 0});
    const std::uint64_t blue = style_chain(f, "COLOUR_RGB('',0.,0.,1.)");
    const std::uint64_t red = style_chain(f, "COLOUR_RGB('',1.,0.,0.)");
    const std::uint64_t green = style_chain(f, "COLOUR_RGB('',0.,1.,0.)");
    // The overriding style is written first on purpose: if the last style simply won, the plain
    // red after it would replace the blue.
    styled(f, blue, face, true);
    styled(f, red, face);
    const std::uint64_t solid = f.point({1, 0, 0});
    styled(f, red, solid);
    // Two plain styles on one target: the later one in the file replaces the earlier, so green is
    // expected.
    styled(f, green, solid);
    const auto model = test::bound_step_model(f.file());
    const ItemColourTable table = collect_item_colours(*model);
    EXPECT_EQ(table.at(face), (Color4f{0, 0, 1, 1}));
    EXPECT_EQ(table.at(solid), (Color4f{0, 1, 0, 1}));
}

TEST(Styling, DeepOrCyclicChainsEndWithoutAColour)
{
    StepText f;
    const std::uint64_t target = f.point({0, 0, 0});
    std::uint64_t inner = f.add("COLOUR_RGB('',1.,0.,0.)");
    // Twenty nested entities put the red further down than the search will go, so the target gets
    // no colour although one exists at the end.
    for (int k = 0; k < 20; ++k) inner = f.add("FILL_AREA_STYLE_COLOUR(''," + StepText::ref(inner) + ")");
    f.add("STYLED_ITEM('',(" + StepText::ref(inner) + ")," + StepText::ref(target) + ")");
    // A chain that names itself.
    const std::uint64_t second = f.point({1, 0, 0});
    // The argument is evaluated first: the inner add takes some number n, and the style added next
    // takes n + 1, which is the number it refers to. This relies on StepText numbering instances
    // one after another; the colour entity only uses up a number.
    const std::uint64_t loop = f.add("FILL_AREA_STYLE('',(#" + std::to_string(f.add("COLOUR_RGB('',1.)") + 1) + "))");
    f.add("STYLED_ITEM('',(" + StepText::ref(loop) + ")," + StepText::ref(second) + ")");
    const auto model = test::bound_step_model(f.file());
    const ItemColourTable table = collect_item_colours(*model);
    // Neither target has an entry. That the collection returns at all is part of the test, since
    // an unguarded walk round the loop would never end.
    EXPECT_FALSE(table.contains(target));
    EXPECT_FALSE(table.contains(second));
}

TEST(Styling, ItemColourIsTheMostCommonFaceColour)
{
    struct Case {
        int green, red;
        bool solid_blue;
        Color4f expected;
    };
    // Counts out of ten faces: 6 green beat 4 red and leave none for the blue; 2 green lose to 8
    // blue; 5 against 5 goes to red.
    const Case cases[] = {
        {6, 4, true, {0, 1, 0, 1}},
        {2, 0, true, {0, 0, 1, 1}},  // the eight unstyled faces count for the solid's blue
        {5, 5, false, {1, 0, 0, 1}},  // a tie goes to the later colour
    };
    for (const Case& c : cases) {
        // Ten boxes' worth of faces: one solid of ten faces is built from two boxes' faces.
        StepText f;
        std::vector<std::uint64_t> a, b;
        f.box_solid({0, 0, 0}, {1, 1, 1}, "", &a);
        f.box_solid({2, 0, 0}, {3, 1, 1}, "", &b);
        std::vector<std::uint64_t> faces = a;
        // Six faces of the first box and four of the second make ten. Green plus red never exceeds
        // ten in the cases, which keeps the indices below in range.
        faces.insert(faces.end(), b.begin(), b.begin() + 4);
        // Faces taken from two separate boxes do not enclose a volume, hence an open shell.
        const std::uint64_t shell = f.add("OPEN_SHELL(''," + StepText::refs(faces) + ")");
        const std::uint64_t model_item = f.add("SHELL_BASED_SURFACE_MODEL('',(" + StepText::ref(shell) + "))");
        const std::uint64_t green = style_chain(f, "COLOUR_RGB('',0.,1.,0.)");
        const std::uint64_t red = style_chain(f, "COLOUR_RGB('',1.,0.,0.)");
        const std::uint64_t blue = style_chain(f, "COLOUR_RGB('',0.,0.,1.)");
        for (int k = 0; k < c.green; ++k) styled(f, green, faces[k]);
        // Red starts where green stopped, so no face carries two styles and the order of styles
        // plays no part in the counts.
        for (int k = 0; k < c.red; ++k) styled(f, red, faces[c.green + k]);
        // Set on the whole item and not on a face; it counts once for each face without a style of
        // its own.
        if (c.solid_blue) styled(f, blue, model_item);
        const auto model = test::bound_step_model(f.file());
        const ItemColourTable table = collect_item_colours(*model);
        EXPECT_EQ(representation_item_colour(*model, table, model_item), c.expected) << c.green << " " << c.red;
    }
}

TEST(Styling, InvisibilityHidesLayerItemsAndStyledTargets)
{
    StepText f;
    const std::uint64_t a = f.point({0, 0, 0});
    const std::uint64_t b = f.point({1, 0, 0});
    const std::uint64_t c = f.point({2, 0, 0});
    const std::uint64_t d = f.point({3, 0, 0});
    // One layer with two items, so that hiding a layer is seen to reach each of them.
    const std::uint64_t layer = f.add("PRESENTATION_LAYER_ASSIGNMENT('hidden',''," + StepText::refs(std::vector{a, b}) + ")");
    const std::uint64_t style = style_chain(f, "COLOUR_RGB('',1.,0.,0.)");
    const std::uint64_t s = styled(f, style, c);
    // Names the layer and the styled item, not the points themselves.
    f.add("INVISIBILITY(" + StepText::refs(std::vector{layer, s}) + ")");
    const auto model = test::bound_step_model(f.file());
    const InvisibleSet hidden = collect_invisible_items(*model);
    EXPECT_TRUE(hidden.contains(a));
    EXPECT_TRUE(hidden.contains(b));
    EXPECT_TRUE(hidden.contains(c));
    // The set holds what is hidden, not the instances that hide it: neither the styled item nor
    // the layer may turn up in it.
    EXPECT_FALSE(hidden.contains(s));
    EXPECT_FALSE(hidden.contains(layer));
    // Named by no layer or style, this point shows that the rest stays visible.
    EXPECT_FALSE(hidden.contains(d));
}

}  // namespace
}  // namespace morvalden
