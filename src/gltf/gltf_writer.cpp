/*
 * Builds the whole document in memory, then lets text_form pick the encoder. A mesh without a
 * valid triangle still produces a file, holding only the asset member.
 */
#include "gltf/gltf_writer.h"

#include "gltf/gltf_builder.h"
#include "gltf/gltf_encode.h"

namespace morvalden {

std::optional<WriteError> write_gltf(const GltfWriter& writer, const TriangleMesh& mesh, ByteSink& sink)
{
    const GltfBuilder builder = build_gltf_mesh_document(mesh, std::nullopt);
    return writer.text_form ? encode_gltf_data_uri(builder, sink) : encode_glb(builder, sink);
}

std::optional<WriteError> GltfWriter::write_mesh(const TriangleMesh& mesh, ByteSink& sink) const
{
    return write_gltf(*this, mesh, sink);
}

}  // namespace morvalden
