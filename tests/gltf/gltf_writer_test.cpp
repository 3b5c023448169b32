/*
 * Builds glTF documents in memory and compares them with exact text and bytes. Geometry passes
 * through three stages: a GltfBuilder collects the binary buffer and ready-made JSON fragments,
 * write_gltf_json joins the fragments, and an encoder wraps the result as text with a data URI or
 * as a binary container. The tests check the stages separately as well as together. Indices
 * returned by one builder call are what the next one refers to, so the order of the calls shows in
 * the output.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "gltf/gltf_builder.h"
#include "gltf/gltf_encode.h"
#include "gltf/gltf_json.h"
#include "gltf/gltf_writer.h"
#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

// Built from a range and not from a C string, so zero bytes are kept.
std::string as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Reads a little-endian number by starting at its highest byte: 2C 00 00 00 gives 44. The caller
// must have four bytes from the offset on.
std::uint32_t u32_at(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes[at + i];
    return v;
}

// The encoder's result converts to true on an error. A failure is recorded without ending the
// test, and the bytes written so far are returned.
std::string gltf_text(const GltfBuilder& builder)
{
    MemorySink sink;
    EXPECT_FALSE(encode_gltf_data_uri(builder, sink));
    return as_text(sink.bytes);
}

std::vector<std::uint8_t> glb_bytes(const GltfBuilder& builder)
{
    MemorySink sink;
    EXPECT_FALSE(encode_glb(builder, sink));
    return sink.bytes;
}

// The document both forms share; BUFFER marks the one entry that differs, since only the text form
// carries a uri. Three positions of 12 bytes fill 0 to 36 and three 16-bit indices the 6 bytes
// after them. Key order and number spelling count, as the comparison is on text.
const char* const kTriangleJson =
    "{\"asset\":{\"version\":\"2.0\",\"generator\":\"morvalden-gltf\"},"
    "\"buffers\":[BUFFER],"
    "\"bufferViews\":[{\"buffer\":0,\"byteOffset\":0,\"byteLength\":36,\"target\":34962},"
    "{\"buffer\":0,\"byteOffset\":36,\"byteLength\":6,\"target\":34963}],"
    "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":3,\"type\":\"VEC3\",\"min\":[0,0,0],"
    "\"max\":[1,1,0]},{\"bufferView\":1,\"componentType\":5123,\"count\":3,\"type\":\"SCALAR\"}],"
    "\"materials\":[{\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.62,0.64,0.67,1],\"metallicFactor\":0,"
    "\"roughnessFactor\":0.8}}],"
    "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0},\"indices\":1,\"material\":0,\"mode\":4}]}],"
    "\"nodes\":[{\"name\":\"mesh\",\"mesh\":0}],\"scene\":0,\"scenes\":[{\"nodes\":[0]}]}";

std::string triangle_json(const std::string& buffer)
{
    std::string json = kTriangleJson;
    return json.replace(json.find("BUFFER"), 6, buffer);
}

TEST(GltfMeshDocument, SingleTriangleInBothForms)
{
    const GltfBuilder builder = build_gltf_mesh_document(fixtures::single_triangle(), std::nullopt);
    // 36 bytes of positions, 6 of u16 indices, 2 of padding.
    std::vector<std::uint8_t> buffer(44, 0);
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::memcpy(buffer.data(), positions, 36);
    // The indices start at byte 36 with two bytes each, low byte first: 0 at 36, 1 at 38, 2 at 40.
    // Bytes 42 and 43 are padding.
    buffer[38] = 1;
    buffer[40] = 2;
    EXPECT_EQ(builder.buffer, buffer);

    const std::string base64 = "AAAAAAAAAAAAAAAAAACAPwAAAAAAAAAAAAAAAAAAgD8AAAAAAAABAAIAAAA=";
    // The byteLength of 44 counts the padding, and the URI encodes those same 44 bytes.
    EXPECT_EQ(gltf_text(builder),
              triangle_json("{\"byteLength\":44,\"uri\":\"data:application/octet-stream;base64," + base64 + "\"}"));

    const std::vector<std::uint8_t> glb = glb_bytes(builder);
    std::string json = triangle_json("{\"byteLength\":44}");
    // The outer modulo turns a full 4 into 0, so text that is already aligned gets no spaces.
    json.append((4 - json.size() % 4) % 4, ' ');
    // 28 is the file header of 12 bytes plus two chunk headers of 8. The JSON text therefore
    // starts at 20, after its length at 12 and its type at 16.
    ASSERT_EQ(glb.size(), 28 + json.size() + 44);
    EXPECT_EQ(as_text({glb.begin(), glb.begin() + 4}), "glTF");
    EXPECT_EQ(u32_at(glb, 4), 2u);
    EXPECT_EQ(u32_at(glb, 8), glb.size());
    EXPECT_EQ(u32_at(glb, 12), json.size());
    EXPECT_EQ(as_text({glb.begin() + 16, glb.begin() + 20}), "JSON");
    EXPECT_EQ(as_text({glb.begin() + 20, glb.begin() + 20 + static_cast<long>(json.size())}), json);
    const std::size_t bin = 20 + json.size();
    EXPECT_EQ(u32_at(glb, bin), 44u);
    // The explicit length keeps the closing zero byte, which is part of the chunk type; the
    // literal alone would end after three characters.
    EXPECT_EQ(as_text({glb.begin() + bin + 4, glb.begin() + bin + 8}), std::string("BIN\0", 4));
    EXPECT_EQ(std::vector<std::uint8_t>(glb.begin() + bin + 8, glb.end()), buffer);
}

TEST(GltfMeshDocument, MeshWithoutValidTriangleGivesTheAssetAlone)
{
    TriangleMesh invalid = fixtures::single_triangle();
    // Index 3 is out of range for three positions, which spoils the only full triple, and the
    // final 2 is a leftover of an incomplete one.
    invalid.indices = {0, 1, 3, 2};
    for (const TriangleMesh& mesh : {TriangleMesh{}, invalid}) {
        const GltfBuilder builder = build_gltf_mesh_document(mesh, std::nullopt);
        const std::string asset = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"morvalden-gltf\"}}";
        EXPECT_EQ(gltf_text(builder), asset);
        const std::vector<std::uint8_t> glb = glb_bytes(builder);
        // 56 is a multiple of 4, so no padding enters and the file is 12 + 8 + 56 = 76 bytes.
        ASSERT_EQ(asset.size(), 56u);
        ASSERT_EQ(glb.size(), 20u + 56u);  // no binary chunk
        EXPECT_EQ(u32_at(glb, 8), 76u);
        EXPECT_EQ(as_text({glb.begin() + 20, glb.end()}), asset);
    }
}

// glTF forbids the largest value of the index type (primitive restart), so 16-bit
// indices stop at 65534.
TEST(GltfBuilder, IndexWidth)
{
    for (const auto& [largest, code] : {std::pair{65533u, 5123u}, {65534u, 5123u}, {65535u, 5125u}, {65536u, 5125u}}) {
        TriangleMesh mesh;
        // One position more than the largest index keeps that index valid. The positions are all
        // equal, so the triangle has no area and still counts as geometry.
        mesh.positions.resize(largest + 1);
        mesh.indices = {0, 1, largest};
        GltfBuilder builder;
        const auto geometry = add_mesh_geometry(builder, mesh);
        ASSERT_TRUE(geometry);
        EXPECT_NE(builder.accessors[geometry->indices].find("\"componentType\":" + std::to_string(code)),
                  std::string::npos)
            << largest;
        // Three 16-bit indices take 6 bytes and need 2 of padding; three 32-bit ones take 12 and
        // need none.
        EXPECT_EQ(builder.buffer.size() % 4, 0u);
    }
}

TEST(GltfBuilder, AttributesInOrderAndFlip)
{
    TriangleMesh mesh = fixtures::cube_mesh(true);
    mesh.indices.push_back(0);  // a trailing partial triple
    GltfBuilder builder;
    // Set before the geometry is added, because the winding is settled when the indices are
    // written to the buffer.
    builder.flip = true;
    const auto geometry = add_mesh_geometry(builder, mesh);
    ASSERT_TRUE(geometry);
    // Accessors are numbered in the order they are added, with the indices last.
    EXPECT_EQ(geometry->positions, 0u);
    EXPECT_EQ(geometry->normals, 1u);
    EXPECT_EQ(geometry->texture_coordinates, 2u);
    EXPECT_EQ(geometry->colors, 3u);
    EXPECT_EQ(geometry->indices, 4u);
    EXPECT_NE(builder.accessors[2].find("\"count\":24,\"type\":\"VEC2\"}"), std::string::npos);
    EXPECT_NE(builder.accessors[3].find("\"count\":24,\"type\":\"VEC4\"}"), std::string::npos);
    // The cube's 12 triangles give 36 indices; the extra one pushed above is dropped.
    EXPECT_NE(builder.accessors[4].find("\"count\":36,"), std::string::npos);
    // The first triangle (0, 1, 2) is written as 0, 2, 1.
    const std::size_t indices = 24 * (12 + 12 + 8 + 16);
    // Each of the 24 vertices takes 12 + 12 + 8 + 16 = 48 bytes, so the indices start at byte
    // 1152. Six bytes hold the first three.
    EXPECT_EQ(std::vector<std::uint8_t>(builder.buffer.begin() + indices, builder.buffer.begin() + indices + 6),
              (std::vector<std::uint8_t>{0, 0, 2, 0, 1, 0}));

    // The material number goes into the text as given, without a material 7 in the builder.
    add_gltf_mesh(builder, *geometry, 7);
    EXPECT_EQ(builder.meshes[0],
              "{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2,\"COLOR_0\":3},"
              "\"indices\":4,\"material\":7,\"mode\":4}]}");
}

TEST(GltfBuilder, BoundsSkipNaNAndStartAtTheLargestFloat)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GltfBuilder builder;
    // Seven floats in threes make two whole elements, (NaN, 2, 0.5) and (NaN, -1, 7); the 9 is not
    // counted.
    add_float_accessor(builder, std::vector<float>{nan, 2, 0.5f, nan, -1, 7, 9}, 3, true);
    // The first component is NaN in both elements, so its bounds keep their starting values, with
    // min above max. The others see 2, -1 and 0.5, 7.
    EXPECT_EQ(builder.accessors[0],
              "{\"bufferView\":0,\"componentType\":5126,\"count\":2,\"type\":\"VEC3\","
              "\"min\":[340282350000000000000000000000000000000,-1,0.5],\"max\":[-340282350000000000000000000000000000000,2,7]}");
    // An accessor without elements gets no min and max even though bounds are requested.
    add_float_accessor(builder, std::vector<float>{}, 2, true);
    EXPECT_EQ(builder.accessors[1], "{\"bufferView\":1,\"componentType\":5126,\"count\":0,\"type\":\"VEC2\"}");
    // The offset 28 is all seven floats of the first call, the uncounted one included.
    EXPECT_EQ(builder.buffer_views[1], "{\"buffer\":0,\"byteOffset\":28,\"byteLength\":0,\"target\":34962}");
}

TEST(GltfBuilder, MaterialsAreSharedByValue)
{
    GltfBuilder builder;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const GltfMaterial grey = default_gltf_material();
    // Differs from the default in name and colour, and its alpha of 0.5 is what brings in the
    // blend mode and double-sidedness below.
    GltfMaterial glass{"glass \"clear\"", {0.2f, 0.3f, 0.4f, 0.5f}, 0.0f, 0.8f};
    GltfMaterial odd{std::nullopt, {1, 1, 1, nan}, 0.0f, 0.8f};
    EXPECT_EQ(add_material(builder, grey), 0u);
    EXPECT_EQ(add_material(builder, glass), 1u);
    EXPECT_EQ(add_material(builder, grey), 0u);
    EXPECT_EQ(add_material(builder, odd), 2u);
    EXPECT_EQ(add_material(builder, odd), 2u);  // NaN compares by its bits
    glass.name.reset();
    // The name belongs to the compared value: the same colours without it make a new material.
    EXPECT_EQ(add_material(builder, glass), 3u);
    EXPECT_EQ(builder.materials[1],
              "{\"name\":\"glass \\\"clear\\\"\",\"pbrMetallicRoughness\":{\"baseColorFactor\":[0.2,0.3,0.4,0.5],"
              "\"metallicFactor\":0,\"roughnessFactor\":0.8},\"alphaMode\":\"BLEND\",\"doubleSided\":true}");
    // An alpha of NaN is not taken as transparent; a comparison such as NaN < 1 is false.
    EXPECT_EQ(builder.materials[2].find("BLEND"), std::string::npos);
}

TEST(GltfJson, NodesNamesAndOmittedLists)
{
    GltfBuilder builder;
    // The sixteen numbers are written in the order they are stored, with the translation 1, 2, 3
    // in the last four.
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    builder.nodes.push_back({0, "tab\tquote\"ctl\x01", {}, matrix});
    // C3 opens a two-byte UTF-8 sequence, but a space follows. Only the stray byte becomes U+FFFD;
    // the space survives.
    builder.nodes.push_back({std::nullopt, "bad \xC3 utf", {0}, std::nullopt});
    builder.scene_nodes = {1};
    builder.materials.push_back("{}");
    // The builder's buffer is empty, so the buffer entry passed in does not appear, nor do the
    // other empty lists.
    EXPECT_EQ(write_gltf_json(builder, "ignored"),
              "{\"asset\":{\"version\":\"2.0\",\"generator\":\"morvalden-gltf\"},\"materials\":[{}],"
              "\"nodes\":[{\"name\":\"tab\\tquote\\\"ctl\\u0001\",\"matrix\":[1,0,0,0,0,1,0,0,0,0,1,0,1,2,3,1],"
              "\"mesh\":0},{\"name\":\"bad \xEF\xBF\xBD utf\",\"children\":[0]}],"
              "\"scene\":0,\"scenes\":[{\"nodes\":[1]}]}");
}

// The length fields of the container are 32 bits wide: larger files are refused.
TEST(GltfEncode, GlbLengthsMustFit32Bits)
{
    EXPECT_EQ(glb_total_length(60, 0), 80u);
    // 12 for the file header, 8 + 304 for the JSON chunk and 8 + 44 for the binary one make 376.
    // With no binary data, as above, its chunk header goes too.
    EXPECT_EQ(glb_total_length(304, 44), 376u);
    // The overhead is 12 + 8 + 4 + 8 = 32, so this total is exactly the largest 32-bit value; one
    // byte more gives no length.
    EXPECT_EQ(glb_total_length(4, 4294967295u - 32), 4294967295u);
    EXPECT_FALSE(glb_total_length(4, 4294967295u - 31));
    // 2^32 cut to 32 bits would read as 0, so the lengths must be checked at full width.
    EXPECT_FALSE(glb_total_length(4294967296u, 0));
    EXPECT_FALSE(glb_total_length(0, 4294967296u));
}

TEST(GltfEncode, JsonChunkIsPaddedWithSpaces)
{
    // Names of growing length walk the JSON text through every remainder modulo 4.
    for (std::size_t extra = 0; extra < 4; ++extra) {
        GltfBuilder builder = build_gltf_mesh_document(fixtures::single_triangle(), std::nullopt);
        // Changes only the JSON length, so the buffer entry of 44 bytes passed below still
        // matches.
        builder.nodes[0].name += std::string(extra, 'x');
        const std::string json = write_gltf_json(builder, "{\"byteLength\":44}");
        const std::vector<std::uint8_t> glb = glb_bytes(builder);
        const std::uint32_t chunk = u32_at(glb, 12);
        EXPECT_EQ(chunk % 4, 0u);
        // The chunk length includes the padding, which is 0 to 3 bytes.
        EXPECT_EQ(chunk - json.size(), (4 - json.size() % 4) % 4);
        EXPECT_EQ(as_text({glb.begin() + 20, glb.begin() + 20 + chunk}),
                  json + std::string(chunk - json.size(), ' '));
    }
}

TEST(GltfWriter, AnswersItsFormsAndWritesThem)
{
    // The constructor flag picks the form: true for JSON text, false for the binary container.
    const GltfWriter text(true), binary(false);
    EXPECT_EQ(text.extension(), "gltf");
    EXPECT_EQ(binary.extension(), "glb");
    EXPECT_FALSE(text.is_binary());
    EXPECT_TRUE(binary.is_binary());
    MemorySink t, b;
    ASSERT_FALSE(text.write_mesh(fixtures::single_triangle(), t));
    ASSERT_FALSE(binary.write_mesh(fixtures::single_triangle(), b));
    EXPECT_EQ(t.bytes.front(), '{');
    EXPECT_EQ(as_text({b.bytes.begin(), b.bytes.begin() + 4}), "glTF");
}

}  // namespace
}  // namespace morvalden
