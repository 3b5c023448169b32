/*
 * Adds caller-supplied meshes and polylines to a scene. Each add function first checks its input
 * and returns a message if it is bad, then reserves room, drops the draft and only then appends.
 * Points pass through the optional transform in double precision and are stored as floats relative
 * to the scene's origin, widening the bounds on the way. Meshes refer to shared palette entries by
 * index, while each polyline carries its own colour.
 */
#include "terminal/scene/scene_append.h"

#include <cmath>
#include <limits>

#include "core/error.h"
#include "core/number_text.h"
#include "core/numeric.h"

namespace morvalden::terminal {
namespace {

std::string null_message(const char* operation, const char* argument, std::uint64_t count)
{
    std::string text = operation;
    text += ": ";
    text += argument;
    text += " is null but its count is ";
    append_number(text, count);
    return text;
}

// Reserves room for `extra` more elements with geometric growth, so that many
// small additions stay linear overall. Everything that can fail for lack of
// memory happens here, before the scene is touched.
template <class T>
void reserve_more(std::vector<T>& items, std::size_t extra)
{
    // Asking for 10 more with 100 of 100 used reserves 200, not 110.
    const std::size_t needed = items.size() + extra;
    if (needed <= items.capacity()) return;
    items.reserve(std::max(needed, items.capacity() * 2));
}

// The matrix is column-major with the translation in m[12] to m[14]; the bottom row is not read,
// so there is no perspective divide. A null matrix means identity.
std::array<double, 3> transform_point(const double* m, const float* p)
{
    const double x = p[0];
    const double y = p[1];
    const double z = p[2];
    if (m == nullptr) return {x, y, z};
    return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
            m[2] * x + m[6] * y + m[10] * z + m[14]};
}

constexpr Vec3f kNoNormal{0.0f, 0.0f, -1.0f};

Vec3f normalized_or_default(Vec3f n)
{
    const float squared = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    // Written as a negated test so that NaN also takes the default, as a zero length does.
    if (!(squared > 0.0f)) return kNoNormal;
    const float length = std::sqrt(squared);
    return {n[0] / length, n[1] / length, n[2] / length};
}

// Stores a point relative to the origin (fixing the origin at the first point
// ever stored) and widens the bounds; a NaN component never moves a bound.
Vec3f store_relative(ViewerScene& scene, const std::array<double, 3>& world)
{
    if (!scene.origin) scene.origin = world;
    const std::array<double, 3>& o = *scene.origin;
    // Subtracting in double before narrowing keeps detail far from zero: near 100,000,000 floats
    // are 8 apart, yet a point 0.25 from an origin there is stored as exactly 0.25.
    const Vec3f p{static_cast<float>(world[0] - o[0]), static_cast<float>(world[1] - o[1]),
                  static_cast<float>(world[2] - o[2])};
    for (int k = 0; k < 3; ++k) {
        if (p[k] < scene.bounds_min[k]) scene.bounds_min[k] = p[k];
        if (p[k] > scene.bounds_max[k]) scene.bounds_max[k] = p[k];
    }
    return p;
}

// Returns the entry of an equal colour if there is one, so meshes of the same colour share one
// palette index.
std::uint32_t palette_index(ViewerScene& scene, Rgb colour)
{
    const std::uint32_t key = packed(colour);
    const std::uint32_t found = scene.palette_lookup.find(key);
    if (found != scene.palette_lookup.kAbsent) return found;
    const auto index = static_cast<std::uint32_t>(scene.palette.size());
    // The lookup may allocate and goes first; the caller has already reserved the palette slot, so
    // the push after it does not reallocate.
    scene.palette_lookup.insert(key, index);
    scene.palette.push_back(colour);
    return index;
}

// Uses only the 3 x 3 part of the matrix, since a direction is not affected by translation. Adds
// one normal per vertex, which keeps normals in step with positions.
void append_given_normals(ViewerScene& scene, const MeshInput& mesh)
{
    const double* m = mesh.transform;
    for (std::uint32_t v = 0; v < mesh.vertex_count; ++v) {
        const float* n = mesh.normals + std::size_t{v} * 3;
        const double x = n[0];
        const double y = n[1];
        const double z = n[2];
        Vec3f t{n[0], n[1], n[2]};
        if (m != nullptr) {
            t = {static_cast<float>(m[0] * x + m[4] * y + m[8] * z), static_cast<float>(m[1] * x + m[5] * y + m[9] * z),
                 static_cast<float>(m[2] * x + m[6] * y + m[10] * z)};
        }
        scene.normals.push_back(normalized_or_default(t));
    }
}

// Area-weighted face normals summed at each vertex: larger faces weigh more.
void append_computed_normals(ViewerScene& scene, std::size_t base, std::size_t first_triangle)
{
    // Needs the new positions and triangles in place already, and normals for just the earlier
    // vertices, so that the added entries are the new vertices' sums starting at zero.
    scene.normals.resize(scene.positions.size(), Vec3f{0.0f, 0.0f, 0.0f});
    for (std::size_t t = first_triangle; t < scene.triangles.size(); ++t) {
        const Triangle& tri = scene.triangles[t];
        const Vec3f& p0 = scene.positions[tri[0]];
        const Vec3f& p1 = scene.positions[tri[1]];
        const Vec3f& p2 = scene.positions[tri[2]];
        const float ax = p1[0] - p0[0], ay = p1[1] - p0[1], az = p1[2] - p0[2];
        const float bx = p2[0] - p0[0], by = p2[1] - p0[1], bz = p2[2] - p0[2];
        // The cross product is twice as long as the face's area: legs of 2 and 3 at a right angle
        // give length 6. Leaving it unnormalized is what provides the weighting.
        const Vec3f face{ay * bz - az * by, az * bx - ax * bz, ax * by - ay * bx};
        for (std::uint32_t corner : tri) {
            Vec3f& n = scene.normals[corner];
            n[0] += face[0];
            n[1] += face[1];
            n[2] += face[2];
        }
    }
    // A vertex that no triangle uses still has a zero sum here and gets the default normal.
    for (std::size_t v = base; v < scene.normals.size(); ++v) scene.normals[v] = normalized_or_default(scene.normals[v]);
}

}  // namespace

// Null gives no colour, which leaves the choice of a default to the caller. Components are clamped
// to 0 .. 1 and scaled, so 0.2 becomes 51 and 1.5 becomes 255; NaN becomes 0.
std::optional<Rgb> convert_colour(const float* rgb)
{
    if (rgb == nullptr) return std::nullopt;
    auto component = [](float c) -> std::uint8_t {
        if (std::isnan(c)) return 0;
        const float clamped = c < 0.0f ? 0.0f : (c > 1.0f ? 1.0f : c);
        return saturating_round<std::uint8_t>(static_cast<double>(clamped * 255.0f));
    };
    return Rgb{component(rgb[0]), component(rgb[1]), component(rgb[2])};
}

// Returns a message when the input is refused and nothing otherwise, including when there is no
// triangle to add. Every check comes before the first change, so a refused mesh leaves the scene
// as it was.
std::optional<std::string> add_mesh(ViewerScene& scene, const MeshInput& mesh)
{
    if (mesh.index_count != 0 && mesh.indices == nullptr) return null_message("add_mesh", "indices", mesh.index_count);
    for (std::uint32_t i = 0; i < mesh.index_count; ++i) {
        if (mesh.indices[i] < mesh.vertex_count) continue;
        std::string text = "add_mesh: index ";
        append_number(text, mesh.indices[i]);
        text += " is past the ";
        append_number(text, mesh.vertex_count);
        text += " vertices";
        return text;
    }
    if (mesh.vertex_count != 0 && mesh.positions == nullptr) {
        return null_message("add_mesh", "positions", std::uint64_t{3} * mesh.vertex_count);
    }
    const std::optional<Rgb> colour = convert_colour(mesh.rgb);
    // Placed after the checks so that bad input is reported even when it holds no whole triangle.
    if (mesh.vertex_count == 0 || mesh.index_count < 3) return std::nullopt;
    // Triangle corners are 32-bit indices into all positions of the scene.
    if (scene.positions.size() + mesh.vertex_count > std::numeric_limits<std::uint32_t>::max()) {
        return std::string("add_mesh: the scene cannot hold more than 4294967295 vertices");
    }

    // One or two indices left over are ignored: 7 indices make 2 triangles.
    const std::size_t triangle_count = mesh.index_count / 3;
    reserve_more(scene.positions, mesh.vertex_count);
    reserve_more(scene.normals, mesh.vertex_count);
    reserve_more(scene.triangles, triangle_count);
    reserve_more(scene.triangle_mesh, triangle_count);
    reserve_more(scene.mesh_colour, 1);
    reserve_more(scene.palette, 1);
    // A draft made from the earlier contents would lack this mesh.
    reset_draft(scene);
    // The one step left that may allocate; it runs before any list grows.
    const std::uint32_t colour_index = palette_index(scene, colour.value_or(kDefaultMeshColour));

    // Taken before any push: the mesh's own indices count from 0 and are shifted by this base to
    // address the scene's list.
    const std::size_t base = scene.positions.size();
    // Each mesh adds one mesh_colour entry, at the end of this function, so the present size is
    // this mesh's number.
    const auto mesh_number = static_cast<std::uint32_t>(scene.mesh_colour.size());
    for (std::uint32_t v = 0; v < mesh.vertex_count; ++v) {
        scene.positions.push_back(store_relative(scene, transform_point(mesh.transform, mesh.positions + std::size_t{v} * 3)));
    }
    const std::size_t first_triangle = scene.triangles.size();
    for (std::size_t t = 0; t < triangle_count; ++t) {
        const std::uint32_t* corner = mesh.indices + 3 * t;
        const auto b = static_cast<std::uint32_t>(base);
        scene.triangles.push_back({b + corner[0], b + corner[1], b + corner[2]});
        scene.triangle_mesh.push_back(mesh_number);
    }
    if (mesh.normals != nullptr) {
        append_given_normals(scene, mesh);
    } else {
        append_computed_normals(scene, base, first_triangle);
    }
    scene.mesh_colour.push_back(colour_index);
    return std::nullopt;
}

// Follows the same order as add_mesh: check, reserve, drop the draft, append. Points beyond the
// sum of the counts are ignored.
std::optional<std::string> add_polylines(ViewerScene& scene, const PolylineInput& lines)
{
    if (lines.polyline_count != 0 && lines.counts == nullptr) {
        return null_message("add_polylines", "counts", lines.polyline_count);
    }
    // Summed in 64 bits because 32-bit counts could wrap and slip past the comparison below.
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < lines.polyline_count; ++i) total += lines.counts[i];
    if (total > lines.point_count) {
        std::string text = "add_polylines: the counts add up to ";
        append_number(text, total);
        text += " points, only ";
        append_number(text, lines.point_count);
        text += " given";
        return text;
    }
    if (lines.point_count != 0 && lines.points == nullptr) {
        return null_message("add_polylines", "points", std::uint64_t{3} * lines.point_count);
    }
    const std::optional<Rgb> colour = convert_colour(lines.rgb);
    // `total` also includes lines too short to be kept, so this is an upper bound on what gets
    // stored.
    if (scene.polyline_points.size() + total > std::numeric_limits<std::uint32_t>::max()) {
        return std::string("add_polylines: the scene cannot hold more than 4294967295 polyline points");
    }
    reserve_more(scene.polyline_points, static_cast<std::size_t>(total));
    reserve_more(scene.polylines, lines.polyline_count);

    reset_draft(scene);
    std::size_t next = 0;
    for (std::uint32_t i = 0; i < lines.polyline_count; ++i) {
        const std::uint32_t c = lines.counts[i];
        const std::size_t first = next;
        // Advances before the short-line test so that skipped points are still stepped over.
        // Counts 3, 1, 2 start at points 0, 3 and 4; the second line is dropped and the third
        // reads points 4 and 5.
        next += c;
        if (c < 2) continue;
        const auto start = static_cast<std::uint32_t>(scene.polyline_points.size());
        for (std::size_t k = first; k < first + c; ++k) {
            scene.polyline_points.push_back(store_relative(scene, transform_point(lines.transform, lines.points + k * 3)));
        }
        // The flag tells a line given without a colour from one whose colour equals the filler
        // value.
        scene.polylines.push_back({start, c, colour.has_value(), colour.value_or(Rgb{})});
    }
    return std::nullopt;
}

}  // namespace morvalden::terminal
