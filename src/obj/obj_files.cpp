/*
 * Works out where an OBJ's material library goes and writes the pair of files. The OBJ text itself
 * decides whether an MTL is written: without a "mtllib" line the second save is skipped, and a
 * failed first save ends it before the MTL is touched.
 */
#include "obj/obj_files.h"

#include <filesystem>

#include "codec/utf8_text.h"
#include "mesh_export/output_file.h"
#include "obj/obj_name.h"

namespace morvalden {
namespace {

std::string file_stem(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

}  // namespace

MaterialLibraryFile material_library_file(const std::string& obj_path)
{
    const std::filesystem::path path(obj_path);
    const std::string name = path.filename().string();
    std::string base = file_stem(name);
    if (base.empty() || !is_valid_utf8(base)) base = "materials";
    std::string file = sanitize_obj_name(base) + ".mtl";
    // An OBJ named "part.mtl" has the stem "part", which leads back to "part.mtl"; from the whole
    // name the library becomes "part.mtl.mtl".
    if (file == name) {
        base = name;
        file = sanitize_obj_name(base) + ".mtl";
    }
    return {base, (path.parent_path() / file).string()};
}

bool names_material_library(std::string_view obj_text) noexcept
{
    return obj_text.starts_with("mtllib ") || obj_text.find("\nmtllib ") != std::string_view::npos;
}

std::optional<WriteError> save_obj_files(const std::string& obj_path, const MaterialLibraryFile& library,
                                         const ObjTexts& texts)
{
    if (std::optional<WriteError> error = save_text_file(obj_path, texts.obj)) return error;
    if (!names_material_library(texts.obj)) return std::nullopt;
    return save_text_file(library.path, texts.mtl);
}

}  // namespace morvalden
