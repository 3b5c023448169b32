/*
 * Turns a document's node tree and placements into the nodes, meshes and materials of a glTF
 * builder. The constructor groups placements by owning node and marks instance targets, which has
 * to happen before run starts the walk. From there emit visits a root's subtree depth first, and
 * assemble writes a node once its children are done, so child indices are known when the parent is
 * added. Geometry and meshes go through two caches that last for the whole export, so placements
 * under different roots share them too.
 */
#include "scene_export/gltf_scene.h"

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

namespace morvalden {
namespace {

constexpr std::array<float, 4> kDefaultColour{0.62f, 0.64f, 0.67f, 1.0f};

bool is_identity(const Transform& t) noexcept { return t == Transform{}; }

// Column by column, as glTF stores matrices: the three axes, then the translation. Unit axes moved
// by (1, 2, 3) end in 1, 2, 3, 1. The identity gives none, so the node carries no matrix.
std::optional<std::array<float, 16>> placement_matrix(const Transform& t)
{
    if (is_identity(t)) return std::nullopt;
    const auto f = [](double v) { return static_cast<float>(v); };
    return std::array<float, 16>{f(t.x.x), f(t.x.y), f(t.x.z), 0.0f, f(t.y.x), f(t.y.y), f(t.y.z), 0.0f,
                                 f(t.z.x), f(t.z.y), f(t.z.z), 0.0f, f(t.translation.x), f(t.translation.y),
                                 f(t.translation.z), 1.0f};
}

class SceneEmitter {
public:
    explicit SceneEmitter(const SceneSource& scene) : scene_(scene), visited_(scene.nodes.size(), 0)
    {
        builder_.flip = scene.flip;
        groups_.resize(scene.nodes.size());
        for (std::size_t i = 0; i < scene.placements.size(); ++i) {
            const NodeIndex owner = scene.placements[i].select;
            // A placement whose owner is outside the node table joins no group and is therefore
            // not written.
            if (owner < groups_.size()) groups_[owner].push_back(i);
        }
        // Marking the targets before the walk makes claim refuse them, whether they are reached as
        // a root or as a child.
        for (const SceneNode& node : scene.nodes) {
            if (node.instance_of && *node.instance_of < visited_.size()) visited_[*node.instance_of] = kTarget;
        }
    }

    // Moves the builder out, so an emitter is good for one run; the && qualifier makes the caller
    // give it up.
    GltfBuilder run() &&
    {
        for (const NodeIndex root : roots()) {
            if (const std::optional<std::size_t> node = emit(root)) builder_.scene_nodes.push_back(*node);
        }
        return std::move(builder_);
    }

private:
    static constexpr std::uint8_t kTarget = 1;   // written only through its instances
    static constexpr std::uint8_t kVisited = 2;  // already on the way or written

    struct Frame {
        NodeIndex node;
        std::size_t next_child = 0;
        std::vector<std::size_t> children;  // glTF nodes of the children emitted so far
    };

    std::vector<NodeIndex> roots() const
    {
        // Listed roots take precedence; the search for nodes without a parent serves documents
        // that list none.
        if (!scene_.roots.empty()) return {scene_.roots.begin(), scene_.roots.end()};
        std::vector<NodeIndex> parentless;
        for (std::size_t i = 0; i < scene_.nodes.size(); ++i) {
            if (!scene_.nodes[i].parent) parentless.push_back(static_cast<NodeIndex>(i));
        }
        return parentless;
    }

    // Claims a node for writing; false for an index out of range, an instance
    // target or a node met before (a cycle, or a node listed under two parents).
    bool claim(NodeIndex n)
    {
        if (n >= visited_.size() || visited_[n] != 0) return false;
        visited_[n] = kVisited;
        return true;
    }

    // Depth first on an explicit stack: each frame finishes once its children have.
    std::optional<std::size_t> emit(NodeIndex root)
    {
        if (!claim(root)) return std::nullopt;
        std::vector<Frame> stack;
        stack.push_back({root, 0, {}});
        std::optional<std::size_t> result;
        while (!stack.empty()) {
            Frame& top = stack.back();
            const std::vector<NodeIndex>& children = scene_.nodes[top.node].children;
            if (top.next_child < children.size()) {
                // The counter advances before the push, because push_back may move the frames and
                // leave top dangling. The loop then starts over and fetches the top again.
                const NodeIndex child = children[top.next_child++];
                if (claim(child)) stack.push_back({child, 0, {}});
                continue;
            }
            Frame done = std::move(stack.back());
            stack.pop_back();
            const std::optional<std::size_t> node = assemble(done.node, std::move(done.children));
            // A node that shows nothing and has no written children leaves no trace in its
            // parent's list.
            if (!node) continue;
            if (stack.empty()) {
                result = node;
            } else {
                stack.back().children.push_back(*node);
            }
        }
        return result;
    }

    // A lone placement without children becomes the document node itself, taking its name.
    // Otherwise a group node without a mesh is added last: with child 5 already written and two
    // placements, the entries become 6 and 7, and group 8 lists 5, 6, 7.
    std::optional<std::size_t> assemble(NodeIndex n, std::vector<std::size_t> children)
    {
        std::vector<GltfNode> entries;
        for (const std::size_t position : groups_[n]) {
            if (std::optional<GltfNode> entry = placement_entry(scene_.placements[position])) {
                entries.push_back(std::move(*entry));
            }
        }
        const std::string& name = scene_.nodes[n].name;
        if (children.empty() && entries.empty()) return std::nullopt;
        if (children.empty() && entries.size() == 1) {
            GltfNode single = std::move(entries.front());
            single.name = name;
            return add_node(std::move(single));
        }
        for (GltfNode& entry : entries) children.push_back(add_node(std::move(entry)));
        return add_node({std::nullopt, name, std::move(children), std::nullopt});
    }

    std::size_t add_node(GltfNode node)
    {
        builder_.nodes.push_back(std::move(node));
        return builder_.nodes.size() - 1;
    }

    // The owning node's first colour wins over the drawn node's, so an instance can recolour what
    // it shows.
    std::array<float, 4> placement_colour(const Placement& p) const
    {
        for (const NodeIndex n : {p.select, p.geometry}) {
            if (n < scene_.nodes.size() && !scene_.nodes[n].colours.empty()) {
                const Color4f& c = scene_.nodes[n].colours.front();
                return {c.r, c.g, c.b, c.a};
            }
        }
        return kDefaultColour;
    }

    // Absence is cached as well, so a node without a mesh is looked up once. The returned
    // reference survives later insertions, since unordered_map does not move its elements when it
    // rehashes.
    const std::optional<MeshAccessors>& geometry_of(NodeIndex n)
    {
        auto found = geometry_.find(n);
        if (found != geometry_.end()) return found->second;
        std::optional<MeshAccessors> geometry;
        if (const TriangleMesh* mesh = scene_.node_mesh ? scene_.node_mesh(n) : nullptr) {
            geometry = add_mesh_geometry(builder_, *mesh);
        }
        return geometry_.emplace(n, geometry).first->second;
    }

    // The mesh node of one placement (named after the drawn node), or none when
    // the drawn node has no geometry. The material is resolved first, so a new
    // colour is kept even when the geometry turns out to be missing.
    std::optional<GltfNode> placement_entry(const Placement& p)
    {
        GltfMaterial material = default_gltf_material();
        material.base_color = placement_colour(p);
        const std::size_t material_index = add_material(builder_, material);

        // A glTF mesh ties geometry to a material, hence the pair as key. One node drawn in red,
        // red and blue has its geometry converted once and yields two meshes.
        const std::pair<NodeIndex, std::size_t> key{p.geometry, material_index};
        std::size_t mesh_index = 0;
        if (const auto found = meshes_.find(key); found != meshes_.end()) {
            mesh_index = found->second;
        } else {
            const std::optional<MeshAccessors>& geometry = geometry_of(p.geometry);
            if (!geometry) return std::nullopt;
            mesh_index = add_gltf_mesh(builder_, *geometry, material_index);
            meshes_.emplace(key, mesh_index);
        }
        const std::string name =
            p.geometry < scene_.nodes.size() ? scene_.nodes[p.geometry].name : std::string();
        return GltfNode{mesh_index, name, {}, placement_matrix(p.transform)};
    }

    // Held by reference: the scene must outlive the emitter.
    const SceneSource& scene_;
    GltfBuilder builder_;
    // By node index: 0 while untouched, else kTarget or kVisited.
    std::vector<std::uint8_t> visited_;
    std::vector<std::vector<std::size_t>> groups_;  // placement positions by owning node
    std::unordered_map<NodeIndex, std::optional<MeshAccessors>> geometry_;
    std::map<std::pair<NodeIndex, std::size_t>, std::size_t> meshes_;
};

}  // namespace

GltfBuilder build_gltf_scene(const SceneSource& scene) { return SceneEmitter(scene).run(); }

}  // namespace morvalden
