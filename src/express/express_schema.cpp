#include "express/express_schema.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/flat_index_map.h"
#include "express/folded_name.h"
#include "express/schema_store.h"

namespace morvalden {

std::string display_text(const ExpressError& error)
{
    if (const auto* e = std::get_if<ExpressParseError>(&error)) return "EXPRESS parse error:\n" + e->report;
    if (const auto* e = std::get_if<ExpressIoError>(&error)) return "I/O error: " + e->text;
    return "EXPRESS schema blob: " + std::get<ExpressBlobError>(error).message;
}

std::string ascii_lower_copy(std::string_view text)
{
    std::string out(text);
    fold_ascii_letters(out);
    return out;
}

ExpressSchema compile_schema(std::vector<SchemaDecl> schemas)
{
    return ExpressSchema(std::make_shared<const SchemaStore>(std::move(schemas)));
}

const std::vector<SchemaDecl>& ExpressSchema::schemas() const
{
    static const std::vector<SchemaDecl> kNone;
    return store_ ? store_->declarations() : kNone;
}

std::size_t schema_count(const ExpressSchema& schema) noexcept
{
    return schema.store_ ? schema.store_->schema_count() : 0;
}

std::string_view schema_name(const ExpressSchema& schema, std::size_t position)
{
    if (position >= schema_count(schema)) return {};
    return schema.store_->schema_name(position);
}

const EntityDecl* schema_entity(const ExpressSchema& schema, std::size_t position, std::string_view name)
{
    return schema.store_ ? schema.store_->entity(position, name) : nullptr;
}

bool schema_has_entity(const ExpressSchema& schema, std::size_t position, std::string_view name) noexcept
{
    return schema.store_ && schema.store_->has_entity(position, name);
}

std::vector<std::string> schema_direct_subtypes(const ExpressSchema& schema, std::size_t position,
                                                std::string_view name)
{
    return schema.store_ ? schema.store_->direct_subtypes(position, name) : std::vector<std::string>{};
}

std::vector<InheritedAttribute> entity_attributes(const ExpressSchema& schema, std::size_t position,
                                                  std::string_view entity)
{
    std::vector<InheritedAttribute> result;
    const EntityDecl* root = schema_entity(schema, position, entity);
    if (!root) return result;

    // Depth first with an explicit stack, so that a deep supertype chain in a
    // host's schema costs no call stack: a frame walks its supertypes, then
    // adds its own attributes.
    struct Frame {
        const EntityDecl* entity;
        std::size_t next_super = 0;
    };
    // Flat maps: one allocation each, however many entities and attributes.
    FlatIndexMap<std::uint64_t, WordHash> visited;
    visited.insert(reinterpret_cast<std::uintptr_t>(root), 0);
    FlatIndexMap<FoldedName, FoldedNameHash> slot_of_name;
    std::vector<Frame> stack{{root}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_super < top.entity->supertypes.size()) {
            const EntityDecl* super = schema_entity(schema, position, top.entity->supertypes[top.next_super++]);
            if (!super) continue;
            const auto key = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(super));
            if (visited.find(key) == visited.kAbsent) {
                visited.insert(key, 0);
                stack.push_back({super});
            }
            continue;
        }
        const EntityDecl* done = top.entity;
        stack.pop_back();
        for (const AttributeDecl& attribute : done->attributes) {
            const auto next = static_cast<std::uint32_t>(result.size());
            const std::uint32_t slot = slot_of_name.insert(FoldedName(attribute.name), next);
            if (slot == next) {
                result.push_back({done->name, &attribute});
            } else {
                result[slot] = {done->name, &attribute};
            }
        }
    }
    return result;
}

struct AttributeNameWalk::Scratch {
    struct Frame {
        std::uint32_t supers_begin;
        std::uint32_t attributes_begin;
        std::uint32_t attributes_end;
        std::uint32_t next_super;
    };
    // The names of the entities on the walk, in stacks popped with their frames.
    std::vector<std::string_view> supers, attributes, all;
    std::vector<Frame> stack;
    // Per entity of the schema walked, whether this walk entered it; the
    // entered ones are listed so that only they are cleared afterwards.
    std::vector<std::uint8_t> visited;
    std::vector<std::uint32_t> entered;
    FlatIndexMap<FoldedName, FoldedNameHash> slot_of_name;
};

AttributeNameWalk::AttributeNameWalk() = default;
AttributeNameWalk::~AttributeNameWalk() = default;

AttributeNameWalk::Scratch& AttributeNameWalk::scratch()
{
    if (!scratch_) scratch_ = std::make_unique<Scratch>();
    return *scratch_;
}

namespace {

// The walk of entity_attributes over names alone, read in place from the store:
// binding asks only for names, and decoding each entity's attribute types to
// get them cost several times the walk. Same order, same visits, same
// redeclarations (a later attribute of a name takes the earlier one's place
// with its own spelling).
EntityAttributeNames attribute_names_of(const SchemaStore& store, std::size_t position, std::uint32_t root,
                                        AttributeNameWalk::Scratch& w)
{
    w.supers.clear();
    w.attributes.clear();
    w.all.clear();
    w.stack.clear();
    w.slot_of_name.clear();
    const std::size_t entities = store.entity_count(position);
    if (w.visited.size() < entities) w.visited.resize(entities, 0);
    // However the walk ends, a thrown blob error included, the next one finds
    // no entity marked.
    struct Unmark {
        AttributeNameWalk::Scratch& w;
        ~Unmark()
        {
            for (const std::uint32_t index : w.entered) w.visited[index] = 0;
            w.entered.clear();
        }
    } unmark{w};
    const auto enter = [&](std::uint32_t index) {
        w.visited[index] = 1;
        w.entered.push_back(index);
        const auto supers_begin = static_cast<std::uint32_t>(w.supers.size());
        const auto attributes_begin = static_cast<std::uint32_t>(w.attributes.size());
        store.append_entity_names(position, index, w.supers, w.attributes);
        std::reverse(w.supers.begin() + supers_begin, w.supers.end());
        w.stack.push_back({supers_begin, attributes_begin, static_cast<std::uint32_t>(w.attributes.size()),
                           static_cast<std::uint32_t>(w.supers.size())});
    };
    EntityAttributeNames names;
    enter(root);
    while (!w.stack.empty()) {
        AttributeNameWalk::Scratch::Frame& top = w.stack.back();
        if (top.next_super > top.supers_begin) {
            // Supertypes are stacked last first, so that they are taken left to right.
            const std::string_view super_name = w.supers[--top.next_super];
            const std::uint32_t super = store.entity_index(position, super_name);
            if (super != SchemaStore::kNoEntity && !w.visited[super]) enter(super);
            continue;
        }
        const AttributeNameWalk::Scratch::Frame done = top;
        w.stack.pop_back();
        for (std::uint32_t i = done.attributes_begin; i < done.attributes_end; ++i) {
            const auto next = static_cast<std::uint32_t>(w.all.size());
            const std::uint32_t slot = w.slot_of_name.insert(FoldedName(w.attributes[i]), next);
            if (slot == next) {
                w.all.push_back(w.attributes[i]);
            } else {
                w.all[slot] = w.attributes[i];
            }
        }
        if (w.stack.empty()) {
            // The root's own names, kept behind all of them once the walk ends.
            names.names.reserve(w.all.size() + (done.attributes_end - done.attributes_begin));
            names.names.assign(w.all.begin(), w.all.end());
            names.own_from = names.names.size();
            names.names.insert(names.names.end(), w.attributes.begin() + done.attributes_begin,
                               w.attributes.begin() + done.attributes_end);
        }
        w.supers.resize(done.supers_begin);
        w.attributes.resize(done.attributes_begin);
    }
    return names;
}

}  // namespace

namespace {

// Inlined into both lookups: called through one shared function, the names'
// fill lost its inlining and cost every binding more than the call saved.
[[gnu::always_inline]] inline const EntityAttributeNames* names_at(const SchemaStore& store, std::size_t position,
                                                                   std::uint32_t index, AttributeNameWalk& walk)
{
    return &store.attribute_names(position, index, [&] {
        std::optional<EntityAttributeNames> mapped = store.mapped_attribute_names(position, index);
        return mapped ? std::move(*mapped) : attribute_names_of(store, position, index, walk.scratch());
    });
}

}  // namespace

const EntityAttributeNames* entity_attribute_names(const ExpressSchema& schema, std::size_t position,
                                                   std::string_view entity, AttributeNameWalk& walk)
{
    if (!schema.store_) return nullptr;
    const SchemaStore& store = *schema.store_;
    const std::uint32_t index = store.entity_index(position, entity);
    if (index == SchemaStore::kNoEntity) return nullptr;
    return names_at(store, position, index, walk);
}

const EntityAttributeNames* entity_attribute_names_at(const ExpressSchema& schema, std::size_t position,
                                                      std::uint32_t index, AttributeNameWalk& walk)
{
    if (!schema.store_) return nullptr;
    const SchemaStore& store = *schema.store_;
    if (position >= store.schema_count() || index >= store.entity_count(position)) return nullptr;
    return names_at(store, position, index, walk);
}

const EntityAttributeNames* entity_attribute_names(const ExpressSchema& schema, std::size_t position,
                                                   std::string_view entity)
{
    // Its memory is made only if the names are worked out.
    AttributeNameWalk walk;
    return entity_attribute_names(schema, position, entity, walk);
}

}  // namespace morvalden
