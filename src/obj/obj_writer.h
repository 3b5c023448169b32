#pragma once
// One mesh as one OBJ object named "mesh", untransformed and without materials.

#include "mesh_export/mesh_writer.h"

namespace morvalden {

class ObjWriter final : public MeshWriter {
public:
    std::optional<WriteError> write_mesh(const TriangleMesh& mesh, ByteSink& sink) const override;
    std::string_view extension() const override { return "obj"; }
    bool is_binary() const override { return false; }
};

[[nodiscard]] std::optional<WriteError> write_obj(const ObjWriter& writer, const TriangleMesh& mesh, ByteSink& sink);

}  // namespace morvalden
