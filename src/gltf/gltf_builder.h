#pragma once
// A glTF 2.0 document under construction: finished JSON texts of its buffer
// views, accessors, materials and meshes (each entry's position is its glTF
// index), its nodes and scene roots, and the one binary buffer behind them.
// Every view starts at a multiple of 4 bytes of the buffer.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "core/mesh/triangle_mesh.h"

namespace morvalden {

inline constexpr std::uint32_t kGltfFloat = 5126;
inline constexpr std::uint32_t kGltfUnsignedShort = 5123;
inline constexpr std::uint32_t kGltfUnsignedInt = 5125;
inline constexpr std::uint32_t kGltfArrayBuffer = 34962;          // vertex attributes
inline constexpr std::uint32_t kGltfElementArrayBuffer = 34963;   // indices

struct GltfNode {
    std::optional<std::size_t> mesh;
    std::string name;
    std::vector<std::size_t> children;
    std::optional<std::array<float, 16>> matrix;  // 4 x 4, column by column
};

struct GltfMaterial {
    std::optional<std::string> name;
    std::array<float, 4> base_color{};  // RGBA
    float metallic = 0.0f;
    float roughness = 0.8f;
};

// Grey, matte, opaque: what a mesh without a colour of its own is drawn with.
GltfMaterial default_gltf_material();

struct MeshAccessors {
    std::optional<std::size_t> normals;
    std::optional<std::size_t> texture_coordinates;
    std::optional<std::size_t> colors;
    std::size_t positions = 0;
    std::size_t indices = 0;
};

// Materials compare by name and by the bit patterns of their floats.
using GltfMaterialKey = std::tuple<std::optional<std::string>, std::array<std::uint32_t, 6>>;

struct GltfBuilder {
    std::vector<std::uint8_t> buffer;
    std::vector<std::string> buffer_views;
    std::vector<std::string> accessors;
    std::vector<std::string> materials;
    std::vector<std::string> meshes;
    std::vector<GltfNode> nodes;
    std::vector<std::size_t> scene_nodes;
    std::map<GltfMaterialKey, std::size_t> material_index;
    bool flip = false;  // every triangle written with its winding reversed
};

// Each appends to the builder and returns the new entry's index.
std::size_t add_buffer_view(GltfBuilder& builder, std::span<const std::uint8_t> bytes, std::uint32_t target);
// Little-endian floats in a vertex-attribute view; components 2, 3 or 4 (VEC2,
// VEC3, VEC4); with bounds, min and max per component, NaN skipped.
std::size_t add_float_accessor(GltfBuilder& builder, std::span<const float> values, std::size_t components,
                               bool bounds);
// Positions, then normals, texture coordinates and colours where the mesh has one
// per vertex, then indices (16-bit while every index is at most 65534: 65535 is
// the primitive-restart value, which glTF forbids). Every vertex is written;
// triangles naming a missing vertex are not. Nothing without a valid triangle.
std::optional<MeshAccessors> add_mesh_geometry(GltfBuilder& builder, const TriangleMesh& mesh);
std::size_t add_gltf_mesh(GltfBuilder& builder, const MeshAccessors& geometry, std::size_t material);
// The index of an equal material when there is one.
std::size_t add_material(GltfBuilder& builder, const GltfMaterial& material);

// One mesh under a node named "mesh" as the only root, with the given material
// (or the default one); an empty builder when the mesh has no valid triangle.
GltfBuilder build_gltf_mesh_document(const TriangleMesh& mesh, const std::optional<GltfMaterial>& material);

}  // namespace morvalden
