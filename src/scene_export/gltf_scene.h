#pragma once
// A whole document as one glTF document: one glTF node per document node that
// shows something, one mesh node per placement under it, a material per distinct
// colour. Geometry is converted once per document node and shared by all its
// placements; a mesh is shared by the placements of one node in one colour.
//
// The node tree is walked without recursion and each document node is written
// at most once, so a cyclic or very deep tree in a file cannot overflow the
// stack or repeat forever. An instance target's subtree is written only through
// the placements of the nodes that instance it.

#include "gltf/gltf_builder.h"
#include "scene_export/scene_source.h"

namespace morvalden {

GltfBuilder build_gltf_scene(const SceneSource& scene);

}  // namespace morvalden
