/*
 * Collects any number of objects into one OBJ text and its MTL text. A builder comes from
 * new_obj_builder, passes through write_obj_object once per object and ends in finish_obj. Between
 * objects it carries the running vertex, texture coordinate and normal counts, which face lines
 * need because OBJ numbers them across the whole file, and the materials already written. With a
 * sink set, full chunks of the OBJ text leave during writing; the MTL text stays in memory.
 */
#include "obj/obj_builder.h"

#include <bit>
#include <cmath>

#include "core/number_text.h"
#include "mesh_export/writer_mesh.h"
#include "obj/obj_name.h"

namespace morvalden {
namespace {

constexpr std::string_view kHeaderLine = "# morvalden-obj\n";
constexpr std::size_t kChunk = std::size_t{1} << 16;

// Hands a full chunk of text to the builder's sink, if it has one; false once the
// sink has failed.
bool drain_full_chunk(ObjBuilder& builder)
{
    if (builder.sink && builder.obj.size() >= kChunk) {
        // After a failure nothing more is written, but the text is still cleared, so memory stays
        // bounded.
        if (!builder.sink_error) builder.sink_error = builder.sink->write(std::string_view(builder.obj));
        builder.obj.clear();
    }
    return !builder.sink_error;
}

// OBJ readers have no words for NaN and infinities.
void append_value(std::string& out, double value) { append_shortest_decimal(out, std::isfinite(value) ? value : 0.0); }
// Keeps colours as floats up to the number writer: widened to double, 0.1f would be
// 0.10000000149011612.
void append_value(std::string& out, float value) { append_shortest_decimal(out, std::isfinite(value) ? value : 0.0f); }

void append_triple(std::string& out, Vec3 v)
{
    out += ' ';
    append_value(out, v.x);
    out += ' ';
    append_value(out, v.y);
    out += ' ';
    append_value(out, v.z);
}

bool is_identity(const Transform& t) noexcept
{
    // Relies on a default-constructed Transform being the identity.
    const Transform identity;
    return t.x == identity.x && t.y == identity.y && t.z == identity.z && t.translation == identity.translation;
}

std::string material_name(ObjBuilder& builder, const ObjMaterial& material)
{
    const ObjMaterialKey key = obj_material_key(material);
    // A material seen before adds nothing to the MTL text and keeps its first name.
    if (const auto found = builder.materials.find(key); found != builder.materials.end()) return found->second;

    // The number counts all materials so far, named ones included: an unnamed third material
    // becomes m2.
    std::string name = material.name ? sanitize_obj_name(*material.name)
                                     : "m" + number_text(static_cast<std::uint64_t>(builder.materials.size()));
    std::string& mtl = builder.mtl;
    mtl += "newmtl " + name + "\nKa 0 0 0\nKd ";
    append_value(mtl, material.color[0]);
    mtl += ' ';
    append_value(mtl, material.color[1]);
    mtl += ' ';
    append_value(mtl, material.color[2]);
    mtl += "\nd ";
    append_value(mtl, material.color[3]);
    mtl += "\nillum 2\n";
    builder.materials.emplace(key, name);
    return name;
}

// One corner of a face line: v, v/t, v//n or v/t/n.
void append_corner(std::string& out, std::size_t vertex, const std::optional<std::size_t>& uv,
                   const std::optional<std::size_t>& normal)
{
    out += ' ';
    append_number(out, static_cast<std::uint64_t>(vertex));
    if (!uv && !normal) return;
    // Without a texture coordinate the place between the slashes stays empty: vertex 5 with normal
    // 7 gives 5//7, and with texture coordinate 6 it gives 5/6/7.
    out += '/';
    if (uv) append_number(out, static_cast<std::uint64_t>(*uv));
    if (!normal) return;
    out += '/';
    append_number(out, static_cast<std::uint64_t>(*normal));
}

}  // namespace

ObjMaterialKey obj_material_key(const ObjMaterial& material)
{
    const auto& c = material.color;
    // Colours are compared by their bits, so a NaN channel matches itself and the material is
    // found again, while 0 and -0 count as different.
    return {material.name,
            {std::bit_cast<std::uint32_t>(c[0]), std::bit_cast<std::uint32_t>(c[1]),
             std::bit_cast<std::uint32_t>(c[2]), std::bit_cast<std::uint32_t>(c[3])}};
}

ObjBuilder new_obj_builder(bool flip)
{
    ObjBuilder builder;
    // finish_obj cuts this line off by its length, so the OBJ text has to begin with it.
    builder.obj = kHeaderLine;
    builder.mtl = kHeaderLine;
    builder.flip = flip;
    return builder;
}

void write_obj_object(ObjBuilder& builder, std::string_view name, const TriangleMesh& mesh,
                      const Transform& transform, const std::optional<ObjMaterial>& material)
{
    // Nothing at all is written or counted for such an object, so its material does not reach the
    // MTL text either.
    if (count_valid_triangles(mesh) == 0) return;
    std::string& out = builder.obj;
    out += "o " + sanitize_obj_name(name) + "\n";
    if (material) {
        out += "usemtl " + material_name(builder, *material) + "\n";
        builder.materials_used = true;
    }

    // The identity is skipped rather than applied: 0 x inf would turn a finite
    // coordinate into NaN, and 1 x -0 + 0 would lose the sign of zero.
    const bool identity = is_identity(transform);
    const bool colors = has_vertex_colors(mesh);
    // Vertices that no triangle uses are written too; leaving them out would shift the numbers
    // that the face lines compute from mesh indices.
    for (std::size_t i = 0; i < mesh.positions.size() && drain_full_chunk(builder); ++i) {
        out += 'v';
        append_triple(out, identity ? mesh.positions[i] : apply_point(transform, mesh.positions[i]));
        if (colors) {
            const Color4f& c = mesh.colors[i];
            for (float channel : {c.r, c.g, c.b}) {
                out += ' ';
                append_value(out, channel);
            }
        }
        out += '\n';
    }

    const bool uvs = has_vertex_uvs(mesh);
    if (uvs) {
        for (std::size_t i = 0; i < mesh.uvs.size() && drain_full_chunk(builder); ++i) {
            const Vec2& uv = mesh.uvs[i];
            out += "vt ";
            append_value(out, uv.x);
            out += ' ';
            append_value(out, uv.y);
            out += '\n';
        }
    }

    // Normals map by the inverse transpose of the linear part, which keeps them
    // perpendicular to the surface under non-uniform scales and shears.
    const NormalTransform normal_map = normal_transform_of(transform);
    const bool normals = has_vertex_normals(mesh);
    if (normals) {
        for (std::size_t i = 0; i < mesh.normals.size() && drain_full_chunk(builder); ++i) {
            const Vec3& n = mesh.normals[i];
            // A singular transform has no inverse transpose, so the normal becomes zero.
            const Vec3 mapped = identity ? n : (normal_map.singular ? Vec3{} : apply_normal_transform(normal_map, n));
            const double l = length(mapped);
            out += "vn";
            // A zero or NaN length fails the comparison and gives 0 0 0. The line is still
            // written, to keep one normal per vertex.
            append_triple(out, l > 1e-30 ? mapped / l : Vec3{});
            out += '\n';
        }
    }

    // A mirroring transform and the builder's flip each reverse the winding, so together they
    // cancel out and the corners keep their order.
    const bool reverse = normal_map.mirrors != builder.flip;
    // OBJ counts from 1. After an earlier object of 8 vertices v0 is 9, and mesh index 2 becomes
    // 11. The three counts run apart because an object may lack texture coordinates or normals.
    const std::size_t v0 = builder.vertices + 1, t0 = builder.texture_coordinates + 1, n0 = builder.normals + 1;
    for_each_valid_triangle(mesh, [&](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        // Leaves only this visit, but the error stays set, so the later triangles are skipped the
        // same way.
        if (!drain_full_chunk(builder)) return;
        if (reverse) std::swap(b, c);
        out += 'f';
        for (std::uint32_t k : {a, b, c}) {
            append_corner(out, v0 + k, uvs ? std::optional<std::size_t>(t0 + k) : std::nullopt,
                          normals ? std::optional<std::size_t>(n0 + k) : std::nullopt);
        }
        out += '\n';
    });

    // Advanced by all positions, used or not, to match the lines written above.
    builder.vertices += mesh.positions.size();
    if (uvs) builder.texture_coordinates += mesh.positions.size();
    if (normals) builder.normals += mesh.positions.size();
}

ObjTexts finish_obj(ObjBuilder builder, std::string_view material_library_base_name)
{
    ObjTexts texts;
    // Whether a library line is needed is known only after the last object, so it is put in here,
    // between the header and the rest.
    if (builder.materials_used) {
        // The 16 extra characters cover "mtllib " with 7 and ".mtl" plus the line end with 5.
        texts.obj.reserve(builder.obj.size() + material_library_base_name.size() + 16);
        texts.obj = kHeaderLine;
        texts.obj += "mtllib " + sanitize_obj_name(material_library_base_name) + ".mtl\n";
        // Starts past the builder's own header line, which would otherwise appear twice.
        texts.obj.append(builder.obj, kHeaderLine.size());
    } else {
        texts.obj = std::move(builder.obj);
    }
    texts.mtl = std::move(builder.mtl);
    return texts;
}

}  // namespace morvalden
