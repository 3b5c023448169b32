#pragma once
// The single-mesh file formats behind one table of operations, and the
// name-keyed registry through which a mesh is saved in the format a host names.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/mesh/triangle_mesh.h"
#include "mesh_export/byte_sink.h"
#include "mesh_export/write_error.h"

namespace morvalden {

class MeshWriter {
public:
    virtual ~MeshWriter() = default;
    // Writes the whole file. Fails only when the sink fails (or a count does not
    // fit the format), with an empty path in the error; mesh content never fails.
    [[nodiscard]] virtual std::optional<WriteError> write_mesh(const TriangleMesh& mesh, ByteSink& sink) const = 0;
    // File extension without the dot.
    virtual std::string_view extension() const = 0;
    virtual bool is_binary() const = 0;
};

// Made fresh by the caller; keys are format names, matched byte for byte.
using MeshWriterRegistry = std::unordered_map<std::string, std::unique_ptr<MeshWriter>>;

void register_mesh_writer(MeshWriterRegistry& registry, std::string key, std::unique_ptr<MeshWriter> writer);

struct NoMeshWriter {
    std::string format;
};
using SaveMeshError = std::variant<NoMeshWriter, WriteError>;

// Writes the mesh to the path with the writer registered as `format`, replacing
// the file only once it is complete (output_file.h).
[[nodiscard]] std::optional<SaveMeshError> save_mesh_with_writer(const MeshWriterRegistry& registry,
                                                                 const TriangleMesh& mesh, const std::string& path,
                                                                 std::string_view format);

// "no mesh writer is registered as "<format>"", or the write error's text.
std::string save_mesh_error_text(const SaveMeshError& error);

}  // namespace morvalden
