// Saving one node's mesh in a mesh format, or the whole placed scene as glTF or
// OBJ, and the table of mesh formats.

#include <optional>
#include <string>
#include <string_view>

#include "capi/lib/boundary.h"
#include "codec/utf8_text.h"
#include "export/mesh_formats.h"
#include "gltf/gltf_encode.h"
#include "mesh_export/output_file.h"
#include "mesh_export/writer_mesh.h"
#include "obj/obj_files.h"
#include "scene_export/gltf_scene.h"
#include "scene_export/obj_scene.h"

using namespace morvalden;

namespace {

// Null and invalid UTF-8 give the same empty result, so callers report both as a missing argument.
// An empty string passes. The view borrows the host's text.
std::optional<std::string_view> utf8_argument(const char* text)
{
    if (!text) return std::nullopt;
    const std::string_view view(text);
    if (!is_valid_utf8(view)) return std::nullopt;
    return view;
}

// Path, format and document, checked in this order; false with the last error set.
bool check_save_arguments(const char* path, const char* format, const Document* doc)
{
    if (!utf8_argument(path)) {
        set_last_error("no path given");
        return false;
    }
    if (!utf8_argument(format)) {
        set_last_error("no format given");
        return false;
    }
    if (!doc) {
        set_last_error("no scene given");
        return false;
    }
    return true;
}

// The flip flag of the save exports: the target system is left-handed.
bool flips_winding(const Document& doc) noexcept { return doc.convention.left_handed; }

// The mesh callback holds the document by reference and fetches a mesh when it is called, so the
// document has to outlive the returned source.
SceneSource scene_source(const Document& doc)
{
    return {doc.nodes, doc.roots, doc.placements, [&doc](NodeIndex n) { return doc.scene->node_mesh(n); },
            flips_winding(doc)};
}

// Turns a writer's optional error into the bool the host gets: no error is true, an error becomes
// the last error text and false.
bool report(const std::optional<WriteError>& error)
{
    if (!error) return true;
    set_last_error(write_error_text(*error));
    return false;
}

// The scene is built before the output is opened, so an exception while building leaves the path
// alone. An encoding error returns before commit, which is reached after a complete encode.
bool save_gltf_scene(const Document& doc, const std::string& path, bool text_form)
{
    const GltfBuilder builder = build_gltf_scene(scene_source(doc));
    OutputFile file;
    if (std::error_code error = file.open(path)) return report(WriteError{error, path});
    std::optional<WriteError> error = text_form ? encode_gltf_data_uri(builder, file) : encode_glb(builder, file);
    if (error) {
        // The path is filled in when the encoder left it empty; a path the encoder did name is
        // kept.
        if (error->path.empty()) error->path = path;
        return report(error);
    }
    if (std::error_code commit = file.commit()) return report(WriteError{commit, path});
    return true;
}

bool save_obj_scene(const Document& doc, const std::string& path)
{
    // One library record serves both steps: its base name goes into the OBJ text and the record
    // itself goes to the save, so both work from the same name.
    const MaterialLibraryFile library = material_library_file(path);
    const ObjTexts texts = write_obj_scene(scene_source(doc), library.base_name);
    return report(save_obj_files(path, library, texts));
}

// A position at or past the end gives null, which the three row exports pass on as a null string.
// A host can therefore walk the table by count or until null.
const MeshFormat* format_row(uint32_t position) noexcept
{
    const auto formats = mesh_formats();
    return position < formats.size() ? &formats[position] : nullptr;
}

}  // namespace

extern "C" {

uint32_t morvalden_mesh_format_count(void) { return static_cast<uint32_t>(mesh_formats().size()); }

const char* morvalden_mesh_format(uint32_t position)
{
    const MeshFormat* row = format_row(position);
    return row ? row->name : nullptr;
}

const char* morvalden_mesh_format_extension(uint32_t position)
{
    const MeshFormat* row = format_row(position);
    return row ? row->extension : nullptr;
}

const char* morvalden_mesh_format_label(uint32_t position)
{
    const MeshFormat* row = format_row(position);
    return row ? row->label : nullptr;
}

bool morvalden_node_save_mesh(const MorvaldenDocument* doc, uint32_t node, const char* path, const char* format)
{
    return guarded("node_save_mesh", false, [&] {
        const Document* d = document_of(doc);
        if (!check_save_arguments(path, format, d)) return false;
        // The raw number is compared with the node count before resolve_node sees it. With 5
        // nodes, 5 is refused here and 4 goes on.
        const std::optional<NodeIndex> resolved = node < d->nodes.size() ? resolve_node(*d, node) : std::nullopt;
        const TriangleMesh* mesh = resolved ? d->scene->node_mesh(*resolved) : nullptr;
        // One message covers three cases: a number out of range, a node that does not resolve, and
        // a resolved node without a mesh.
        if (!mesh) {
            set_last_error("node " + std::to_string(node) + " has no mesh to write");
            return false;
        }
        // The copy is made for left-handed conventions alone, and this optional owns it until the
        // save is done. The document's mesh is const here and may be shared with other callers, so
        // it is not flipped in place.
        std::optional<TriangleMesh> flipped;
        if (flips_winding(*d)) flipped = winding_flipped_copy(*mesh);
        const MeshWriterRegistry registry = standard_mesh_writers();
        const std::optional<SaveMeshError> error =
            save_mesh_with_writer(registry, flipped ? *flipped : *mesh, path, format);
        if (!error) return true;
        set_last_error(save_mesh_error_text(*error));
        return false;
    });
}

bool morvalden_scene_save(const MorvaldenDocument* doc, const char* path, const char* format)
{
    return guarded("scene_save", false, [&] {
        const Document* d = document_of(doc);
        if (!check_save_arguments(path, format, d)) return false;
        const std::string_view name(format);
        // Both names share one path and differ in the encoder: "gltf" writes the data URI form,
        // "glb" the binary one. Names are compared exactly, so "GLB" ends in the error below.
        if (name == "gltf" || name == "glb") return save_gltf_scene(*d, path, name == "gltf");
        if (name == "obj") return save_obj_scene(*d, path);
        set_last_error(
                       "no scene writer is registered as \"" + std::string(name) + "\" (glb, gltf, obj)");
        return false;
    });
}

}  // extern "C"
