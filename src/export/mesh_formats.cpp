/*
 * Keeps one table of formats for listing and for filling the registry, and maps each name to its
 * writer; a new row also needs a branch in make_mesh_writer.
 */
#include "export/mesh_formats.h"

#include <array>

#include "gltf/gltf_writer.h"
#include "msh/msh_writer.h"
#include "obj/obj_writer.h"
#include "stl/stl_writer.h"

namespace morvalden {
namespace {

constexpr std::array<MeshFormat, 6> kMeshFormats{{
    {"stl", "stl", "STL (binary)"},
    {"stl-ascii", "stl", "STL (ASCII)"},
    {"msh", "msh", "Gmsh"},
    {"glb", "glb", "glTF (binary)"},
    {"gltf", "gltf", "glTF (text)"},
    {"obj", "obj", "Wavefront OBJ"},
}};

}  // namespace

std::span<const MeshFormat> mesh_formats() noexcept { return kMeshFormats; }

std::unique_ptr<MeshWriter> make_mesh_writer(std::string_view format)
{
    // Names are compared byte for byte, so "STL" gives null. The two STL rows share an extension,
    // which is why the name and not the extension selects the writer.
    if (format == "stl") return std::make_unique<StlWriter>();
    if (format == "stl-ascii") return std::make_unique<StlWriter>("morvalden");
    if (format == "msh") return std::make_unique<MshWriter>();
    if (format == "glb") return std::make_unique<GltfWriter>(false);
    if (format == "gltf") return std::make_unique<GltfWriter>(true);
    if (format == "obj") return std::make_unique<ObjWriter>();
    return nullptr;
}

MeshWriterRegistry standard_mesh_writers()
{
    MeshWriterRegistry registry;
    // Relies on make_mesh_writer knowing each row's name; a row without a branch would hand a null
    // writer to the registry.
    for (const MeshFormat& format : kMeshFormats) register_mesh_writer(registry, format.name, make_mesh_writer(format.name));
    return registry;
}

}  // namespace morvalden
