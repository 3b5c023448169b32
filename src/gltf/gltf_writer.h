#pragma once
// One mesh as a glTF 2.0 file, in the text form ("gltf", buffer as a data URI)
// or the binary form ("glb"), with the default material.

#include "mesh_export/mesh_writer.h"

namespace morvalden {

class GltfWriter final : public MeshWriter {
public:
    explicit GltfWriter(bool text_form) : text_form(text_form) {}

    std::optional<WriteError> write_mesh(const TriangleMesh& mesh, ByteSink& sink) const override;
    std::string_view extension() const override { return text_form ? "gltf" : "glb"; }
    bool is_binary() const override { return !text_form; }

    bool text_form;
};

[[nodiscard]] std::optional<WriteError> write_gltf(const GltfWriter& writer, const TriangleMesh& mesh, ByteSink& sink);

}  // namespace morvalden
