// Vertex clustering:
// Rossignac, Borrel, "Multi-resolution 3D approximations for rendering complex scenes", 1993.
#include "terminal/scene/draft_mesh.h"

#include <cmath>

#include "core/numeric.h"
#include "core/point_hash.h"

namespace morvalden::terminal {
namespace {

// Marks a vertex that no triangle uses, and so one without a cluster.
constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// The mesh number is part of the key, so vertices of different meshes never merge and each
// triangle keeps its mesh's colour.
struct ClusterKey {
    std::uint32_t mesh = 0;
    std::uint64_t code = 0;
    friend constexpr bool operator==(const ClusterKey&, const ClusterKey&) = default;
};

struct ClusterKeyHash {
    std::size_t operator()(const ClusterKey& key) const noexcept
    {
        const std::uint64_t words[2] = {key.mesh, key.code};
        return static_cast<std::size_t>(hash_words(words, 2));
    }
};

// Three directions per axis, with the exact thresholds and NaN in the middle.
std::uint64_t normal_direction(float c) noexcept
{
    if (c > 0.38f) return 2;
    if (c < -0.38f) return 0;
    return 1;
}

// Packs the grid cell into 16 bits per axis and the normal bucket above them, from bit 48. With a
// cell size of 1, a point 2.5 units from `lo` along an axis is in cell 2 there.
std::uint64_t cell_code(const Vec3f& p, const Vec3f& n, const Vec3f& lo, float inv) noexcept
{
    auto cell = [&](int axis) -> std::uint64_t {
        const float scaled = (p[axis] - lo[axis]) * inv;
        // The cap keeps an index from spilling into the next axis's bits; everything farther out
        // shares the last cell.
        return std::min<std::uint64_t>(65535, saturating_floor<std::uint64_t>(static_cast<double>(scaled)));
    };
    // Buckets run from 0 to 26. Normals +Z and -Z give 14 and 12, so the two faces of a thin wall
    // stay apart even within one cell.
    const std::uint64_t bucket = 9 * normal_direction(n[0]) + 3 * normal_direction(n[1]) + normal_direction(n[2]);
    return cell(0) | (cell(1) << 16) | (cell(2) << 32) | (bucket << 48);
}

struct ClusterSums {
    Vec3f position{0.0f, 0.0f, 0.0f};
    Vec3f normal{0.0f, 0.0f, 0.0f};
    float count = 0.0f;
};

}  // namespace

// Works in three passes: give each used vertex a mesh, sum vertices into clusters, then rewrite
// the triangles in cluster numbers. The averages are only worked out once the triangle count shows
// that the proxy pays.
std::unique_ptr<ViewerScene> build_draft_mesh(const ViewerScene& source, float cell_size)
{
    // A zero, negative or NaN cell size falls back to 1e-12, so the inverse stays finite.
    const float inv = 1.0f / (cell_size > 1e-12f ? cell_size : 1e-12f);
    const std::size_t triangle_count = std::min(source.triangles.size(), source.triangle_mesh.size());
    const std::size_t vertex_count = source.positions.size();

    // A vertex shared by several meshes belongs to the last one that uses it.
    std::vector<std::uint32_t> vertex_mesh(vertex_count, kNone);
    for (std::size_t t = 0; t < triangle_count; ++t) {
        // at() throws on a corner outside the positions, which is why the later lookups by corner
        // need no check.
        for (std::uint32_t corner : source.triangles[t]) vertex_mesh.at(corner) = source.triangle_mesh[t];
    }

    std::vector<std::uint32_t> vertex_cluster(vertex_count, kNone);
    std::vector<ClusterSums> clusters;
    FlatIndexMap<ClusterKey, ClusterKeyHash> cluster_of;
    for (std::size_t v = 0; v < vertex_count; ++v) {
        if (vertex_mesh[v] == kNone) continue;
        const Vec3f& p = source.positions[v];
        const Vec3f& n = source.normals.at(v);
        const ClusterKey key{vertex_mesh[v], cell_code(p, n, source.bounds_min, inv)};
        const auto next = static_cast<std::uint32_t>(clusters.size());
        const std::uint32_t c = cluster_of.insert(key, next);
        // Stored indices are all below the current cluster count, so getting `next` back means the
        // key was new.
        if (c == next) clusters.emplace_back();
        vertex_cluster[v] = c;
        ClusterSums& sums = clusters[c];
        for (int k = 0; k < 3; ++k) {
            sums.position[k] += p[k];
            sums.normal[k] += n[k];
        }
        sums.count += 1.0f;
    }

    std::vector<Triangle> triangles;
    std::vector<std::uint32_t> triangle_mesh;
    for (std::size_t t = 0; t < triangle_count; ++t) {
        const Triangle& tri = source.triangles[t];
        const Triangle merged{vertex_cluster[tri[0]], vertex_cluster[tri[1]], vertex_cluster[tri[2]]};
        // Two corners in one cluster leave a triangle without area.
        if (merged[0] == merged[1] || merged[1] == merged[2] || merged[0] == merged[2]) continue;
        triangles.push_back(merged);
        triangle_mesh.push_back(source.triangle_mesh[t]);
    }
    // Of 1000 source triangles, 500 left are accepted and 501 are not.
    if (source.triangles.size() < 2 * triangles.size()) return nullptr;

    auto proxy = std::make_unique<ViewerScene>();
    proxy->origin = source.origin;
    proxy->bounds_min = source.bounds_min;
    proxy->bounds_max = source.bounds_max;
    proxy->positions.reserve(clusters.size());
    proxy->normals.reserve(clusters.size());
    for (const ClusterSums& c : clusters) {
        // A cluster is created only when a vertex is about to join it, so its count is at least 1.
        proxy->positions.push_back({c.position[0] / c.count, c.position[1] / c.count, c.position[2] / c.count});
        const Vec3f& s = c.normal;
        const float length = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
        // Normals that cancel out exactly have no direction and get -Z instead.
        proxy->normals.push_back(length == 0.0f ? Vec3f{0.0f, 0.0f, -1.0f}
                                                : Vec3f{s[0] / length, s[1] / length, s[2] / length});
    }
    proxy->triangles = std::move(triangles);
    proxy->triangle_mesh = std::move(triangle_mesh);
    proxy->mesh_colour = source.mesh_colour;
    proxy->palette = source.palette;
    proxy->polyline_points = source.polyline_points;
    proxy->polylines = source.polylines;
    return proxy;
}

// A null result is remembered like a proxy, so a scene that does not pay is not clustered again.
// If the build throws, call_once leaves the flag unset and the next request tries again. The
// scene's draft cell keeps ownership of the returned proxy.
const ViewerScene* scene_draft(const ViewerScene& scene, float cell_size)
{
    DraftCell& cell = *scene.draft;
    std::call_once(cell.once, [&] { cell.proxy = build_draft_mesh(scene, cell_size); });
    return cell.proxy.get();
}

}  // namespace morvalden::terminal
