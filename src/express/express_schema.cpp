#include "express/express_schema.h"

#include <unordered_set>
#include <utility>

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
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

ExpressSchema compile_schema(std::vector<SchemaDecl> schemas)
{
    ExpressSchema out;
    out.index_.resize(schemas.size());
    for (std::size_t s = 0; s < schemas.size(); ++s) {
        ExpressSchema::Index& index = out.index_[s];
        const std::vector<EntityDecl>& entities = schemas[s].entities;
        index.entities.reserve(entities.size());
        for (std::size_t i = 0; i < entities.size(); ++i) index.entities[ascii_lower_copy(entities[i].name)] = i;
        for (const EntityDecl& entity : entities)
            for (const std::string& super : entity.supertypes)
                index.subtypes[ascii_lower_copy(super)].push_back(entity.name);
    }
    out.schemas_ = std::move(schemas);
    return out;
}

const EntityDecl* schema_entity(const ExpressSchema& schema, std::size_t position, std::string_view name)
{
    if (position >= schema.index_.size()) return nullptr;
    const auto& map = schema.index_[position].entities;
    const auto found = map.find(ascii_lower_copy(name));
    return found == map.end() ? nullptr : &schema.schemas_[position].entities[found->second];
}

std::vector<std::string> schema_direct_subtypes(const ExpressSchema& schema, std::size_t position,
                                                std::string_view name)
{
    if (position >= schema.index_.size()) return {};
    const auto& map = schema.index_[position].subtypes;
    const auto found = map.find(ascii_lower_copy(name));
    return found == map.end() ? std::vector<std::string>{} : found->second;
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
    std::unordered_set<const EntityDecl*> visited{root};
    std::unordered_map<std::string, std::size_t> slot_of_name;
    std::vector<Frame> stack{{root}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next_super < top.entity->supertypes.size()) {
            const EntityDecl* super = schema_entity(schema, position, top.entity->supertypes[top.next_super++]);
            if (super && visited.insert(super).second) stack.push_back({super});
            continue;
        }
        const EntityDecl* done = top.entity;
        stack.pop_back();
        for (const AttributeDecl& attribute : done->attributes) {
            const auto [slot, added] = slot_of_name.try_emplace(ascii_lower_copy(attribute.name), result.size());
            if (added) {
                result.push_back({done->name, &attribute});
            } else {
                result[slot->second] = {done->name, &attribute};
            }
        }
    }
    return result;
}

}  // namespace morvalden
