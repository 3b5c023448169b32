#include "gltf/gltf_builder.h"

#include <algorithm>
#include <bit>
#include <limits>

#include "codec/json_text.h"
#include "core/number_text.h"
#include "mesh_export/little_endian.h"
#include "mesh_export/writer_mesh.h"

namespace morvalden {
namespace {

void append_member(std::string& out, std::string_view name, std::uint64_t value)
{
    out += '"';
    out += name;
    out += "\":";
    append_number(out, value);
}

// Zero bytes up to the next multiple of 4.
void pad_buffer(GltfBuilder& builder)
{
    builder.buffer.resize((builder.buffer.size() + 3) / 4 * 4, 0);
}

std::size_t record_buffer_view(GltfBuilder& builder, std::size_t offset, std::size_t length, std::uint32_t target)
{
    pad_buffer(builder);
    std::string view = "{\"buffer\":0,";
    append_member(view, "byteOffset", offset);
    view += ',';
    append_member(view, "byteLength", length);
    view += ',';
    append_member(view, "target", target);
    view += '}';
    builder.buffer_views.push_back(std::move(view));
    return builder.buffer_views.size() - 1;
}

const char* vector_type(std::size_t components)
{
    if (components == 2) return "VEC2";
    if (components == 3) return "VEC3";
    return "VEC4";
}

void append_bounds(std::string& out, std::span<const float> values, std::size_t components, std::size_t count)
{
    constexpr float largest = std::numeric_limits<float>::max();
    std::vector<float> lo(components, largest), hi(components, -largest);
    for (std::size_t e = 0; e < count; ++e) {
        for (std::size_t k = 0; k < components; ++k) {
            const float v = values[e * components + k];
            if (v < lo[k]) lo[k] = v;  // false for NaN
            if (v > hi[k]) hi[k] = v;
        }
    }
    out += ",\"min\":" + json_float_list(lo) + ",\"max\":" + json_float_list(hi);
}

std::size_t add_index_accessor(GltfBuilder& builder, const std::vector<std::uint32_t>& indices,
                               std::uint32_t max_index)
{
    // 65535 is the primitive-restart value, which glTF forbids in an index buffer.
    const bool narrow = max_index <= 65534;
    const std::size_t width = narrow ? 2 : 4;
    const std::size_t offset = builder.buffer.size();
    builder.buffer.resize(offset + indices.size() * width);
    std::uint8_t* out = builder.buffer.data() + offset;
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (narrow) store_le16(out + i * 2, static_cast<std::uint16_t>(indices[i]));
        else store_le32(out + i * 4, indices[i]);
    }
    const std::size_t view = record_buffer_view(builder, offset, indices.size() * width, kGltfElementArrayBuffer);

    std::string accessor = "{";
    append_member(accessor, "bufferView", view);
    accessor += ',';
    append_member(accessor, "componentType", narrow ? kGltfUnsignedShort : kGltfUnsignedInt);
    accessor += ',';
    append_member(accessor, "count", indices.size());
    accessor += ",\"type\":\"SCALAR\"}";
    builder.accessors.push_back(std::move(accessor));
    return builder.accessors.size() - 1;
}

template <class T, class Project>
std::vector<float> narrowed(const std::vector<T>& items, std::size_t components, Project project)
{
    std::vector<float> values(items.size() * components);
    float* out = values.data();
    for (const T& item : items) {
        project(item, out);
        out += components;
    }
    return values;
}

}  // namespace

GltfMaterial default_gltf_material() { return {std::nullopt, {0.62f, 0.64f, 0.67f, 1.0f}, 0.0f, 0.8f}; }

std::size_t add_buffer_view(GltfBuilder& builder, std::span<const std::uint8_t> bytes, std::uint32_t target)
{
    const std::size_t offset = builder.buffer.size();
    builder.buffer.insert(builder.buffer.end(), bytes.begin(), bytes.end());
    return record_buffer_view(builder, offset, bytes.size(), target);
}

std::size_t add_float_accessor(GltfBuilder& builder, std::span<const float> values, std::size_t components,
                               bool bounds)
{
    const std::size_t offset = builder.buffer.size();
    builder.buffer.resize(offset + values.size() * 4);
    std::uint8_t* out = builder.buffer.data() + offset;
    for (std::size_t i = 0; i < values.size(); ++i) store_le_f32(out + i * 4, values[i]);
    const std::size_t view = record_buffer_view(builder, offset, values.size() * 4, kGltfArrayBuffer);

    const std::size_t count = components == 0 ? 0 : values.size() / components;
    std::string accessor = "{";
    append_member(accessor, "bufferView", view);
    accessor += ',';
    append_member(accessor, "componentType", kGltfFloat);
    accessor += ',';
    append_member(accessor, "count", count);
    accessor += ",\"type\":\"";
    accessor += vector_type(components);
    accessor += '"';
    if (bounds && count > 0) append_bounds(accessor, values, components, count);
    accessor += '}';
    builder.accessors.push_back(std::move(accessor));
    return builder.accessors.size() - 1;
}

std::optional<MeshAccessors> add_mesh_geometry(GltfBuilder& builder, const TriangleMesh& mesh)
{
    std::vector<std::uint32_t> indices;
    indices.reserve(mesh.triangle_count() * 3);
    std::uint32_t max_index = 0;
    for_each_valid_triangle(mesh, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        if (builder.flip) std::swap(b, c);
        indices.insert(indices.end(), {a, b, c});
        max_index = std::max({max_index, a, b, c});
    });
    if (indices.empty()) return std::nullopt;

    const auto vec3 = [](const Vec3& v, float* out) {
        out[0] = static_cast<float>(v.x);
        out[1] = static_cast<float>(v.y);
        out[2] = static_cast<float>(v.z);
    };
    MeshAccessors geometry;
    geometry.positions = add_float_accessor(builder, narrowed(mesh.positions, 3, vec3), 3, true);
    if (has_vertex_normals(mesh)) {
        geometry.normals = add_float_accessor(builder, narrowed(mesh.normals, 3, vec3), 3, false);
    }
    if (has_vertex_uvs(mesh)) {
        const auto vec2 = [](const Vec2& v, float* out) {
            out[0] = static_cast<float>(v.x);
            out[1] = static_cast<float>(v.y);
        };
        geometry.texture_coordinates = add_float_accessor(builder, narrowed(mesh.uvs, 2, vec2), 2, false);
    }
    if (has_vertex_colors(mesh)) {
        const auto rgba = [](const Color4f& c, float* out) {
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
            out[3] = c.a;
        };
        geometry.colors = add_float_accessor(builder, narrowed(mesh.colors, 4, rgba), 4, false);
    }
    geometry.indices = add_index_accessor(builder, indices, max_index);
    return geometry;
}

std::size_t add_gltf_mesh(GltfBuilder& builder, const MeshAccessors& geometry, std::size_t material)
{
    std::string mesh = "{\"primitives\":[{\"attributes\":{";
    append_member(mesh, "POSITION", geometry.positions);
    if (geometry.normals) {
        mesh += ',';
        append_member(mesh, "NORMAL", *geometry.normals);
    }
    if (geometry.texture_coordinates) {
        mesh += ',';
        append_member(mesh, "TEXCOORD_0", *geometry.texture_coordinates);
    }
    if (geometry.colors) {
        mesh += ',';
        append_member(mesh, "COLOR_0", *geometry.colors);
    }
    mesh += "},";
    append_member(mesh, "indices", geometry.indices);
    mesh += ',';
    append_member(mesh, "material", material);
    mesh += ",\"mode\":4}]}";
    builder.meshes.push_back(std::move(mesh));
    return builder.meshes.size() - 1;
}

std::size_t add_material(GltfBuilder& builder, const GltfMaterial& material)
{
    const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
    const auto& c = material.base_color;
    GltfMaterialKey key{material.name,
                        {bits(c[0]), bits(c[1]), bits(c[2]), bits(c[3]), bits(material.metallic),
                         bits(material.roughness)}};
    if (const auto found = builder.material_index.find(key); found != builder.material_index.end()) {
        return found->second;
    }

    std::string text = "{";
    if (material.name) {
        text += "\"name\":";
        append_json_string(text, *material.name);
        text += ',';
    }
    text += "\"pbrMetallicRoughness\":{\"baseColorFactor\":" + json_float_list(c) + ",\"metallicFactor\":";
    append_json_float(text, material.metallic);
    text += ",\"roughnessFactor\":";
    append_json_float(text, material.roughness);
    text += '}';
    if (c[3] < 1.0f) text += ",\"alphaMode\":\"BLEND\",\"doubleSided\":true";  // false for NaN
    text += '}';
    builder.materials.push_back(std::move(text));
    const std::size_t index = builder.materials.size() - 1;
    builder.material_index.emplace(std::move(key), index);
    return index;
}

GltfBuilder build_gltf_mesh_document(const TriangleMesh& mesh, const std::optional<GltfMaterial>& material)
{
    GltfBuilder builder;
    const std::optional<MeshAccessors> geometry = add_mesh_geometry(builder, mesh);
    if (!geometry) return builder;
    const std::size_t material_index = add_material(builder, material ? *material : default_gltf_material());
    const std::size_t mesh_index = add_gltf_mesh(builder, *geometry, material_index);
    builder.nodes.push_back({mesh_index, "mesh", {}, std::nullopt});
    builder.scene_nodes.push_back(builder.nodes.size() - 1);
    return builder;
}

}  // namespace morvalden
