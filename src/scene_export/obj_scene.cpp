/*
 * Writes the placements one after another, in their given order, into a single OBJ builder and
 * then finishes it into the texts. There is no tree walk here: a placement is enough to find its
 * mesh, name, transform and material.
 */
#include "scene_export/obj_scene.h"

#include <optional>

namespace morvalden {
namespace {

std::optional<ObjMaterial> placement_material(const SceneSource& scene, const Placement& p)
{
    // The owning node is asked before the drawn one, so its colour takes precedence.
    for (const NodeIndex n : {p.select, p.geometry}) {
        if (n < scene.nodes.size() && !scene.nodes[n].colours.empty()) {
            const Color4f& c = scene.nodes[n].colours.front();
            return ObjMaterial{std::nullopt, {c.r, c.g, c.b, c.a}};
        }
    }
    return std::nullopt;
}

}  // namespace

ObjTexts write_obj_scene(const SceneSource& scene, std::string_view material_library_base_name)
{
    ObjBuilder builder = new_obj_builder(scene.flip);
    for (const Placement& p : scene.placements) {
        const TriangleMesh* mesh = scene.node_mesh ? scene.node_mesh(p.geometry) : nullptr;
        // A placement without a mesh is skipped before its material is worked out, so its colour
        // adds nothing.
        if (!mesh) continue;
        const std::string_view name =
            p.select < scene.nodes.size() ? std::string_view(scene.nodes[p.select].name) : std::string_view();
        write_obj_object(builder, name, *mesh, p.transform, placement_material(scene, p));
    }
    return finish_obj(std::move(builder), material_library_base_name);
}

}  // namespace morvalden
