#pragma once
// Gmsh MSH 4.1 ASCII: one surface entity (tag 1) that carries every vertex as a
// node (tags 1..N) and every valid triangle as a 3-node triangle element (tags
// 1..M, consecutive even where invalid triangles were skipped).

#include "mesh_export/mesh_writer.h"

namespace morvalden {

class MshWriter final : public MeshWriter {
public:
    std::optional<WriteError> write_mesh(const TriangleMesh& mesh, ByteSink& sink) const override;
    std::string_view extension() const override { return "msh"; }
    bool is_binary() const override { return false; }
};

[[nodiscard]] std::optional<WriteError> write_msh(const MshWriter& writer, const TriangleMesh& mesh, ByteSink& sink);

}  // namespace morvalden
