/*
 * Looks a writer up by format name, runs it into an OutputFile and commits only when it succeeds.
 * A return before the commit leaves the file's destructor to remove the temporary, so the target
 * keeps its old content.
 */
#include "mesh_export/mesh_writer.h"

#include "mesh_export/output_file.h"

namespace morvalden {

void register_mesh_writer(MeshWriterRegistry& registry, std::string key, std::unique_ptr<MeshWriter> writer)
{
    // A second writer under the same key replaces and destroys the first.
    registry.insert_or_assign(std::move(key), std::move(writer));
}

std::optional<SaveMeshError> save_mesh_with_writer(const MeshWriterRegistry& registry, const TriangleMesh& mesh,
                                                   const std::string& path, std::string_view format)
{
    const auto found = registry.find(std::string(format));
    // A key registered with a null writer counts as not registered.
    if (found == registry.end() || !found->second) return NoMeshWriter{std::string(format)};

    OutputFile file;
    if (std::error_code error = file.open(path)) return WriteError{error, path};
    if (std::optional<WriteError> error = found->second->write_mesh(mesh, file)) {
        // Writers see only the sink, so the path is filled in here.
        if (error->path.empty()) error->path = path;
        return *error;
    }
    if (std::error_code error = file.commit()) return WriteError{error, path};
    return std::nullopt;
}

std::string save_mesh_error_text(const SaveMeshError& error)
{
    if (const auto* missing = std::get_if<NoMeshWriter>(&error)) {
        return "no mesh writer is registered as \"" + missing->format + "\"";
    }
    return write_error_text(std::get<WriteError>(error));
}

}  // namespace morvalden
