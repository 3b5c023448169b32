#pragma once
// Models made in code for the document tests and benchmarks: each node's mesh
// comes from a builder of the test's own, so that tests can count how often a
// builder runs, make it slow or make it fail.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "document/scene/loaded_scene.h"
#include "document/scene_model/scene_model_scene.h"

namespace morvalden::test {

// A closed tetrahedron of the given size at `offset`, counter-clockwise from
// outside, with vertex normals.
inline TriangleMesh tetrahedron(Vec3 offset, double size = 1.0)
{
    TriangleMesh m;
    const Vec3 corners[4] = {{0, 0, 0}, {size, 0, 0}, {0, size, 0}, {0, 0, size}};
    for (Vec3 c : corners) push_vertex(m, c + offset, normalized_or_z(c - Vec3{0.25, 0.25, 0.25} * size), {});
    push_triangle_indices(m, 0, 2, 1);
    push_triangle_indices(m, 0, 1, 3);
    push_triangle_indices(m, 0, 3, 2);
    push_triangle_indices(m, 1, 2, 3);
    return m;
}

// A node of a flat model: a root with geometry and the identity transform.
inline SceneNode geometry_node(NodeIndex key, std::string name = {})
{
    SceneNode n;
    n.key = key;
    n.name = std::move(name);
    n.has_geometry = true;
    return n;
}

// Per-node call counters shared between a test and the builders it hands out.
class BuildCounts {
public:
    explicit BuildCounts(std::size_t n) : counts_(std::make_shared<std::vector<std::atomic<int>>>(n)) {}
    int operator[](std::size_t i) const { return (*counts_)[i].load(); }
    void hit(std::size_t i) const { (*counts_)[i].fetch_add(1); }

private:
    std::shared_ptr<std::vector<std::atomic<int>>> counts_;
};

// Builders of tetrahedra at (i, 0, 0); `work` extra evaluations of a little
// trigonometry per node stand in for tessellation time.
inline std::vector<NodeBuilder> tetrahedron_builders(std::size_t n, BuildCounts counts, int work = 0)
{
    std::vector<NodeBuilder> builders;
    builders.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        builders.push_back([i, counts, work] {
            counts.hit(i);
            double spin = 0.0;
            for (int k = 0; k < work; ++k) spin += std::sin(spin + k);
            NodeBuild built;
            built.mesh = tetrahedron({static_cast<double>(i) + spin * 0.0, 0, 0});
            built.edge_polylines = {{{static_cast<double>(i), 0, 0}, {static_cast<double>(i) + 1, 0, 0}}};
            return built;
        });
    }
    return builders;
}

// n root nodes, each meshed by its builder; metres per unit 0.001.
inline LoadedScene flat_scene(std::vector<NodeBuilder> builders)
{
    LoadedScene loaded;
    for (std::size_t i = 0; i < builders.size(); ++i) {
        loaded.nodes.push_back(geometry_node(i, "node " + std::to_string(i)));
        loaded.roots.push_back(i);
    }
    loaded.scene = make_scene(scene_new_default(std::move(builders), "brep"));
    loaded.metres_per_unit = 0.001;
    return loaded;
}

}  // namespace morvalden::test
