#pragma once
// What a reader's read returns: the node tree, the reader's diagnostics, the
// model that answers geometry requests and the file's unit.

#include <memory>
#include <string>
#include <vector>

#include "document/scene/attribute_value.h"
#include "document/scene/scene.h"
#include "document/scene/scene_node.h"

namespace morvalden {

struct LoadedScene {
    std::vector<Attribute> model_attributes;  // "Schema", "Schema read", ...
    std::vector<SceneNode> nodes;
    std::vector<NodeIndex> roots;
    std::vector<std::string> diagnostics;
    std::unique_ptr<Scene> scene;
    double metres_per_unit = 1.0;  // the length of one model unit in metres
};

}  // namespace morvalden
