#pragma once
// One node of a document's tree, as a reader fills it.

#include <optional>
#include <string>
#include <vector>

#include "core/mesh/triangle_mesh.h"
#include "document/scene/attribute_value.h"
#include "document/scene/scene_types.h"
#include "core/transform.h"

namespace morvalden {

struct SceneNode {
    // The node whose subtree and geometry this node shows again under its own transform.
    std::optional<NodeIndex> instance_of;
    std::optional<NodeIndex> parent;
    // The node that picking selects instead of this one (its select-as target).
    std::optional<NodeIndex> geometry;
    std::string id;
    std::string name;
    std::string kind;
    std::vector<Color4f> colours;  // the first is the node's colour; empty: none
    std::vector<Attribute> attributes;
    std::vector<NodeIndex> children;
    // The node's own index in the table; reported as its selection when `geometry` is unset.
    NodeIndex key = 0;
    // Places the node in the model's space; placements use it without
    // multiplying in the parents' transforms.
    Transform transform;
    bool has_geometry = false;
    bool visible = true;

    friend bool operator==(const SceneNode&, const SceneNode&) = default;
};

}  // namespace morvalden
