// The node tree and each node's own properties.

#include <algorithm>
#include <cstring>
#include <limits>

#include "capi/lib/boundary.h"
#include "document/scene/attribute_value.h"

using namespace morvalden;

namespace {

// Lets the host walk the node tree by 32-bit index and read each node's properties. Roots,
// children, parents and instance sources come back as indices, with kNoNode where there is none.
// Plain values are mostly read through node_at, which turns a null handle or a bad index into
// null. Texts sit in per-node cells of the document, filled on first request, so their pointers
// are borrowed from it. Generator, mesh state and triangle estimate go through resolve_node first
// and ask the scene about the index it yields.
constexpr std::uint32_t kNoNode = MORVALDEN_NO_NODE;

// Saturates, so a count beyond 32 bits is reported as the maximum and not as a small remainder.
std::uint32_t host_count(std::size_t count) noexcept
{
    return static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// The low 32 bits of a stored index, as the host sees every node index.
std::uint32_t host_index(NodeIndex index) noexcept { return static_cast<std::uint32_t>(index); }

// The node when the handle is set and the index is inside the table.
const SceneNode* node_at(const MorvaldenDocument* handle, std::uint32_t node) noexcept
{
    const Document* doc = document_of(handle);
    return doc && node < doc->nodes.size() ? &doc->nodes[node] : nullptr;
}

// The member pointers choose one cell and one field, which lets name, kind and id share this code.
// They must be a matching pair: a name cell once filled from the id field would go on giving the
// id.
const char* node_text(const char* operation, const MorvaldenDocument* handle, std::uint32_t node,
                      OnceCell<std::string> HostNodeCells::*cell, std::string SceneNode::*field)
{
    return guarded(operation, static_cast<const char*>(nullptr), [&]() -> const char* {
        const Document* doc = document_of(handle);
        // host_cells is a table of its own, so its length is checked as well as that of nodes.
        if (!doc || node >= doc->nodes.size() || node >= doc->host_cells.size()) return nullptr;
        const SceneNode& n = doc->nodes[node];
        return (doc->host_cells.at(node).*cell).get_or_fill([&] { return c_string_text(n.*field); }).c_str();
    });
}

// Converts a node's whole attribute list in one go and keeps its order, so a position means the
// same attribute here and in node.attributes.
std::vector<HostAttribute> host_attributes(const SceneNode& node)
{
    std::vector<HostAttribute> out;
    out.reserve(node.attributes.size());
    for (const Attribute& a : node.attributes) {
        std::optional<std::string> text;
        const AttributeKind kind = attribute_kind(a.value);
        // Integers, reals and booleans travel as numbers in the record, so they get no text and
        // the host sees a null text pointer.
        if (kind == AttributeKind::Text || kind == AttributeKind::List || kind == AttributeKind::Other)
            text = c_string_text(attribute_text(a.value));
        out.push_back({c_string_text(a.name), std::move(text)});
    }
    return out;
}

}  // namespace

extern "C" {

uint32_t morvalden_node_count(const MorvaldenDocument* doc)
{
    const Document* d = document_of(doc);
    return d ? host_count(d->nodes.size()) : 0;
}

uint32_t morvalden_root_count(const MorvaldenDocument* doc)
{
    const Document* d = document_of(doc);
    return d ? host_count(d->roots.size()) : 0;
}

uint32_t morvalden_root(const MorvaldenDocument* doc, uint32_t position)
{
    const Document* d = document_of(doc);
    return d && position < d->roots.size() ? host_index(d->roots[position]) : kNoNode;
}

uint32_t morvalden_node_child_count(const MorvaldenDocument* doc, uint32_t node)
{
    const SceneNode* n = node_at(doc, node);
    return n ? host_count(n->children.size()) : 0;
}

uint32_t morvalden_node_child(const MorvaldenDocument* doc, uint32_t node, uint32_t position)
{
    const SceneNode* n = node_at(doc, node);
    return n && position < n->children.size() ? host_index(n->children[position]) : kNoNode;
}

uint32_t morvalden_node_parent(const MorvaldenDocument* doc, uint32_t node)
{
    const SceneNode* n = node_at(doc, node);
    return n && n->parent ? host_index(*n->parent) : kNoNode;
}

// Counts parent links on the way up: a root has depth 0 and its grandchild 2. If 3 nodes form a
// parent cycle, the walk stops at 4, a depth no proper tree of 3 nodes can reach.
uint32_t morvalden_node_depth(const MorvaldenDocument* doc, uint32_t node)
{
    const Document* d = document_of(doc);
    if (!d || node >= d->nodes.size()) return 0;
    const std::size_t n = d->nodes.size();
    std::uint64_t depth = 0;
    NodeIndex current = node;
    // Stops once the count exceeds the node count, so a parent cycle ends.
    while (current < n && d->nodes[current].parent && depth <= n) {
        current = *d->nodes[current].parent;
        ++depth;
    }
    return host_count(depth);
}

uint32_t morvalden_node_instance_of(const MorvaldenDocument* doc, uint32_t node)
{
    const SceneNode* n = node_at(doc, node);
    return n && n->instance_of ? host_index(*n->instance_of) : kNoNode;
}

uint32_t morvalden_node_select_as(const MorvaldenDocument* doc, uint32_t node)
{
    const SceneNode* n = node_at(doc, node);
    if (!n) return kNoNode;
    // The geometry index goes first; key is the fallback for a node without one.
    return host_index(n->geometry ? *n->geometry : n->key);
}

bool morvalden_node_visible(const MorvaldenDocument* doc, uint32_t node)
{
    const SceneNode* n = node_at(doc, node);
    // A node that cannot be found counts as visible.
    return n ? n->visible : true;
}

void morvalden_node_transform(const MorvaldenDocument* doc, uint32_t node, double* out)
{
    if (!out) return;
    const SceneNode* n = node_at(doc, node);
    // A missing node still fills all 16 doubles, from a default-constructed Transform, so the host
    // does not read an unset buffer.
    const std::array<double, 16> m = transform_to_column_major(n ? n->transform : Transform{});
    std::memcpy(out, m.data(), sizeof(double) * 16);
}

bool morvalden_node_color(const MorvaldenDocument* doc, uint32_t node, float* out)
{
    const Document* d = document_of(doc);
    const SceneNode* n = node_at(doc, node);
    // A node found here also proves that d is not null, since node_at looks at the same handle;
    // the code below relies on that.
    if (!n) return false;
    const Color4f* colour = nullptr;
    // The node's own first colour wins. Only a node without geometry looks to its instance source,
    // and only if that source has geometry. The search goes one step and does not follow a chain
    // of instances.
    if (!n->colours.empty()) {
        colour = &n->colours.front();
    } else if (!n->has_geometry && n->instance_of && *n->instance_of < d->nodes.size()) {
        const SceneNode& target = d->nodes[*n->instance_of];
        if (target.has_geometry && !target.colours.empty()) colour = &target.colours.front();
    }
    if (!colour) return false;
    // out may be null when the host only wants to know whether there is a colour. When the answer
    // is false, out is left untouched.
    if (out) {
        out[0] = colour->r;
        out[1] = colour->g;
        out[2] = colour->b;
        out[3] = colour->a;
    }
    return true;
}

const char* morvalden_node_name(const MorvaldenDocument* doc, uint32_t node)
{
    return node_text("node_name", doc, node, &HostNodeCells::name, &SceneNode::name);
}

const char* morvalden_node_kind(const MorvaldenDocument* doc, uint32_t node)
{
    return node_text("node_kind", doc, node, &HostNodeCells::kind, &SceneNode::kind);
}

const char* morvalden_node_id(const MorvaldenDocument* doc, uint32_t node)
{
    return node_text("node_id", doc, node, &HostNodeCells::id, &SceneNode::id);
}

const char* morvalden_node_generator(const MorvaldenDocument* doc, uint32_t node)
{
    return guarded("node_generator", static_cast<const char*>(nullptr), [&]() -> const char* {
        const Document* d = document_of(doc);
        if (!d) return nullptr;
        const std::optional<NodeIndex> resolved = resolve_node(*d, node);
        if (!resolved || *resolved >= d->host_cells.size()) return nullptr;
        // The cell is that of the resolved node, so nodes that resolve to the same index share one
        // text.
        return d->host_cells.at(*resolved)
            .generator.get_or_fill([&] { return c_string_text(d->scene->generator(*resolved)); })
            .c_str();
    });
}

uint32_t morvalden_node_attribute_count(const MorvaldenDocument* doc, uint32_t node)
{
    const SceneNode* n = node_at(doc, node);
    return n ? host_count(n->attributes.size()) : 0;
}

MorvaldenAttribute morvalden_node_attribute(const MorvaldenDocument* doc, uint32_t node, uint32_t position)
{
    return guarded("node_attribute", MorvaldenAttribute{}, [&]() -> MorvaldenAttribute {
        const Document* d = document_of(doc);
        const SceneNode* n = node_at(doc, node);
        if (!n || position >= n->attributes.size() || node >= d->host_cells.size()) return {};
        // The first request for one attribute converts them all; later requests, for other
        // positions too, read the same list.
        const std::vector<HostAttribute>& texts =
            d->host_cells.at(node).attributes.get_or_fill([&] { return host_attributes(*n); });
        if (position >= texts.size()) return {};
        const AttributeValue& value = n->attributes[position].value;
        MorvaldenAttribute record{};
        record.key = texts[position].key.c_str();
        // The kind is the variant index plus one, which leaves 0 for the empty record of a missing
        // attribute. An integer sits at index 1 and is reported as 2, a real as 3 and a boolean as
        // 4.
        record.kind = static_cast<std::uint32_t>(value.value.index()) + 1;
        if (texts[position].text) record.text = texts[position].text->c_str();
        // The numbered std::get calls depend on the order of alternatives in the variant. Changing
        // that order would also change the kind numbers the host sees.
        switch (attribute_kind(value)) {
        case AttributeKind::Integer: record.integer = std::get<1>(value.value); break;
        case AttributeKind::Real: record.real = std::get<2>(value.value); break;
        case AttributeKind::Boolean: record.boolean = std::get<3>(value.value) ? 1 : 0; break;
        default: break;
        }
        return record;
    });
}

bool morvalden_node_can_mesh(const MorvaldenDocument* doc, uint32_t node)
{
    const Document* d = document_of(doc);
    if (!d || !resolve_node(*d, node)) return false;
    // A node with an instance target is refused even though it resolves. An index past the end of
    // instance_targets counts as having no target.
    return !(node < d->instance_targets.size() && d->instance_targets[node]);
}

bool morvalden_node_is_meshed(const MorvaldenDocument* doc, uint32_t node)
{
    return guarded("node_is_meshed", false, [&] {
        const Document* d = document_of(doc);
        if (!d) return false;
        const std::optional<NodeIndex> resolved = resolve_node(*d, node);
        return resolved && d->scene->is_meshed(*resolved);
    });
}

// Answers -1 when no estimate can be given: no document, no resolved node or no figure from the
// scene.
int64_t morvalden_node_triangle_estimate(const MorvaldenDocument* doc, uint32_t node)
{
    return guarded("node_triangle_estimate", std::int64_t{-1}, [&]() -> std::int64_t {
        const Document* d = document_of(doc);
        if (!d) return -1;
        const std::optional<NodeIndex> resolved = resolve_node(*d, node);
        if (!resolved) return -1;
        const std::optional<std::uint64_t> estimate = d->scene->triangle_estimate(*resolved);
        if (!estimate) return -1;
        constexpr std::uint64_t kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // Capped before the cast, so that a huge unsigned estimate cannot turn negative and look
        // like the -1 answer.
        return static_cast<std::int64_t>(std::min(*estimate, kMax));
    });
}

}  // extern "C"
