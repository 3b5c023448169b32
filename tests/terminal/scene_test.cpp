/*
 * Feeds small hand-written meshes and polylines to the functions that build a viewer scene, then
 * compares the stored arrays with values worked out by hand. add_mesh and add_polylines return an
 * optional message, so ASSERT_FALSE on the result means that the geometry was accepted. Calls on
 * one scene build on each other: a later mesh puts its vertices after the earlier ones and is
 * stored relative to the origin set by the first point. Copies of the scene taken between calls
 * show whether a call changed anything.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "terminal/frame/indexed_frame.h"
#include "terminal/scene/draft_mesh.h"
#include "terminal/scene/scene_append.h"
#include "terminal/scene/viewer_scene.h"
#include "terminal/scene_fixtures.h"

namespace morvalden::terminal {
namespace {

using testing::MeshArrays;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Holds copies, not references, so a snapshot keeps its values while the scene goes on changing.
// The defaulted comparison is exact, floats included, and a NaN in a stored array would make two
// snapshots differ.
struct SceneSnapshot {
    std::vector<Vec3f> positions, normals;
    std::vector<Triangle> triangles;
    std::vector<std::uint32_t> triangle_mesh, mesh_colour;
    std::vector<Rgb> palette;
    std::vector<Vec3f> polyline_points;
    std::vector<PolylineRecord> polylines;
    std::optional<std::array<double, 3>> origin;
    Vec3f bounds_min, bounds_max;
    friend bool operator==(const SceneSnapshot&, const SceneSnapshot&) = default;
};

// The initialisers follow the member order of SceneSnapshot. Neighbours such as positions and
// normals have the same type, so swapping them would still compile.
SceneSnapshot snapshot(const ViewerScene& s)
{
    return {s.positions,       s.normals,   s.triangles, s.triangle_mesh, s.mesh_colour, s.palette,
            s.polyline_points, s.polylines, s.origin,    s.bounds_min,    s.bounds_max};
}

TEST(ViewerScene, RefusedArgumentsLeaveTheSceneUnchangedWithTheirMessage)
{
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint32_t good[] = {0, 1, 2};
    // The first triangle is valid and only the second names vertex 3, so a check made while
    // appending would leave a triangle behind.
    const std::uint32_t past[] = {0, 1, 2, 0, 3, 1};
    // The counts ask for 2 + 3 = 5 points, one more than the 4 that the "counts too large" case
    // offers.
    const std::uint32_t counts[] = {2, 3};
    const struct {
        const char* name;
        MeshInput mesh;
        const char* message;
    } mesh_cases[] = {
        {"null indices", {positions, nullptr, 3, nullptr, 6}, "add_mesh: indices is null but its count is 6"},
        {"index past", {positions, nullptr, 3, past, 6}, "add_mesh: index 3 is past the 3 vertices"},
        {"no vertices", {positions, nullptr, 0, good, 3}, "add_mesh: index 0 is past the 0 vertices"},
        {"null positions", {nullptr, nullptr, 2, nullptr, 0}, "add_mesh: positions is null but its count is 6"},
    };
    // The scene already holds a mesh before the refused calls, so a call that cleared it would
    // show up as well as one that appended to it.
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, {positions, nullptr, 3, good, 3}));
    const SceneSnapshot before = snapshot(scene);
    for (const auto& c : mesh_cases) {
        EXPECT_EQ(add_mesh(scene, c.mesh), std::optional<std::string>(c.message)) << c.name;
        EXPECT_EQ(snapshot(scene), before) << c.name;
    }
    const struct {
        const char* name;
        PolylineInput lines;
        const char* message;
    } line_cases[] = {
        {"null counts", {positions, 3, nullptr, 2}, "add_polylines: counts is null but its count is 2"},
        {"counts too large", {positions, 4, counts, 2}, "add_polylines: the counts add up to 5 points, only 4 given"},
        {"null points", {nullptr, 5, counts, 2}, "add_polylines: points is null but its count is 15"},
    };
    for (const auto& c : line_cases) {
        EXPECT_EQ(add_polylines(scene, c.lines), std::optional<std::string>(c.message)) << c.name;
        EXPECT_EQ(snapshot(scene), before) << c.name;
    }
}

TEST(ViewerScene, MeshesWithoutTrianglesAddNothingAndTrailingIndicesAreIgnored)
{
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    // Four indices make one triangle with one index left over; a count of 2 makes none.
    const std::uint32_t indices[] = {0, 1, 2, 1};
    ViewerScene scene;
    const ViewerScene empty;
    EXPECT_FALSE(add_mesh(scene, {nullptr, nullptr, 0, nullptr, 0}));
    EXPECT_FALSE(add_mesh(scene, {positions, nullptr, 3, indices, 2}));
    // Equality with an untouched scene also covers the origin, the palette and the vertices, so a
    // mesh without triangles must not leave even those behind.
    EXPECT_EQ(snapshot(scene), snapshot(empty));
    EXPECT_FALSE(add_mesh(scene, {positions, nullptr, 3, indices, 4}));
    EXPECT_EQ(scene.triangles, (std::vector<Triangle>{{0, 1, 2}}));
    EXPECT_EQ(scene.triangle_mesh, (std::vector<std::uint32_t>{0}));
}

TEST(ViewerScene, ColoursConvertRoundSaturateAndShareOnePaletteEntry)
{
    // Channels scale by 255 and halves round up: 0.5 gives 127.5 and so 128, and 0.5 / 255 gives 1
    // where 0.2 / 255 gives 0. Values outside 0 to 1 saturate, and NaN becomes 0.
    const struct {
        float rgb[3];
        Rgb expected;
    } cases[] = {
        {{0.5f, 2.0f, kNaN}, {128, 255, 0}},
        {{-1.0f, 0.0f, 1.0f}, {0, 0, 255}},
        {{0.2f / 255.0f, 0.5f / 255.0f, 254.5f / 255.0f}, {0, 1, 255}},
    };
    for (const auto& c : cases) EXPECT_EQ(convert_colour(c.rgb), c.expected);
    EXPECT_EQ(convert_colour(nullptr), std::nullopt);

    const MeshArrays cube = testing::split_cube();
    const float red[] = {1, 0, 0};
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, cube.input(red)));
    ASSERT_FALSE(add_mesh(scene, cube.input()));
    ASSERT_FALSE(add_mesh(scene, cube.input(red)));
    // The third mesh finds the red entry of the first and reuses it, so three meshes need two
    // entries. A mesh without a colour takes the default colour as an ordinary entry.
    EXPECT_EQ(scene.palette, (std::vector<Rgb>{{255, 0, 0}, kDefaultMeshColour}));
    EXPECT_EQ(scene.mesh_colour, (std::vector<std::uint32_t>{0, 1, 0}));
}

// A 16-bit palette index wraps after 65,536 colours and would paint a mesh
// in another mesh's colour.
TEST(ViewerScene, MoreThan65536ColoursKeepTheirOwnPaletteEntries)
{
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const std::uint32_t indices[] = {0, 1, 2};
    ViewerScene scene;
    const std::uint32_t meshes = 65536 + 2;
    for (std::uint32_t i = 0; i < meshes; ++i) {
        // Spreads the bytes of i over the three channels so that no two meshes share a colour. For
        // i = 65537 the result is red 1, green 0, blue 1.
        const float rgb[] = {static_cast<float>(i & 255) / 255.0f, static_cast<float>((i >> 8) & 255) / 255.0f,
                             static_cast<float>(i >> 16) / 255.0f};
        ASSERT_FALSE(add_mesh(scene, {positions, nullptr, 3, indices, 3, nullptr, rgb}));
    }
    ASSERT_EQ(scene.palette.size(), meshes);
    // Checks both sides of the 16-bit limit; a wrapped index would send mesh 65536 back to entry
    // 0.
    for (std::uint32_t i : {0u, 65535u, 65536u, 65537u}) {
        EXPECT_EQ(scene.mesh_colour[i], i);
        EXPECT_EQ(scene.palette[scene.mesh_colour[i]],
                  (Rgb{static_cast<std::uint8_t>(i & 255), static_cast<std::uint8_t>((i >> 8) & 255),
                       static_cast<std::uint8_t>(i >> 16)}));
    }
}

TEST(ViewerScene, CoordinatesAreOffsetsFromTheFirstPointAndTransformsApply)
{
    // Neighbouring vertices 1 mm apart, ten thousand kilometres out: distinct
    // only because they are stored relative to the first vertex.
    const float positions[] = {0, 0, 0, 0.001f, 0, 0, 0, 0.001f, 0};
    const std::uint32_t indices[] = {0, 1, 2};
    // The matrix is stored column by column, with the translation in elements 12 to 14. At 1e7
    // neighbouring floats are 1 apart, so the 0.001 steps survive only if the origin is subtracted
    // in double precision.
    const double far_away[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1e7, 1e7, 0, 1};
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, {positions, nullptr, 3, indices, 3, far_away}));
    EXPECT_EQ(scene.origin, (std::array<double, 3>{1e7, 1e7, 0}));
    EXPECT_EQ(scene.positions[0], (Vec3f{0, 0, 0}));
    EXPECT_NEAR(scene.positions[1][0], 0.001f, 1e-9f);
    EXPECT_NEAR(scene.positions[2][1], 0.001f, 1e-9f);

    // A rotation of 90 degrees about Z turns points and given normals alike.
    const double quarter_turn[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // The turn takes (x, y) to (-y, x), so the third point (1e7, 1, 0) lands at x = -1. Less the
    // origin kept from the first mesh, that is the -1 - 1e7 expected as the lower bound.
    const float point[] = {1e7f + 1.0f, 0, 0, 1e7f, 0, 0, 1e7f, 1, 0};
    const float normals[] = {2, 0, 0, 0, 0, 0, 0, 0, kNaN};
    ASSERT_FALSE(add_mesh(scene, {point, normals, 3, indices, 3, quarter_turn}));
    // The first mesh holds vertices 0 to 2, so this one starts at 3. Its normal (2, 0, 0) is
    // turned and also brought to unit length.
    EXPECT_EQ(scene.normals[3], (Vec3f{0, 1, 0}));
    EXPECT_EQ(scene.normals[4], (Vec3f{0, 0, -1}));  // no direction
    EXPECT_EQ(scene.normals[5], (Vec3f{0, 0, -1}));  // NaN
    EXPECT_EQ(scene.bounds_min[0], static_cast<float>(-1.0 - 1e7));
}

TEST(ViewerScene, ComputedNormalsWeighFacesAndSkipDegenerateOnes)
{
    // Two triangles at the first vertex: one in the XY plane with face vector
    // (0, 0, 4), one in the XZ plane with (0, -2, 0); a degenerate triangle;
    // an unused vertex.
    const float positions[] = {0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, -1, 4, 0, 0, 9, 9, 9};
    const std::uint32_t indices[] = {0, 1, 2, 0, 3, 1, 0, 1, 4};
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, {positions, nullptr, 6, indices, 9}));
    const Vec3f n = scene.normals[0];
    EXPECT_EQ(n[0], 0.0f);
    // The face vectors add up unnormalised, so the larger triangle counts for more. With equal
    // weights the ratio would be -1.
    EXPECT_FLOAT_EQ(n[2] / n[1], -2.0f);  // (0, -2, 4) normalised
    EXPECT_FLOAT_EQ(n[1] * n[1] + n[2] * n[2], 1.0f);
    EXPECT_EQ(scene.normals[3], (Vec3f{0, -1, 0}));
    // Vertex 4 occurs only in the degenerate triangle, whose three points lie on one line. It gets
    // the same fallback normal as the unused vertex 5.
    EXPECT_EQ(scene.normals[4], (Vec3f{0, 0, -1}));
    EXPECT_EQ(scene.normals[5], (Vec3f{0, 0, -1}));
}

TEST(ViewerScene, PolylinesConsumePointsInOrderAndSkipShortOnes)
{
    const float points[] = {0, 0, 0, 1, 0, 0, 2, 0, 0, 5, 5, 5};
    // The first polyline uses up point 0 although one point draws no line, so the second takes
    // points 1 and 2. The counts add up to 3; the fourth point is left over, which is no error.
    const std::uint32_t counts[] = {1, 2, 0};
    const float green[] = {0, 1, 0};
    ViewerScene scene;
    ASSERT_FALSE(add_polylines(scene, {points, 4, counts, 3, nullptr, green}));
    ASSERT_EQ(scene.polylines.size(), 1u);
    EXPECT_EQ(scene.polylines[0], (PolylineRecord{0, 2, true, {0, 255, 0}}));
    // Stored relative to the origin (1, 0, 0), the points x = 1 and x = 2 become 0 and 1.
    EXPECT_EQ(scene.polyline_points, (std::vector<Vec3f>{{0, 0, 0}, {1, 0, 0}}));
    EXPECT_EQ(scene.origin, (std::array<double, 3>{1, 0, 0}));  // the first stored point
    EXPECT_TRUE(scene.palette.empty());
}

TEST(ViewerScene, TitlesKeepOnlyPrintableCharacters)
{
    // Only the escape byte goes and the bracket after it stays. The bytes c2 85 are a control
    // character in UTF-8 and are dropped, while the two-byte letter at the end is kept. The
    // literal is split where a following d or e would be read as another hex digit.
    EXPECT_EQ(printable_title("a\tb\x1b[c\xc2\x85" "d\x7f" "e\xc3\xa9"), "ab[cde\xc3\xa9");
    EXPECT_EQ(printable_title("x\xff" "y"), "x\xef\xbf\xbdy");  // U+FFFD is printable
    EXPECT_EQ(make_viewer_scene(nullptr)->title, "");
}

TEST(ViewerScene, AddingGeometryDropsTheDraft)
{
    const MeshArrays grid = testing::flat_grid(64, 10.0f);
    ViewerScene scene;
    ASSERT_FALSE(add_mesh(scene, grid.input()));
    const ViewerScene* first = scene_draft(scene, 1.0f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(scene_draft(scene, 0.001f), first);  // the first cell size sticks

    const float point[] = {0, 0, 50, 0, 0, 60};
    const std::uint32_t count[] = {2};
    ASSERT_FALSE(add_polylines(scene, {point, 2, count, 1}));
    // The polyline in the new draft proves that it was rebuilt. Comparing pointers would not,
    // since a new draft may reuse the old address.
    const ViewerScene* second = scene_draft(scene, 1.0f);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->polylines.size(), 1u);
}

}  // namespace
}  // namespace morvalden::terminal
