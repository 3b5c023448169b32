/*
 * Assembles the JSON text from the entries that the builder already holds as finished strings,
 * adding only nodes and scene itself. The text is built as two halves that meet where the buffer
 * object belongs, so a caller can join them or stream something in between.
 */
#include "gltf/gltf_json.h"

#include "codec/json_text.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

// Starts with a comma, which is valid because the asset member always comes first. An empty list
// adds nothing, not even the comma.
void append_array(std::string& out, std::string_view member, const std::vector<std::string>& items)
{
    if (items.empty()) return;
    out += ",\"";
    out += member;
    out += "\":[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        out += items[i];
    }
    out += ']';
}

void append_node(std::string& out, const GltfNode& node)
{
    out += "{\"name\":";
    append_json_string(out, node.name);
    if (node.matrix) out += ",\"matrix\":" + json_float_list(*node.matrix);
    if (node.mesh) {
        out += ",\"mesh\":";
        append_number(out, static_cast<std::uint64_t>(*node.mesh));
    }
    if (!node.children.empty()) out += ",\"children\":" + json_index_list(node.children);
    out += '}';
}

}  // namespace

GltfJsonParts gltf_json_parts(const GltfBuilder& builder)
{
    GltfJsonParts parts;
    parts.before = "{\"asset\":{\"version\":\"2.0\",\"generator\":\"morvalden-gltf\"}";
    std::string& out = parts.after;
    if (!builder.buffer.empty()) {
        parts.before += ",\"buffers\":[";
        // The bracket opened at the end of `before` is closed as the first character of `after`,
        // so the buffer object fits exactly between the halves. Both are added under the same
        // condition, or the brackets would not match.
        out += ']';
    }
    append_array(out, "bufferViews", builder.buffer_views);
    append_array(out, "accessors", builder.accessors);
    append_array(out, "materials", builder.materials);
    append_array(out, "meshes", builder.meshes);
    if (!builder.nodes.empty()) {
        out += ",\"nodes\":[";
        for (std::size_t i = 0; i < builder.nodes.size(); ++i) {
            if (i > 0) out += ',';
            append_node(out, builder.nodes[i]);
        }
        out += ']';
    }
    if (!builder.scene_nodes.empty()) {
        // All root nodes go into a single scene, which is also named as the default by index 0.
        out += ",\"scene\":0,\"scenes\":[{\"nodes\":" + json_index_list(builder.scene_nodes) + "}]";
    }
    out += '}';
    return parts;
}

std::string write_gltf_json(const GltfBuilder& builder, std::string_view buffer_object)
{
    GltfJsonParts parts = gltf_json_parts(builder);
    if (!builder.buffer.empty()) parts.before += buffer_object;
    return parts.before + parts.after;
}

}  // namespace morvalden
