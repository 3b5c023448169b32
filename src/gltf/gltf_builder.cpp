/*
 * Assembles the parts of a glTF document: binary data goes into one shared buffer, while views,
 * accessors, materials and meshes are kept as finished JSON texts in lists. Adding a part returns
 * its index in its list, and later parts refer to earlier ones by that index, so the order is
 * geometry and material, then mesh, then node. Triangles are filtered by the same walk when they
 * are counted and when they are written. Equal materials are stored once.
 */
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

// The name is copied without escaping, so it must be plain text that needs none. Commas between
// members are left to the caller.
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
    // Rounds up by integer division: 10 bytes become (10 + 3) / 4 * 4 = 12, and 8 stay 8.
    builder.buffer.resize((builder.buffer.size() + 3) / 4 * 4, 0);
}

// Called after the view's bytes have been appended, with the offset taken before them. The padding
// added here keeps the next view's offset a multiple of 4, as float data requires, but is not part
// of this view's byteLength.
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

// Any count other than 2 or 3 is written as VEC4, so callers must pass 2, 3 or 4.
const char* vector_type(std::size_t components)
{
    if (components == 2) return "VEC2";
    if (components == 3) return "VEC3";
    return "VEC4";
}


// Per-component bounds of float elements: they start at the largest finite float
// and NaN leaves them unchanged.
struct FloatBounds {
    float lo[4];
    float hi[4];

    FloatBounds()
    {
        constexpr float largest = std::numeric_limits<float>::max();
        for (int k = 0; k < 4; ++k) {
            lo[k] = largest;
            hi[k] = -largest;
        }
    }
    void add(const float* element, std::size_t components)
    {
        for (std::size_t k = 0; k < components; ++k) {
            if (element[k] < lo[k]) lo[k] = element[k];  // false for NaN
            if (element[k] > hi[k]) hi[k] = element[k];
        }
    }
};

// Bounds are written only when there is at least one element; without one, the starting values,
// with the minimum above the maximum, would end up in the document. glTF requires min and max for
// the POSITION attribute.
std::size_t push_float_accessor(GltfBuilder& builder, std::size_t view, std::size_t count, std::size_t components,
                                const FloatBounds* bounds)
{
    std::string accessor = "{";
    append_member(accessor, "bufferView", view);
    accessor += ',';
    append_member(accessor, "componentType", kGltfFloat);
    accessor += ',';
    append_member(accessor, "count", count);
    accessor += ",\"type\":\"";
    accessor += vector_type(components);
    accessor += '"';
    if (bounds && count > 0) {
        accessor += ",\"min\":" + json_float_list({bounds->lo, components}) +
                    ",\"max\":" + json_float_list({bounds->hi, components});
    }
    accessor += '}';
    builder.accessors.push_back(std::move(accessor));
    return builder.accessors.size() - 1;
}

// A vertex attribute whose `count` elements `fill` writes straight into the
// buffer, so that no intermediate list of floats is made.
template <class Fill>
std::size_t add_vertex_accessor(GltfBuilder& builder, std::size_t count, std::size_t components, bool bounds,
                                Fill fill)
{
    const std::size_t offset = builder.buffer.size();
    builder.buffer.resize(offset + count * components * 4);
    // The pointer is valid only until the buffer next grows. All elements are therefore written
    // before record_buffer_view, whose padding may reallocate the buffer.
    std::uint8_t* out = builder.buffer.data() + offset;
    FloatBounds box;
    for (std::size_t e = 0; e < count; ++e) {
        // Room for four components, the most an attribute may have here; the callback must set the
        // first `components` of them.
        float element[4];
        fill(e, element);
        // Elements are packed without gaps: component 1 of element 2 in a three-component
        // attribute starts at byte (2 * 3 + 1) * 4 = 28.
        for (std::size_t k = 0; k < components; ++k) store_le_f32(out + (e * components + k) * 4, element[k]);
        // Bounds come from the floats as stored, after any narrowing, so they match the buffer
        // exactly.
        if (bounds) box.add(element, components);
    }
    const std::size_t view = record_buffer_view(builder, offset, count * components * 4, kGltfArrayBuffer);
    return push_float_accessor(builder, view, count, components, bounds ? &box : nullptr);
}

// What the index buffer needs to know in advance: its length, and the largest index, which decides
// between two and four bytes per index.
struct KeptTriangles {
    std::size_t index_count = 0;
    std::uint32_t largest = 0;
};

// Uses the same for_each_valid_triangle walk as the index writer. The two must stay in step,
// because the writer sizes its space from this count and does not check it again.
KeptTriangles kept_triangles(const TriangleMesh& mesh)
{
    KeptTriangles kept;
    for_each_valid_triangle(mesh, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        kept.index_count += 3;
        kept.largest = std::max({kept.largest, a, b, c});
    });
    return kept;
}

std::size_t add_index_accessor(GltfBuilder& builder, const TriangleMesh& mesh, const KeptTriangles& kept)
{
    // 65535 is the primitive-restart value, which glTF forbids in an index buffer.
    const bool narrow = kept.largest <= 65534;
    // Two triangles over four vertices have 3 as the largest index, so six indices take 12 bytes;
    // a single triangle takes 6, and padding to 8 follows it.
    const std::size_t width = narrow ? 2 : 4;
    const std::size_t offset = builder.buffer.size();
    builder.buffer.resize(offset + kept.index_count * width);
    std::uint8_t* out = builder.buffer.data() + offset;
    const bool flip = builder.flip;
    for_each_valid_triangle(mesh, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // Exchanging two corners turns the triangle over, (0, 1, 2) becoming (0, 2, 1). The set of
        // indices is unchanged, so the width chosen from the largest one still holds.
        if (flip) std::swap(b, c);
        for (const std::uint32_t index : {a, b, c}) {
            if (narrow) store_le16(out, static_cast<std::uint16_t>(index));
            else store_le32(out, index);
            out += width;
        }
    });
    const std::size_t view = record_buffer_view(builder, offset, kept.index_count * width, kGltfElementArrayBuffer);

    std::string accessor = "{";
    append_member(accessor, "bufferView", view);
    accessor += ',';
    append_member(accessor, "componentType", narrow ? kGltfUnsignedShort : kGltfUnsignedInt);
    accessor += ',';
    append_member(accessor, "count", kept.index_count);
    accessor += ",\"type\":\"SCALAR\"}";
    builder.accessors.push_back(std::move(accessor));
    return builder.accessors.size() - 1;
}

// Bytes the geometry adds to the buffer, padding included, so that it grows once.
std::size_t geometry_bytes(const TriangleMesh& mesh, const KeptTriangles& kept)
{
    const auto padded = [](std::size_t n) { return (n + 3) / 4 * 4; };
    const std::size_t n = mesh.positions.size();
    // Positions and normals take three floats, texture coordinates two and colours four. These
    // sizes are multiples of 4 already, so only the indices need padding: four vertices with
    // normals and six narrow indices give 48 + 48 + 12 = 108 bytes.
    std::size_t bytes = n * 12;
    if (has_vertex_normals(mesh)) bytes += n * 12;
    if (has_vertex_uvs(mesh)) bytes += n * 8;
    if (has_vertex_colors(mesh)) bytes += n * 16;
    return bytes + padded(kept.index_count * (kept.largest <= 65534 ? 2 : 4));
}

}  // namespace

// The alpha of 1 matters: add_material then writes no blending, so meshes without a material of
// their own are opaque.
GltfMaterial default_gltf_material() { return {std::nullopt, {0.62f, 0.64f, 0.67f, 1.0f}, 0.0f, 0.8f}; }

std::size_t add_buffer_view(GltfBuilder& builder, std::span<const std::uint8_t> bytes, std::uint32_t target)
{
    const std::size_t offset = builder.buffer.size();
    builder.buffer.insert(builder.buffer.end(), bytes.begin(), bytes.end());
    return record_buffer_view(builder, offset, bytes.size(), target);
}

// Takes values already laid out element after element. Values left over after the last whole
// element stay in the view but are not counted: 7 values of 3 components give a count of 2 and 28
// bytes. With bounds, components may be at most 4, the size of the bounds arrays.
std::size_t add_float_accessor(GltfBuilder& builder, std::span<const float> values, std::size_t components,
                               bool bounds)
{
    const std::size_t offset = builder.buffer.size();
    builder.buffer.resize(offset + values.size() * 4);
    for (std::size_t i = 0; i < values.size(); ++i) store_le_f32(builder.buffer.data() + offset + i * 4, values[i]);
    const std::size_t view = record_buffer_view(builder, offset, values.size() * 4, kGltfArrayBuffer);

    const std::size_t count = components == 0 ? 0 : values.size() / components;
    FloatBounds box;
    for (std::size_t e = 0; e < count; ++e) box.add(values.data() + e * components, components);
    return push_float_accessor(builder, view, count, components, bounds ? &box : nullptr);
}

std::optional<MeshAccessors> add_mesh_geometry(GltfBuilder& builder, const TriangleMesh& mesh)
{
    // Counted before anything is appended, so a mesh without a valid triangle leaves the builder
    // unchanged.
    const KeptTriangles kept = kept_triangles(mesh);
    if (kept.index_count == 0) return std::nullopt;
    // Grown once per geometry, and geometrically, so many small meshes stay linear.
    const std::size_t needed = builder.buffer.size() + geometry_bytes(mesh, kept);
    // Reserving at least twice the old capacity avoids a copy per mesh: with a capacity of 1000
    // and a need of 1200, 2000 bytes are reserved.
    if (needed > builder.buffer.capacity()) builder.buffer.reserve(std::max(needed, builder.buffer.capacity() * 2));

    const std::size_t n = mesh.positions.size();
    // The returned callback holds a reference to the list, not a copy, so it must not outlive the
    // mesh; here it is used up within each call.
    const auto vec3 = [](const std::vector<Vec3>& list) {
        return [&list](std::size_t e, float* out) {
            out[0] = static_cast<float>(list[e].x);
            out[1] = static_cast<float>(list[e].y);
            out[2] = static_cast<float>(list[e].z);
        };
    };
    MeshAccessors geometry;
    // Every vertex is written, including those no valid triangle uses, so the mesh's indices can
    // be stored without renumbering.
    geometry.positions = add_vertex_accessor(builder, n, 3, true, vec3(mesh.positions));
    if (has_vertex_normals(mesh)) geometry.normals = add_vertex_accessor(builder, n, 3, false, vec3(mesh.normals));
    if (has_vertex_uvs(mesh)) {
        geometry.texture_coordinates = add_vertex_accessor(builder, n, 2, false, [&](std::size_t e, float* out) {
            out[0] = static_cast<float>(mesh.uvs[e].x);
            out[1] = static_cast<float>(mesh.uvs[e].y);
        });
    }
    if (has_vertex_colors(mesh)) {
        geometry.colors = add_vertex_accessor(builder, n, 4, false, [&](std::size_t e, float* out) {
            const Color4f& c = mesh.colors[e];
            out[0] = c.r;
            out[1] = c.g;
            out[2] = c.b;
            out[3] = c.a;
        });
    }
    geometry.indices = add_index_accessor(builder, mesh, kept);
    return geometry;
}

// The numbers in the geometry and the material index must come from this same builder, as they are
// positions in its lists. Attributes the mesh lacks are left out, and mode 4 is glTF's triangle
// list.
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
    // Comparing bit patterns lets a NaN match the same NaN, which float comparison never would;
    // 0.0 and -0.0 count as different. The name is part of the key, so equal colours under two
    // names remain two materials.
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
    // An alpha of exactly 1 writes neither member, which leaves glTF's defaults of opaque and
    // single-sided.
    if (c[3] < 1.0f) text += ",\"alphaMode\":\"BLEND\",\"doubleSided\":true";  // false for NaN
    text += '}';
    builder.materials.push_back(std::move(text));
    const std::size_t index = builder.materials.size() - 1;
    // The entry is added only after the text is stored, so the index it holds already refers to a
    // finished material.
    builder.material_index.emplace(std::move(key), index);
    return index;
}

GltfBuilder build_gltf_mesh_document(const TriangleMesh& mesh, const std::optional<GltfMaterial>& material)
{
    GltfBuilder builder;
    const std::optional<MeshAccessors> geometry = add_mesh_geometry(builder, mesh);
    // Without valid triangles the builder is returned empty, with no material, mesh or node;
    // callers can tell by its empty lists.
    if (!geometry) return builder;
    const std::size_t material_index = add_material(builder, material ? *material : default_gltf_material());
    const std::size_t mesh_index = add_gltf_mesh(builder, *geometry, material_index);
    builder.nodes.push_back({mesh_index, "mesh", {}, std::nullopt});
    // The scene refers to the node by its position in the list, so the node has to be pushed
    // first.
    builder.scene_nodes.push_back(builder.nodes.size() - 1);
    return builder;
}

}  // namespace morvalden
