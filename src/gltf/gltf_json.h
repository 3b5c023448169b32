#pragma once
// The JSON text of a built glTF document: compact, members in a fixed order,
// each list's member left out when the list is empty.

#include <string>
#include <string_view>

#include "gltf/gltf_builder.h"

namespace morvalden {

// `buffer_object` is the JSON object of the single buffer (how the binary data
// travels is the encoder's business); it is written only when the buffer holds bytes.
std::string write_gltf_json(const GltfBuilder& builder, std::string_view buffer_object);

// The same text in two parts, before and after the place of the buffer object,
// for writers that stream a large buffer object between them. Without buffer
// bytes the two parts together are the whole text.
struct GltfJsonParts {
    std::string before;
    std::string after;
};
GltfJsonParts gltf_json_parts(const GltfBuilder& builder);

}  // namespace morvalden
