/*
 * Adds nodes to the scene tables and finds or creates the chain of assembly nodes for a path.
 * assembly_parent_node walks the path from the top, looks up each prefix in the caller's chain map
 * and pushes a node only for a prefix not seen before. The map holds indices into the tables, so
 * the two must be kept together.
 */
#include "step_reader/assembly_chains.h"

#include "core/error.h"
#include "step_reader/value_readers.h"

namespace morvalden {

NodeIndex StepNodeTables::push_node(SceneNode node, std::optional<NodeIndex> parent)
{
    const NodeIndex index = nodes.size();
    if (parent) check_index(*parent, index, "assembly parent node");
    node.key = index;
    node.parent = parent;
    nodes.push_back(std::move(node));
    if (parent)
        nodes[*parent].children.push_back(index);
    else
        roots.push_back(index);
    // Each table here gets one slot per node, so a single index reaches all of them; skipping one
    // would shift its later entries.
    builders.emplace_back();
    threaded_builders.emplace_back();
    isocurves.emplace_back();
    surfaces.emplace_back();
    estimators.emplace_back();
    breps.emplace_back();
    curves.emplace_back();
    meshing_costs.push_back(0.0);
    return index;
}

void StepNodeTables::reserve(std::size_t count)
{
    nodes.reserve(count);
    builders.reserve(count);
    threaded_builders.reserve(count);
    isocurves.reserve(count);
    surfaces.reserve(count);
    estimators.reserve(count);
    breps.reserve(count);
    curves.reserve(count);
    meshing_costs.reserve(count);
}

std::optional<NodeIndex> assembly_parent_node(std::span<const RepresentationPathEntry> path, StepNodeTables& tables,
                                              AssemblyChainMap& chains)
{
    std::vector<std::uint64_t> key;
    std::optional<NodeIndex> parent;
    for (const RepresentationPathEntry& entry : path) {
        // The key grows by one id per level: path 5, 9 looks up {5} and then {5, 9}. The same
        // representation under another parent therefore gets its own node.
        key.push_back(entry.representation);
        if (const auto found = chains.find(key); found != chains.end()) {
            parent = found->second;
            continue;
        }
        SceneNode node;
        node.id = step_id_text(entry.representation);
        node.name = entry.name;
        node.kind = "assembly";
        node.attributes = entry.attributes;
        parent = tables.push_node(std::move(node), parent);
        chains.emplace(key, *parent);
    }
    return parent;
}

}  // namespace morvalden
