/*
 * Filters out invalid triangles, orders the rest by centroid into runs, and pours each run through
 * a MeshletFiller. The filler keeps one open meshlet and a map from source vertices to its local
 * numbers; it closes the meshlet when a cap would be exceeded, and the caller closes it at the end
 * of each run. Closing computes the box, stores the meshlet and resets the map for the next one.
 */
#include "meshlet/meshlet_split.h"

#include <limits>

#include "core/index_room.h"
#include "core/numeric.h"
#include "meshlet/spatial_runs.h"

namespace morvalden {
namespace {

// Cannot clash with a local number: those stay below max_vertices, which is at most this value.
constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// Fills meshlets from the ordered triangles, one run at a time, with a map
// from source vertices to the open meshlet's local numbers.
class MeshletFiller {
public:
    // The mesh is held by reference and must outlive the filler.
    MeshletFiller(const TriangleMesh& mesh, std::uint32_t max_triangles, std::uint32_t max_vertices)
        : mesh_(mesh),
          with_normals_(mesh.normals.size() == mesh.positions.size()),
          max_triangles_(max_triangles),
          max_vertices_(max_vertices),
          local_(mesh.positions.size(), kNone)
    {
    }

    void add(std::uint32_t triangle)
    {
        const std::uint32_t* corners = &mesh_.indices[std::size_t{triangle} * 3];
        std::uint32_t fresh = 0;
        // Counting per corner is right only because the three indices differ; a repeated new
        // vertex would count twice.
        for (int j = 0; j < 3; ++j) fresh += local_[corners[j]] == kNone;
        const std::size_t triangles = open_.mesh.indices.size() / 3;
        // Tested before anything is added. With a cap of 64 vertices, 63 held and 2 fresh make 65,
        // so the triangle opens a new meshlet, where all three of its corners are new again.
        if (triangles > 0 && (triangles >= max_triangles_ || open_.mesh.positions.size() + fresh > max_vertices_)) {
            close();
        }
        for (int j = 0; j < 3; ++j) {
            const std::uint32_t v = corners[j];
            if (local_[v] == kNone) {
                local_[v] = static_cast<std::uint32_t>(open_.mesh.positions.size());
                used_.push_back(v);
                open_.mesh.positions.push_back(mesh_.positions[v]);
                if (with_normals_) open_.mesh.normals.push_back(mesh_.normals[v]);
            }
            open_.mesh.indices.push_back(local_[v]);
        }
    }

    // Ends the open meshlet, if it holds a triangle.
    void close()
    {
        // Resets just the entries in use, so closing costs time by the meshlet's size and not by
        // that of the whole source mesh.
        for (const std::uint32_t v : used_) local_[v] = kNone;
        used_.clear();
        if (open_.mesh.indices.empty()) return;
        Meshlet& m = open_;
        m.bounds_min = m.bounds_max = m.mesh.positions.front();
        for (const Vec3 p : m.mesh.positions) {
            m.bounds_min = {min_ignore_nan(m.bounds_min.x, p.x), min_ignore_nan(m.bounds_min.y, p.y),
                            min_ignore_nan(m.bounds_min.z, p.z)};
            m.bounds_max = {max_ignore_nan(m.bounds_max.x, p.x), max_ignore_nan(m.bounds_max.y, p.y),
                            max_ignore_nan(m.bounds_max.z, p.z)};
        }
        // The size before the push is the number this meshlet is about to get.
        m.group = static_cast<std::uint32_t>(out_.size());
        out_.push_back(std::move(m));
        open_ = Meshlet{};
    }

    // Leaves out the open meshlet, so close has to come first.
    std::vector<Meshlet> take() { return std::move(out_); }

private:
    const TriangleMesh& mesh_;
    bool with_normals_;
    std::uint32_t max_triangles_;
    std::uint32_t max_vertices_;
    std::vector<std::uint32_t> local_;  // per source vertex, kNone outside the open meshlet
    std::vector<std::uint32_t> used_;   // source vertices of the open meshlet
    Meshlet open_;
    std::vector<Meshlet> out_;
};

}  // namespace

std::vector<Meshlet> split_into_meshlets(const TriangleMesh& mesh, std::uint32_t max_triangles,
                                         std::uint32_t max_vertices)
{
    // Under three vertices not even one triangle would fit.
    if (max_triangles == 0 || max_vertices < 3) return {};
    const std::size_t n = mesh.positions.size();
    check_index_room(mesh.triangle_count(), 0, "meshlet source triangle count");
    std::vector<SpatialEntry> triangles;
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        const std::uint32_t i0 = mesh.indices[t * 3], i1 = mesh.indices[t * 3 + 1], i2 = mesh.indices[t * 3 + 2];
        // The range tests must come before the centroid, which reads positions through these
        // indices.
        if (i0 >= n || i1 >= n || i2 >= n || i0 == i1 || i1 == i2 || i0 == i2) continue;
        const Vec3 centroid = ((mesh.positions[i0] + mesh.positions[i1]) + mesh.positions[i2]) / 3.0;
        triangles.push_back({centroid, static_cast<std::uint32_t>(t)});
    }
    if (triangles.empty()) return {};
    MeshletFiller filler(mesh, max_triangles, max_vertices);
    // Ten valid triangles with a cap of 4 come as runs of 4, 4 and 2. A tight vertex cap can cut a
    // run into more meshlets.
    for (const auto& [start, end] : spatial_runs(triangles, max_triangles)) {
        for (std::size_t i = start; i < end; ++i) filler.add(triangles[i].id);
        filler.close();
    }
    return filler.take();
}

}  // namespace morvalden
