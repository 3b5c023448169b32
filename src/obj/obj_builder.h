#pragma once
// OBJ text and the MTL text of its materials, built side by side, object after
// object. Vertex, texture-coordinate and normal numbers run on across objects, so
// every object's faces refer to its own vertices.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>

#include "core/mesh/triangle_mesh.h"
#include "core/transform.h"
#include "mesh_export/byte_sink.h"

namespace morvalden {

struct ObjMaterial {
    std::optional<std::string> name;
    std::array<float, 4> color{};  // RGBA
};

// Materials compare by name and by the bit patterns of their colour.
using ObjMaterialKey = std::tuple<std::optional<std::string>, std::array<std::uint32_t, 4>>;
ObjMaterialKey obj_material_key(const ObjMaterial& material);

struct ObjBuilder {
    std::string obj;
    std::string mtl;
    std::map<ObjMaterialKey, std::string> materials;  // material -> name written for it
    std::size_t vertices = 0;
    std::size_t normals = 0;
    std::size_t texture_coordinates = 0;
    bool materials_used = false;
    bool flip = false;  // every face written with its winding reversed

    // When set, the OBJ text is handed to this sink in chunks as it grows, so that
    // no file-sized text is held (single-mesh writing: no "mtllib" line to insert
    // later); `obj` keeps only what is not handed over yet. The first failed write
    // sticks in sink_error and ends the writing.
    ByteSink* sink = nullptr;
    std::error_code sink_error;
};

struct ObjTexts {
    std::string obj;
    std::string mtl;
};

ObjBuilder new_obj_builder(bool flip);

// Appends one object ("o" line, optional "usemtl", vertices under the transform,
// texture coordinates untransformed, normals under the inverse transpose, faces).
// A mesh without a valid triangle adds nothing at all.
void write_obj_object(ObjBuilder& builder, std::string_view name, const TriangleMesh& mesh,
                      const Transform& transform, const std::optional<ObjMaterial>& material);

// The OBJ text, with an "mtllib" line after the header when some object uses a
// material, and the MTL text.
ObjTexts finish_obj(ObjBuilder builder, std::string_view material_library_base_name);

}  // namespace morvalden
