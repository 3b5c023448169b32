/*
 * Builds small triangle meshes by hand, runs the mesh functions on them and compares the lists
 * that come out. Small helpers make the inputs and compare two meshes exactly, while results that
 * involve rounding go through expect_near. Many meshes are deliberately out of step, with too few
 * or too many normals, colours or indices, because the functions have to keep such lists
 * predictable. Where a call is expected to refuse or throw, several tests also compare the mesh
 * with its state before the call, so a half-finished change shows up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "core/error.h"
#include "core/mesh/triangle_mesh.h"
#include "support/expect_geometry.h"

namespace morvalden {
namespace {

// The infinities are the bounds expected when no number was seen. Expected values must not contain
// kNaN, since NaN compares unequal to itself.
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();


// Compares channels with exact equality, so it suits colours that were copied or filled in, not
// computed ones. The size check comes first because the loop indexes b by the length of a.
bool same_colors(const std::vector<Color4f>& a, const std::vector<Color4f>& b)
{
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].r != b[i].r || a[i].g != b[i].g || a[i].b != b[i].b || a[i].a != b[i].a) return false;
    }
    return true;
}

// Exact comparison of all lists and the flag. A failed ASSERT_EQ returns from this helper alone,
// which keeps the loop after it from reading past the shorter list; the calling test goes on.
void expect_same_mesh(const TriangleMesh& a, const TriangleMesh& b)
{
    ASSERT_EQ(a.positions.size(), b.positions.size());
    for (std::size_t i = 0; i < a.positions.size(); ++i) EXPECT_EQ(a.positions[i], b.positions[i]);
    ASSERT_EQ(a.normals.size(), b.normals.size());
    for (std::size_t i = 0; i < a.normals.size(); ++i) EXPECT_EQ(a.normals[i], b.normals[i]);
    ASSERT_EQ(a.uvs.size(), b.uvs.size());
    for (std::size_t i = 0; i < a.uvs.size(); ++i) EXPECT_EQ(a.uvs[i], b.uvs[i]);
    EXPECT_TRUE(same_colors(a.colors, b.colors));
    EXPECT_EQ(a.indices, b.indices);
    EXPECT_EQ(a.has_uvs, b.has_uvs);
}

// n vertices with distinct positions and no attributes.
TriangleMesh mesh_with_vertices(std::size_t n)
{
    // The points lie on a parabola in the plane z = 1, for example (2, 4, 1) for i = 2, so no
    // three different vertices are collinear.
    TriangleMesh m;
    for (std::size_t i = 0; i < n; ++i) m.positions.push_back({double(i), double(i * i), 1.0});
    return m;
}

// The returned index is the number of positions before the push. The single colour put in first
// must stay single, which shows that pushing a vertex leaves colours alone.
TEST(TriangleMesh, PushVertexAndTriangleIndices)
{
    TriangleMesh m;
    m.colors.push_back({0.5f, 0.5f, 0.5f, 1.0f});
    EXPECT_EQ(push_vertex(m, {1, 2, 3}, {0, 0, 1}, {0.25, 0.75}), 0u);
    EXPECT_EQ(push_vertex(m, {4, 5, 6}, {0, 1, 0}, {1, 0}), 1u);
    push_triangle_indices(m, 0, 1, 99);  // not checked here
    EXPECT_EQ(m.positions.size(), 2u);
    EXPECT_EQ(m.normals.size(), 2u);
    EXPECT_EQ(m.uvs.size(), 2u);
    EXPECT_EQ(m.colors.size(), 1u);
    EXPECT_EQ(m.uvs[0], (Vec2{0.25, 0.75}));
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 99}));
}

TEST(TriangleMesh, AddFlatTriangleRefusesDegenerateCorners)
{
    struct Case {
        const char* name;
        Vec3 a, b, c;
    };
    // The last case gives 1e-16 * 1e-15 = 1e-31, below the limit although the corners differ. In
    // the NaN case the cross product length is NaN, for which a plain "less than the limit" test
    // is false, so refusal needs a comparison that NaN also fails.
    const Case cases[] = {
        {"equal corners", {0, 0, 0}, {0, 0, 0}, {1, 0, 0}},
        {"collinear", {0, 0, 0}, {1, 1, 1}, {3, 3, 3}},
        {"not a number", {0, 0, 0}, {1, 0, 0}, {0, kNaN, 0}},
        {"cross product below 1e-30", {0, 0, 0}, {1e-16, 0, 0}, {0, 1e-15, 0}},
    };
    for (const Case& c : cases) {
        // The mesh starts with a vertex and its normal, so anything appended before the refusal
        // would show up against the copy.
        TriangleMesh m = mesh_with_vertices(1);
        m.normals = {{0, 0, 1}};
        const TriangleMesh before = m;
        EXPECT_FALSE(add_flat_triangle(m, c.a, c.b, c.c)) << c.name;
        expect_same_mesh(m, before);
    }
}

TEST(TriangleMesh, AddFlatTriangleAppendsThreeVerticesWithTheFaceNormal)
{
    TriangleMesh m = mesh_with_vertices(2);
    m.uvs = {{0, 0}, {1, 1}};
    // Cross product length 2e-30: just above the limit.
    ASSERT_TRUE(add_flat_triangle(m, {0, 0, 0}, {1e-15, 0, 0}, {0, 2e-15, 0}));
    // The edges (0, 0, 2) and (2, 0, 0) have the cross product (0, 4, 0), hence the normal +y for
    // the second triple. Following the corner order is what gives the sign.
    ASSERT_TRUE(add_flat_triangle(m, {0, 0, 0}, {0, 0, 2}, {2, 0, 0}));
    EXPECT_EQ(m.positions.size(), 8u);
    // Numbering continues from the two vertices already there, and the second triangle gets three
    // vertices of its own even though it shares the origin with the first.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{2, 3, 4, 5, 6, 7}));
    // Normals were absent (0 for 2 positions), so they stay out of step.
    ASSERT_EQ(m.normals.size(), 6u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(m.normals[i], (Vec3{0, 0, 1}));
    for (int i = 3; i < 6; ++i) EXPECT_EQ(m.normals[i], (Vec3{0, 1, 0}));
    // Flat triangles bring no texture coordinates, so the list keeps its 2 entries beside 8
    // positions.
    EXPECT_EQ(m.uvs.size(), 2u);
    EXPECT_TRUE(m.colors.empty());
}

TEST(TriangleMesh, TrailingPartialTriangleIsIgnoredAndDropped)
{
    TriangleMesh m = mesh_with_vertices(4);
    m.indices = {0, 1, 2, 3, 3, 1, 2};
    // Seven indices make 7 / 3 = 2 whole triangles.
    EXPECT_EQ(m.triangle_count(), 2u);

    TriangleMesh flipped = m;
    flip_mesh(flipped);
    // Flipping swaps the last two corners of each whole triangle: 0 1 2 becomes 0 2 1, and 3 3 1
    // becomes 3 1 3. The seventh index keeps its place.
    EXPECT_EQ(flipped.indices, (std::vector<std::uint32_t>{0, 2, 1, 3, 1, 3, 2}));

    // The trailing index would be out of range for the normals; it is never read.
    m.normals.assign(4, {0, 0, 1});
    m.indices = {0, 1, 2, 0, 2, 3, 77};
    compute_vertex_normals(m);
    orient_triangles_to_normals(m);
    EXPECT_EQ(m.indices.size(), 7u);

    m.indices = {0, 1, 2, 3, 3, 1, 0, 1, 0, 2, 2, 2, 1, 2, 3, 9};
    // Of the five whole triangles, the middle three repeat an index and go. The returned 6 equals
    // the number of indices left; the trailing 9 is dropped too, while the vertices stay even if
    // unused.
    EXPECT_EQ(drop_degenerate_triangles(m), 6u);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 2, 3}));
    EXPECT_EQ(m.positions.size(), 4u);
}

TEST(TriangleMesh, AppendMeshColours)
{
    // A default-constructed colour is what append_mesh is expected to fill gaps with.
    const Color4f red{1, 0, 0, 1}, blue{0, 0, 1, 1}, white{};
    struct Case {
        const char* name;
        std::size_t receiving_vertices;
        std::vector<Color4f> receiving_colors;
        std::size_t appended_vertices;
        std::vector<Color4f> appended_colors;
        std::vector<Color4f> expected;
    };
    // Once either side has colours, each side's list is cut or padded to its own vertex count
    // before the join, so that a colour stays with its vertex. In the first case five colours for
    // two vertices are cut to red, red, and three default ones follow for the appended side. With
    // no colours on either side the list stays empty.
    const Case cases[] = {
        {"receiving side has too many colours", 2, {red, red, blue, blue, blue}, 3, {}, {red, red, white, white, white}},
        {"neither side has colours", 2, {}, 3, {}, {}},
        {"only the appended side has a short list", 3, {}, 3, {blue, blue}, {white, white, white, blue, blue}},
        {"receiving side short, appended side full", 2, {red}, 1, {blue}, {red, white, blue}},
    };
    for (const Case& c : cases) {
        TriangleMesh m = mesh_with_vertices(c.receiving_vertices);
        m.colors = c.receiving_colors;
        TriangleMesh o = mesh_with_vertices(c.appended_vertices);
        o.colors = c.appended_colors;
        append_mesh(m, o);
        EXPECT_EQ(m.positions.size(), c.receiving_vertices + c.appended_vertices) << c.name;
        EXPECT_TRUE(same_colors(m.colors, c.expected)) << c.name;
    }
}

TEST(TriangleMesh, AppendMeshConcatenatesAndOffsetsIndices)
{
    TriangleMesh m = mesh_with_vertices(2);
    m.normals = {{0, 0, 1}};  // out of step: stays out of step
    m.indices = {0, 1, 1};
    TriangleMesh o = mesh_with_vertices(3);
    o.normals.assign(3, {1, 0, 0});
    o.uvs.assign(3, {0.5, 0.5});
    o.has_uvs = true;
    o.indices = {0, 1, 2, 0xFFFFFFFFu};
    append_mesh(m, o);
    // Normals and texture coordinates are joined without padding, unlike colours: 1 + 3 = 4
    // normals and 0 + 3 = 3 texture coordinates for 5 vertices.
    EXPECT_EQ(m.normals.size(), 4u);
    EXPECT_EQ(m.uvs.size(), 3u);
    EXPECT_TRUE(m.has_uvs);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 1, 2, 3, 4, 1}));  // the offset wraps
    EXPECT_EQ(m.positions[4], o.positions[2]);

    // Without texture coordinates on the appended side the flag is kept.
    TriangleMesh plain = mesh_with_vertices(1);
    append_mesh(m, plain);
    EXPECT_TRUE(m.has_uvs);
    // When the appended mesh does have texture coordinates, its flag replaces the receiver's, even
    // if that turns true into false.
    TriangleMesh marked_empty = mesh_with_vertices(1);
    marked_empty.uvs = {{0, 0}};
    marked_empty.has_uvs = false;
    append_mesh(m, marked_empty);
    EXPECT_FALSE(m.has_uvs);
}

TEST(TriangleMesh, AppendMeshOffsetsEveryIndexWhateverTheCount)
{
    // Index counts that fill whole runs of four and leave each remainder,
    // with values near the wrap, which the offset carries past it.
    for (const std::uint32_t vertices : {0u, 1u, 7u}) {
        // Counts 0 to 12 cover zero to three runs of four, with each remainder from 0 to 3
        // occurring.
        for (std::uint32_t count = 0; count < 13; ++count) {
            SCOPED_TRACE(::testing::Message() << vertices << " vertices, " << count << " indices");
            TriangleMesh m;
            m.positions.assign(vertices, Vec3{});
            // Two indices already present make the appended ones start at a position that is not a
            // multiple of four.
            m.indices = {5, 6};
            TriangleMesh o = mesh_with_vertices(2);
            std::vector<std::uint32_t> want = m.indices;
            for (std::uint32_t k = 0; k < count; ++k) {
                // With 7 vertices, k = 6 gives 0xFFFFFFF9, which the offset carries exactly to 0,
                // while k = 9 gives 0xFFFFFFF6 and stops at 0xFFFFFFFD. Both sides of the wrap are
                // thus covered.
                const std::uint32_t index = k % 3 == 0 ? 0xFFFFFFFFu - k : k * 2654435761u;
                o.indices.push_back(index);
                // Unsigned 32-bit addition wraps by definition, so this is the exact expected
                // value. The vertex count is read before the append, while it still equals the
                // offset.
                want.push_back(index + static_cast<std::uint32_t>(m.positions.size()));
            }
            append_mesh(m, o);
            EXPECT_EQ(m.indices, want);
        }
    }
}

TEST(TriangleMesh, AppendMeshOntoEmptyCopiesAndOntoItselfDoubles)
{
    TriangleMesh o = mesh_with_vertices(3);
    o.normals.assign(3, {0, 1, 0});
    o.uvs.assign(3, {0.1, 0.2});
    o.colors.assign(3, {0.2f, 0.3f, 0.4f, 1.0f});
    o.indices = {0, 1, 2};
    o.has_uvs = true;
    TriangleMesh m;
    append_mesh(m, o);
    expect_same_mesh(m, o);

    // Source and receiver are the same object here, so the lists being read grow during the call.
    // The result must still hold the original content just twice, with the second copy of the
    // indices shifted by the original 3 vertices.
    append_mesh(m, m);
    EXPECT_EQ(m.positions.size(), 6u);
    EXPECT_EQ(m.colors.size(), 6u);
    EXPECT_EQ(m.positions[5], o.positions[2]);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
}

// The copying append is the reference: both meshes start equal and take the same three parts in
// the same order, and must end equal in every list and the flag.
TEST(TriangleMesh, AppendMeshByMoveGivesTheCopyingJoin)
{
    // Meshes as faces and pieces come: empty, bare, with normals only, with
    // texture coordinates (flagged either way) and with colours.
    std::vector<TriangleMesh> parts(9);
    parts[1] = mesh_with_vertices(3);
    parts[1].indices = {0, 1, 2};
    parts[2] = mesh_with_vertices(4);
    parts[2].normals.assign(4, {0, 0, 1});
    parts[2].indices = {0, 1, 2, 2, 3, 0};
    parts[3] = parts[2];
    parts[3].uvs.assign(4, {0.25, 0.75});
    parts[3].has_uvs = true;
    parts[4] = parts[3];
    parts[4].has_uvs = false;
    parts[5] = parts[1];
    parts[5].colors.assign(3, {0.1f, 0.2f, 0.3f, 0.4f});
    parts[6].has_uvs = true;  // nothing in it but the flag
    // Lists out of step with the positions, each alone: a mesh holding any of
    // them is not empty.
    parts[7].indices = {0, 1, 2};
    parts[8].colors.assign(2, {0.5f, 0.5f, 0.5f, 0.5f});
    for (std::size_t first = 0; first < parts.size(); ++first) {
        for (std::size_t second = 0; second < parts.size(); ++second) {
            for (std::size_t third = 0; third < parts.size(); ++third) {
                // The receivers are an empty mesh and meshes holding only a flag, only indices or
                // only colours. A join that replaces the receiver by the source must not lose what
                // these hold.
                for (const std::size_t start : {0, 6, 7, 8}) {
                    SCOPED_TRACE(::testing::Message()
                                 << "parts " << start << " <- " << first << ", " << second << ", " << third);
                    TriangleMesh copied = parts[start];
                    TriangleMesh moved = parts[start];
                    for (const std::size_t k : {first, second, third}) {
                        append_mesh(copied, parts[k]);
                        // A fresh copy is moved from, because a moved-from part could not serve
                        // the later combinations.
                        TriangleMesh taken = parts[k];
                        append_mesh(moved, std::move(taken));
                    }
                    expect_same_mesh(moved, copied);
                }
            }
        }
    }
}

TEST(TriangleMesh, TriangleCornerPositionsChecksIndices)
{
    TriangleMesh m = mesh_with_vertices(3);
    m.indices = {2, 0, 1, 0, 1, 3, 0};
    const std::array<Vec3, 3> corners = triangle_corner_positions(m, 0);
    EXPECT_EQ(corners[0], m.positions[2]);
    EXPECT_EQ(corners[1], m.positions[0]);
    EXPECT_EQ(corners[2], m.positions[1]);
    EXPECT_THROW(triangle_corner_positions(m, 1), InternalError);  // vertex 3 does not exist
    EXPECT_THROW(triangle_corner_positions(m, 2), InternalError);  // only one index left
    // Three times this triangle number wraps around to 2, and indices 2 to 4 exist and name valid
    // vertices. A check on the wrapped product would accept it, so the triangle number itself has
    // to be checked against the count.
    EXPECT_THROW(triangle_corner_positions(m, std::numeric_limits<std::size_t>::max() / 3 + 1), InternalError);
}

// The first three vectors are the images of the x, y and z axes, so +x goes to (c, s, 0):
// counter-clockwise seen from +z.
Transform rotation_z(double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return {{c, s, 0}, {-s, c, 0}, {0, 0, 1}, {0, 0, 0}};
}

// compose_transforms applies its second argument first, so the scale acts along the unrotated axes
// and t follows. The product's determinant has the sign of the product of the factors when t is a
// rotation.
Transform scaled(Transform t, Vec3 factors)
{
    return compose_transforms(t, {{factors.x, 0, 0}, {0, factors.y, 0}, {0, 0, factors.z}, {}});
}

// One tilted triangle carrying its own face normal on each vertex.
TriangleMesh tilted_triangle()
{
    TriangleMesh m;
    // The cross product of the edges is (1.5, 1.5, 0.5). No component is zero, so a mirror or an
    // uneven scale along any axis changes the normal visibly.
    const bool added = add_flat_triangle(m, {1, 0, 0}, {0, 1, 0}, {0.3, 0.2, 1.5});
    EXPECT_TRUE(added);
    return m;
}

// Takes the direction from the winding of the first triangle, so swapping two corners reverses it.
// There is no lower limit on the length, which lets it serve the 1e-20 scale, but a degenerate
// triangle would divide by zero.
Vec3 face_normal(const TriangleMesh& m)
{
    const std::array<Vec3, 3> p = triangle_corner_positions(m, 0);
    const Vec3 n = cross(p[1] - p[0], p[2] - p[0]);
    return n / length(n);
}

TEST(TriangleMesh, TransformKeepsNormalsPerpendicularToTheSurface)
{
    struct Case {
        const char* name;
        Transform t;
        bool mirror;
        bool similarity;  // rotation, uniform scale or mirror: the linear part gives the same normals
    };
    // The determinant is 1, so the winding stays, yet angles change and the linear part alone
    // would tilt the normals wrongly.
    const Transform shear{{1, 0, 0}, {0.7, 1, 0}, {0.2, -0.4, 1}, {3, 4, 5}};
    // A mirror is a negative determinant: a uniform factor of -2 gives -8 and counts, as does 1 *
    // -3 * 0.5 = -1.5. The tiny scale has a determinant near 1e-60, which must still count as
    // regular and not lead to fallback normals.
    const Case cases[] = {
        {"rotation with translation", compose_transforms({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {5, -2, 1}}, rotation_z(0.7)),
         false, true},
        {"uniform scale", scaled(rotation_z(0.3), {3, 3, 3}), false, true},
        {"tiny uniform scale", scaled({}, {1e-20, 1e-20, 1e-20}), false, true},
        {"mirror", scaled({}, {-1, 1, 1}), true, true},
        {"negative uniform scale", scaled(rotation_z(1.1), {-2, -2, -2}), true, true},
        {"non-uniform scale", scaled({}, {4, 1, 0.25}), false, false},
        {"mirror with non-uniform scale", scaled(rotation_z(0.4), {1, -3, 0.5}), true, false},
        {"shear", shear, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TriangleMesh m = tilted_triangle();
        const Vec3 original_normal = m.normals[0];
        transform_mesh_in_place(m, c.t);
        EXPECT_EQ(m.indices, c.mirror ? (std::vector<std::uint32_t>{0, 2, 1}) : (std::vector<std::uint32_t>{0, 1, 2}));
        // After the winding fix the face normal is the image of the old one.
        const Vec3 expected = face_normal(m);
        for (const Vec3& n : m.normals) expect_near(n, expected);
        // apply_normal uses the linear part directly, which agrees with the true surface normal
        // only for similarities; the other cases are checked against the face alone.
        if (c.similarity) expect_near(m.normals[0], apply_normal(c.t, original_normal));
    }
}

TEST(TriangleMesh, TransformNormalUnderNonUniformScale)
{
    // The plane x + y = 1 scaled by 2 along x becomes x / 2 + y = 1.
    TriangleMesh m;
    m.positions = {{1, 0, 0}, {0, 1, 0}};
    m.normals = {{std::sqrt(0.5), std::sqrt(0.5), 0}};
    transform_mesh_in_place(m, scaled({}, {2, 1, 1}));
    // Normals go through the inverse transpose: (1, 1) becomes (1/2, 1), in the direction (1, 2).
    // Using the scale itself would give (2, 1), which is not perpendicular to the new plane.
    expect_near(m.normals[0], Vec3{1, 2, 0} / std::sqrt(5.0));
    EXPECT_EQ(m.positions[0], (Vec3{2, 0, 0}));
}

TEST(TriangleMesh, TransformWithSingularOrZeroPartGivesFallbackNormals)
{
    // The determinants are 0, 0 and NaN. None allows an inverse, so each normal must become
    // exactly +z, with no NaN left in it.
    const Transform cases[] = {
        scaled({}, {1, 1, 0}),                       // flattening
        {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {1, 2, 3}},  // everything to one point
        {{1, 0, 0}, {0, kNaN, 0}, {0, 0, 1}, {}},
    };
    for (const Transform& t : cases) {
        TriangleMesh m = tilted_triangle();
        m.normals.push_back({0, 0, 0});  // any count of normals is transformed
        transform_mesh_in_place(m, t);
        ASSERT_EQ(m.normals.size(), 4u);
        for (const Vec3& n : m.normals) EXPECT_EQ(n, (Vec3{0, 0, 1}));
    }
    // A regular transform still maps a zero normal to the fallback.
    TriangleMesh m;
    m.normals = {{0, 0, 0}};
    transform_mesh_in_place(m, rotation_z(0.5));
    EXPECT_EQ(m.normals[0], (Vec3{0, 0, 1}));
}

TEST(TriangleMesh, FlipTwiceRestoresTheMesh)
{
    TriangleMesh m = tilted_triangle();
    ASSERT_TRUE(add_flat_triangle(m, {0, 0, 0}, {2, 0, 0}, {0, -0.0, 1}));
    // A lone seventh index must survive both flips unchanged.
    m.indices.push_back(4);
    const TriangleMesh before = m;
    flip_mesh(m);
    EXPECT_EQ(m.indices[1], before.indices[2]);
    EXPECT_EQ(m.normals[0], -before.normals[0]);
    flip_mesh(m);
    expect_same_mesh(m, before);
}

TEST(TriangleMesh, OrientTrianglesToNormals)
{
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    m.normals.assign(4, {0, 0, 1});
    m.indices = {0, 2, 1, 1, 3, 2, 0, 1, 1};
    orient_triangles_to_normals(m);
    // The first is turned to face +z, the second already does; the degenerate
    // third has a zero dot product and stays.
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2, 0, 1, 1}));

    // The first triangle faces away and would be turned, but the second names vertex 3. Finding
    // the indices untouched after the throw shows that all are checked before any is changed.
    m.normals.pop_back();  // vertex 3 now lacks a normal
    m.indices = {0, 2, 1, 1, 3, 2};
    EXPECT_THROW(orient_triangles_to_normals(m), InternalError);
    EXPECT_EQ(m.indices, (std::vector<std::uint32_t>{0, 2, 1, 1, 3, 2}));
}

TEST(TriangleMesh, ComputeVertexNormals)
{
    TriangleMesh m;
    m.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {5, 5, 5}};
    // No triangle touches any vertex yet, so every sum is zero and each normal takes the fallback
    // +z.
    compute_vertex_normals(m);
    ASSERT_EQ(m.normals.size(), 5u);
    for (const Vec3& n : m.normals) EXPECT_EQ(n, (Vec3{0, 0, 1}));

    // A flat quad turned to face -x.
    m.positions = {{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}};
    m.indices = {0, 1, 2, 0, 2, 3};
    compute_vertex_normals(m);
    // The five normals of the previous call are replaced, not extended.
    ASSERT_EQ(m.normals.size(), 4u);
    for (const Vec3& n : m.normals) expect_near(n, {-1, 0, 0});

    // Larger triangles weigh more at a shared vertex.
    m.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 3}, {0, -3, 0}};
    m.indices = {0, 1, 2, 0, 3, 4};
    compute_vertex_normals(m);
    // The unnormalised cross products are summed: (0, 0, 1) from the small triangle and (9, 0, 0)
    // from the large one give (9, 0, 1), of length sqrt(82). Normalising each first would give
    // equal weights.
    expect_near(m.normals[0], Vec3{9, 0, 1} / std::sqrt(82.0));

    const std::vector<Vec3> before = m.normals;
    // Index 5 is one past the last of five vertices. The first triangle is valid, so the old
    // normals survive only if the failure comes before they are overwritten.
    m.indices = {0, 1, 2, 0, 1, 5};
    EXPECT_THROW(compute_vertex_normals(m), InternalError);
    ASSERT_EQ(m.normals.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(m.normals[i], before[i]);
}

TEST(TriangleMesh, Bounds2dOfPointLists)
{
    // With no points the box is inverted, minimum above maximum, so that any later number replaces
    // both ends.
    const auto [empty_min, empty_max] = bounds_2d_of_point_lists({}, {});
    EXPECT_EQ(empty_min, (Vec2{kInf, kInf}));
    EXPECT_EQ(empty_max, (Vec2{-kInf, -kInf}));

    const std::vector<Vec2> nan_only = {{kNaN, 2}};
    // NaN is skipped for each coordinate separately: x stays at its start value while y still
    // takes the 2.
    const auto [nan_min, nan_max] = bounds_2d_of_point_lists(nan_only, {});
    EXPECT_EQ(nan_min, (Vec2{kInf, 2}));
    EXPECT_EQ(nan_max, (Vec2{-kInf, 2}));

    const std::vector<Vec2> outer = {{0, 0}, {1, kNaN}};
    const std::vector<std::vector<Vec2>> inner = {{}, {{-3, 4}}, {{0.5, -1}}};
    // The 1 in the upper bound comes from the point whose y is NaN, and the lower bound combines
    // -3 and -1 from two different inner lists. An empty inner list adds nothing.
    const auto [lo, hi] = bounds_2d_of_point_lists(outer, inner);
    EXPECT_EQ(lo, (Vec2{-3, -1}));
    EXPECT_EQ(hi, (Vec2{1, 4}));
}

// 0xFFFFFFFF is never a vertex index: at most 0xFFFFFFFF vertices, numbered
// below it. Every pass that numbers vertices, edges or cells shares this guard.
TEST(TriangleMesh, IndexRoomStopsBelowTheReservedIndex)
{
    constexpr std::uint64_t limit = 0xFFFFFFFF;
    struct Case {
        std::uint64_t count, added;
        bool fits;
    };
    // The sum 7 + UINT64_MAX wraps to 6 and would seem to fit, so the guard cannot rely on a plain
    // addition. A count already over the limit is refused even when nothing is added.
    for (const Case& c : {Case{limit - 3, 3, true}, Case{0, limit, true}, Case{limit, 0, true},
                          Case{limit - 3, 4, false}, Case{limit, 1, false}, Case{0, limit + 1, false},
                          Case{limit + 1, 0, false}, Case{7, UINT64_MAX, false}, Case{UINT64_MAX, 0, false}}) {
        if (c.fits) {
            EXPECT_NO_THROW(check_vertex_index_room(c.count, c.added)) << c.count << " + " << c.added;
        } else {
            EXPECT_THROW(check_vertex_index_room(c.count, c.added), InternalError) << c.count << " + " << c.added;
        }
    }
    // A try block is used because the message is checked as well: the caller's label has to open
    // it.
    try {
        check_index_room(limit, 1, "weld vertex count");
        FAIL() << "no throw";
    } catch (const InternalError& e) {
        EXPECT_STREQ(e.what(), "weld vertex count exceeds the 32-bit index range");
    }
}

}  // namespace
}  // namespace morvalden
