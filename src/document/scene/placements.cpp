/*
 * Flattens a node tree into a list of placements. Marking passes come first: nodes reachable from
 * the roots, instance targets with what lies below them, and nodes below geometry. A final pass in
 * index order then either hands an instance to the expander or places a plain geometry node
 * directly. The expander keeps its own stack and appends to the same output vector, so placements
 * come out in the order of that pass.
 */
#include "document/scene/placements.h"

#include <cstdint>

namespace morvalden {
namespace {

// Marks every node reached from `start` through children (explicit stack).
void mark_reachable(std::span<const SceneNode> nodes, std::vector<NodeIndex> stack, std::vector<std::uint8_t>& seen)
{
    const std::size_t n = nodes.size();
    while (!stack.empty()) {
        const NodeIndex q = stack.back();
        stack.pop_back();
        // A node can be pushed more than once, by two parents or by a cycle; it is marked when
        // popped, so the later copies are dropped here and the walk ends.
        if (q >= n || seen[q]) continue;
        seen[q] = 1;
        for (NodeIndex c : nodes[q].children) stack.push_back(c);
    }
}

class InstanceExpander {
public:
    InstanceExpander(std::span<const SceneNode> nodes, std::span<const std::uint8_t> covered, std::vector<Placement>& out)
        : nodes_(nodes), covered_(covered), on_path_(nodes.size(), 0), out_(out)
    {
    }

    // Places the target, then each direct child; instances among the children
    // expand the same way. Iterative, so the nesting depth of a file cannot
    // exhaust the stack; the targets on the current path stop a cycle.
    void expand(NodeIndex target, NodeIndex select, const Transform& m)
    {
        select_ = select;
        enter(target, m);
        while (!stack_.empty()) {
            Frame& top = stack_.back();
            const std::vector<NodeIndex>& children = nodes_[top.target].children;
            if (top.next_child >= children.size()) {
                // Leaving the path lets a later instance expand the same target again; only a
                // target still open above counts as a cycle.
                on_path_[top.target] = 0;
                stack_.pop_back();
                continue;
            }
            const NodeIndex c = children[top.next_child++];
            if (c >= nodes_.size()) continue;
            // The target's own transform is left out of the product, because a child's transform
            // already places it in the model's space.
            const Transform mc = compose_transforms(top.transform, nodes_[c].transform);
            if (nodes_[c].instance_of) {
                enter(*nodes_[c].instance_of, mc);  // may reallocate the stack: `top` is not used after
            } else if (nodes_[c].has_geometry && !covered_[c]) {
                out_.push_back({mc, c, select_});
            }
        }
    }

private:
    struct Frame {
        NodeIndex target;
        Transform transform;
        std::size_t next_child;
    };

    void enter(NodeIndex target, const Transform& m)
    {
        if (target >= nodes_.size() || on_path_[target] || covered_[target]) return;
        const SceneNode& node = nodes_[target];
        if (node.has_geometry) out_.push_back({compose_transforms(m, node.transform), target, select_});
        on_path_[target] = 1;
        stack_.push_back({target, m, 0});
    }

    std::span<const SceneNode> nodes_;
    std::span<const std::uint8_t> covered_;
    std::vector<std::uint8_t> on_path_;
    std::vector<Frame> stack_;
    std::vector<Placement>& out_;
    NodeIndex select_ = 0;
};

}  // namespace

std::vector<std::uint8_t> nodes_below_geometry(std::span<const SceneNode> nodes)
{
    std::vector<NodeIndex> starts;
    for (const SceneNode& node : nodes) {
        // The walk starts at the children, so a node's own geometry does not cover it.
        if (node.has_geometry) starts.insert(starts.end(), node.children.begin(), node.children.end());
    }
    std::vector<std::uint8_t> covered(nodes.size(), 0);
    mark_reachable(nodes, std::move(starts), covered);
    return covered;
}

std::vector<Placement> collect_placements(std::span<const SceneNode> nodes, std::span<const NodeIndex> roots)
{
    const std::size_t n = nodes.size();
    std::vector<Placement> out;

    std::vector<std::uint8_t> reachable(n, 0);
    // With no roots the marks stay zero and the final pass ignores them.
    if (!roots.empty()) mark_reachable(nodes, std::vector<NodeIndex>(roots.begin(), roots.end()), reachable);

    std::vector<std::uint8_t> is_target(n, 0);
    std::vector<NodeIndex> definition_starts;
    for (const SceneNode& node : nodes) {
        if (!node.instance_of || *node.instance_of >= n) continue;
        const NodeIndex t = *node.instance_of;
        // A target shared by many instances contributes its children once.
        if (is_target[t]) continue;
        is_target[t] = 1;
        definition_starts.insert(definition_starts.end(), nodes[t].children.begin(), nodes[t].children.end());
    }
    std::vector<std::uint8_t> in_definition(n, 0);
    mark_reachable(nodes, std::move(definition_starts), in_definition);

    const std::vector<std::uint8_t> covered = nodes_below_geometry(nodes);
    InstanceExpander expander(nodes, covered, out);
    for (NodeIndex q = 0; q < n; ++q) {
        const SceneNode& node = nodes[q];
        if ((!roots.empty() && !reachable[q]) || covered[q]) continue;
        if (node.instance_of) {
            expander.expand(*node.instance_of, node.key, node.transform);
            continue;
        }
        // If node 5 instances node 2, whose child 3 holds geometry, is_target marks 2 and
        // in_definition marks 3, so 3 is placed by expanding 5 and not again here.
        if (node.has_geometry && !in_definition[q] && !is_target[q])
            out.push_back({node.transform, q, node.geometry ? *node.geometry : node.key});
    }
    return out;
}

}  // namespace morvalden
