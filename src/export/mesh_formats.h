#pragma once
// The formats in which one mesh can be saved, in the order hosts list them, and
// the writer registry made from them.

#include <memory>
#include <span>
#include <string_view>

#include "mesh_export/mesh_writer.h"

namespace morvalden {

struct MeshFormat {
    const char* name;       // the key a host passes
    const char* extension;  // without the dot
    const char* label;      // for menus
};

// stl, stl-ascii, msh, glb, gltf, obj. NUL-terminated texts that live as long as
// the process.
std::span<const MeshFormat> mesh_formats() noexcept;

// The writer of a row of mesh_formats (the ASCII STL with the solid name
// "morvalden"); null for any other name.
std::unique_ptr<MeshWriter> make_mesh_writer(std::string_view format);

// A fresh registry holding every row.
MeshWriterRegistry standard_mesh_writers();

}  // namespace morvalden
