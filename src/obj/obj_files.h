#pragma once
// Saving OBJ text with its MTL library. The library that the OBJ's "mtllib"
// line names and the file written for it are derived together, so they always
// agree, also for file names with blanks.

#include <optional>
#include <string>
#include <string_view>

#include "mesh_export/write_error.h"
#include "obj/obj_builder.h"

namespace morvalden {

struct MaterialLibraryFile {
    std::string base_name;  // what the "mtllib" line is made from
    std::string path;       // where the MTL text goes: the base name sanitized, + ".mtl"
};

// The material library for an OBJ file at `obj_path`: base name the file stem (a
// leading dot does not start an extension), "materials" when there is none or it
// is not UTF-8. When the library would land on the OBJ file itself (an OBJ named
// "x.mtl"), the base name is the OBJ's whole file name instead.
MaterialLibraryFile material_library_file(const std::string& obj_path);

// True when the text has a line that begins with "mtllib ".
bool names_material_library(std::string_view obj_text) noexcept;

// Writes the OBJ text to obj_path and, when it names a material library, the MTL
// text to the library's path; each file is replaced whole or not at all. A failed
// MTL leaves the OBJ written.
[[nodiscard]] std::optional<WriteError> save_obj_files(const std::string& obj_path, const MaterialLibraryFile& library,
                                                       const ObjTexts& texts);

}  // namespace morvalden
