#pragma once
// The two file forms of a built glTF document: the binary container (GLB: a
// JSON chunk and a binary chunk) and the JSON text with its buffer embedded as a
// base64 data URI.

#include <cstdint>
#include <optional>

#include "gltf/gltf_builder.h"
#include "mesh_export/byte_sink.h"
#include "mesh_export/write_error.h"

namespace morvalden {

// GLB. A file that its 32-bit length fields cannot describe (4 GiB or more) is
// refused with a WriteError before anything is written.
[[nodiscard]] std::optional<WriteError> encode_glb(const GltfBuilder& builder, ByteSink& sink);

// JSON text, no padding around it.
[[nodiscard]] std::optional<WriteError> encode_gltf_data_uri(const GltfBuilder& builder, ByteSink& sink);

// The GLB's total length for a JSON chunk (already padded) and a binary chunk of
// these sizes, or none when it does not fit in 32 bits.
std::optional<std::uint32_t> glb_total_length(std::uint64_t json_chunk, std::uint64_t binary_chunk) noexcept;

}  // namespace morvalden
