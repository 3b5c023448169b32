#pragma once
// A whole document as OBJ text: one object per placed mesh, under its
// placement's transform, and one MTL material per distinct node colour.

#include <string_view>

#include "obj/obj_builder.h"
#include "scene_export/scene_source.h"

namespace morvalden {

// The object name is the name of the node a placement belongs to; the material
// is that node's first colour, else the drawn node's, else none.
ObjTexts write_obj_scene(const SceneSource& scene, std::string_view material_library_base_name);

}  // namespace morvalden
