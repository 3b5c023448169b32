/*
 * Turns a finished GltfBuilder into bytes on a ByteSink, either as a GLB container or as JSON text
 * with the buffer inlined as base64. Both encoders take their JSON from the gltf_json functions
 * and supply the buffer object themselves, the one part that depends on how the binary data
 * travels. Output stops at the first write error, and nothing here takes back what the sink has
 * already received.
 */
#include "gltf/gltf_encode.h"

#include <algorithm>
#include <array>
#include <span>
#include <limits>

#include "codec/base64.h"
#include "core/number_text.h"
#include "gltf/gltf_json.h"
#include "mesh_export/little_endian.h"

namespace morvalden {
namespace {

constexpr std::uint32_t kGlbMagic = 0x46546C67;  // "glTF"
constexpr std::uint32_t kGlbVersion = 2;
constexpr std::uint32_t kJsonChunk = 0x4E4F534A;  // "JSON"
constexpr std::uint32_t kBinaryChunk = 0x004E4942;  // "BIN\0"

std::optional<WriteError> as_write_error(std::error_code error)
{
    if (error) return WriteError{error, {}};
    return std::nullopt;
}

// Returns the object without its closing brace: encode_glb adds the brace at once, while
// encode_gltf_data_uri goes on with a uri member.
std::string buffer_length_object(const GltfBuilder& builder)
{
    std::string object = "{\"byteLength\":";
    append_number(object, static_cast<std::uint64_t>(builder.buffer.size()));
    return object;
}

}  // namespace

std::optional<std::uint32_t> glb_total_length(std::uint64_t json_chunk, std::uint64_t binary_chunk) noexcept
{
    constexpr std::uint64_t limit = std::numeric_limits<std::uint32_t>::max();
    // 12 bytes of file header plus 8 per chunk header: 20 for JSON alone, 28 with a binary chunk.
    // Chunks of 100 and 40 bytes give 168.
    const std::uint64_t headers = binary_chunk > 0 ? 28 : 20;
    // Each size is held to 32 bits first, so the 64-bit sum that follows cannot wrap.
    if (json_chunk > limit || binary_chunk > limit || headers + json_chunk + binary_chunk > limit) return std::nullopt;
    return static_cast<std::uint32_t>(headers + json_chunk + binary_chunk);
}

std::optional<WriteError> encode_glb(const GltfBuilder& builder, ByteSink& sink)
{
    std::string json = write_gltf_json(builder, buffer_length_object(builder) + "}");
    // Pads the JSON chunk to a multiple of 4 with spaces, which JSON ignores: 61 bytes get 3, and
    // the outer % 4 gives 64 bytes none. This must precede the length calculation, since the file
    // and chunk lengths both count the padding.
    json.append((4 - json.size() % 4) % 4, ' ');
    const std::optional<std::uint32_t> total = glb_total_length(json.size(), builder.buffer.size());
    if (!total) return too_large_for_format();

    std::array<std::uint8_t, 20> head{};
    store_le32(head.data(), kGlbMagic);
    store_le32(head.data() + 4, kGlbVersion);
    store_le32(head.data() + 8, *total);
    store_le32(head.data() + 12, static_cast<std::uint32_t>(json.size()));
    store_le32(head.data() + 16, kJsonChunk);
    if (std::error_code error = sink.write(head)) return WriteError{error, {}};
    if (std::error_code error = sink.write(std::string_view(json))) return WriteError{error, {}};
    // Without buffer bytes the file ends after the JSON chunk, which matches the 20 header bytes
    // counted in the total.
    if (builder.buffer.empty()) return std::nullopt;

    std::array<std::uint8_t, 8> binary_head{};
    store_le32(binary_head.data(), static_cast<std::uint32_t>(builder.buffer.size()));
    store_le32(binary_head.data() + 4, kBinaryChunk);
    if (std::error_code error = sink.write(binary_head)) return WriteError{error, {}};
    return as_write_error(sink.write(builder.buffer));
}

std::optional<WriteError> encode_gltf_data_uri(const GltfBuilder& builder, ByteSink& sink)
{
    const GltfJsonParts parts = gltf_json_parts(builder);
    if (builder.buffer.empty()) return as_write_error(sink.write(std::string_view(parts.before + parts.after)));

    std::string text = parts.before + buffer_length_object(builder) + ",\"uri\":\"data:application/octet-stream;base64,";
    // The base64 text goes out in pieces (whole groups of three bytes), so that no
    // copy of the whole buffer is made.
    constexpr std::size_t kPiece = 3 * 16384;
    const std::span<const std::uint8_t> buffer(builder.buffer);
    for (std::size_t at = 0; at < buffer.size(); at += kPiece) {
        // Because kPiece is a multiple of three, only the last piece can end in base64 padding, so
        // the joined pieces decode as one stream. A buffer of 100000 bytes goes out as 49152,
        // 49152 and 1696. The first write also carries the JSON text gathered before the loop.
        append_base64(text, buffer.subspan(at, std::min(kPiece, buffer.size() - at)));
        if (std::error_code error = sink.write(std::string_view(text))) return WriteError{error, {}};
        text.clear();
    }
    return as_write_error(sink.write(std::string_view("\"}" + parts.after)));
}

}  // namespace morvalden
