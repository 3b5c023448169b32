#include "express/schema_store.h"

#include <utility>

#include "core/error.h"

namespace morvalden {
namespace {

using NameIndex = FlatIndexMap<FoldedName, FoldedNameHash>;

}  // namespace

SchemaStore::SchemaStore(std::vector<SchemaDecl> schemas) : decls_(std::move(schemas)), tables_(decls_.size())
{
    for (std::size_t s = 0; s < decls_.size(); ++s) {
        Table& table = tables_[s];
        table.entity_names.reserve(decls_[s].entities.size());
        for (const EntityDecl& entity : decls_[s].entities) table.entity_names.push_back(entity.name);
        index_entities(table);
    }
    complete_.try_set(true);
}

SchemaStore::SchemaStore(BlobLayout layout, std::vector<std::uint8_t> owned)
    : owned_(std::move(owned)), layout_(std::move(layout)), decls_(layout_.schemas.size()), tables_(decls_.size())
{
    for (std::size_t s = 0; s < decls_.size(); ++s) {
        BlobSchemaLayout& schema = layout_.schemas[s];
        SchemaDecl& decl = decls_[s];
        decl.name = std::string(schema.name);
        if (schema.version) decl.version = std::string(*schema.version);
        decl.entities.resize(schema.entity_names.size());
        Table& table = tables_[s];
        table.entity_names = std::move(schema.entity_names);
        table.entity_at = std::move(schema.entity_at);
        table.types_at = schema.types_at;
        table.filled = std::make_unique<std::atomic<std::uint8_t>[]>(table.entity_names.size());
        index_entities(table);
    }
}

void SchemaStore::index_entities(Table& table) const
{
    const std::size_t count = table.entity_names.size();
    if (count >= NameIndex::kAbsent) fail("schema with more entities than an index holds");
    table.entities = NameIndex(count);
    table.attribute_names = std::make_unique<OnceCell<EntityAttributeNames>[]>(count);
    // Backwards, so that of names equal but for case the last one declared stays.
    for (std::size_t i = count; i-- > 0;)
        table.entities.insert(FoldedName(table.entity_names[i]), static_cast<std::uint32_t>(i));
}

const EntityDecl& SchemaStore::filled_entity(std::size_t position, std::size_t index) const
{
    const Table& table = tables_[position];
    EntityDecl& slot = decls_[position].entities[index];
    if (!table.filled || table.filled[index].load(std::memory_order_acquire)) return slot;
    const std::lock_guard lock(fill_);
    if (!table.filled[index].load(std::memory_order_relaxed)) {
        slot = decode_blob_entity(layout_, table.entity_at[index], table.entity_names[index]);
        table.filled[index].store(1, std::memory_order_release);
    }
    return slot;
}

const EntityDecl* SchemaStore::entity(std::size_t position, std::string_view name) const
{
    if (position >= tables_.size()) return nullptr;
    const std::uint32_t index = tables_[position].entities.find(FoldedName(name));
    return index == NameIndex::kAbsent ? nullptr : &filled_entity(position, index);
}

std::uint32_t SchemaStore::entity_index(std::size_t position, std::string_view name) const noexcept
{
    return position < tables_.size() ? tables_[position].entities.find(FoldedName(name)) : kNoEntity;
}

void SchemaStore::append_entity_names(std::size_t position, std::uint32_t index,
                                      std::vector<std::string_view>& supertypes,
                                      std::vector<std::string_view>& attributes) const
{
    const Table& table = tables_[position];
    if (table.filled) {
        append_blob_entity_names(layout_, table.entity_at[index], supertypes, attributes);
        return;
    }
    // Built from declarations: every slot is filled and never written again.
    const EntityDecl& entity = decls_[position].entities[index];
    supertypes.insert(supertypes.end(), entity.supertypes.begin(), entity.supertypes.end());
    for (const AttributeDecl& attribute : entity.attributes) attributes.push_back(attribute.name);
}

bool SchemaStore::has_entity(std::size_t position, std::string_view name) const noexcept
{
    return position < tables_.size() && tables_[position].entities.find(FoldedName(name)) != NameIndex::kAbsent;
}

const std::vector<SchemaDecl>& SchemaStore::declarations() const
{
    complete_.get_or_fill([this] {
        for (std::size_t s = 0; s < tables_.size(); ++s) {
            const Table& table = tables_[s];
            if (!table.filled) continue;
            for (std::size_t i = 0; i < table.entity_names.size(); ++i) (void)filled_entity(s, i);
            decls_[s].types = decode_blob_types(layout_, table.types_at);
        }
        return true;
    });
    return decls_;
}

std::vector<SchemaDecl> SchemaStore::take_declarations() &&
{
    (void)declarations();
    return std::move(decls_);
}

std::vector<SchemaStore::Subtypes> SchemaStore::build_subtypes() const
{
    std::vector<Subtypes> out(tables_.size());
    std::vector<std::string_view> supers;
    for (std::size_t s = 0; s < tables_.size(); ++s) {
        const Table& table = tables_[s];
        Subtypes& subtypes = out[s];
        for (std::size_t i = 0; i < table.entity_names.size(); ++i) {
            if (table.filled) {
                blob_supertypes(layout_, table.entity_at[i], supers);
            } else {
                supers.assign(decls_[s].entities[i].supertypes.begin(), decls_[s].entities[i].supertypes.end());
            }
            for (const std::string_view super : supers) {
                const auto group = static_cast<std::uint32_t>(subtypes.members.size());
                const std::uint32_t stored = subtypes.groups.insert(FoldedName(super), group);
                if (stored == group) subtypes.members.emplace_back();
                subtypes.members[stored].push_back(static_cast<std::uint32_t>(i));
            }
        }
    }
    return out;
}

std::vector<std::string> SchemaStore::direct_subtypes(std::size_t position, std::string_view name) const
{
    if (position >= tables_.size()) return {};
    const std::vector<Subtypes>& all = subtypes_.get_or_fill([this] { return build_subtypes(); });
    const std::uint32_t group = all[position].groups.find(FoldedName(name));
    if (group == NameIndex::kAbsent) return {};
    std::vector<std::string> names;
    names.reserve(all[position].members[group].size());
    for (const std::uint32_t member : all[position].members[group])
        names.emplace_back(tables_[position].entity_names[member]);
    return names;
}

}  // namespace morvalden
