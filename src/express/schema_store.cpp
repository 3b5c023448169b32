/*
 * Holds schemas either as finished declarations or as a blob layout whose entities are decoded on
 * demand. Lookups turn a name into an entity position through a hash index or the layout's fixed
 * one, and filled_entity then decodes that record once. A null `filled` array in a table marks the
 * finished kind, and several methods branch on it. Entity decoding and attribute names share the
 * lock fill_, while complete_ and subtypes_ guard the two whole-store results.
 */
#include "express/schema_store.h"

#include <memory>
#include <new>
#include <utility>

#include "core/error.h"

namespace morvalden {
namespace {

using NameIndex = FlatIndexMap<FoldedName, FoldedNameHash>;

}  // namespace

// decls_ is declared before tables_, so decls_.size() here already counts the moved-in schemas.
SchemaStore::SchemaStore(std::vector<SchemaDecl> schemas) : decls_(std::move(schemas)), tables_(decls_.size())
{
    for (std::size_t s = 0; s < decls_.size(); ++s) {
        tables_[s].count = decls_[s].entities.size();
        index_entities(s);
    }
    complete_.try_set(true);
}

// Moving the vector keeps its buffer where it is, so views into the bytes stay valid. The layout
// is taken from the member scanned_, since the parameter has been moved from by then.
SchemaStore::SchemaStore(ScannedBlob scanned, std::vector<std::uint8_t> owned)
    : owned_(std::move(owned)), scanned_(std::move(scanned)), layout_(scanned_.layout())
{
    open_blob_schemas();
}

SchemaStore::SchemaStore(const BlobLayout& layout) : layout_(layout) { open_blob_schemas(); }

// Sets up names, spans and flags for each schema but decodes no entity or type. decls_ and tables_
// get their final size first, as positions in the two must match.
void SchemaStore::open_blob_schemas()
{
    decls_.resize(layout_.schemas.size());
    tables_.resize(layout_.schemas.size());
    for (std::size_t s = 0; s < decls_.size(); ++s) {
        const BlobSchemaLayout& schema = layout_.schemas[s];
        SchemaDecl& decl = decls_[s];
        decl.name = std::string(layout_.string(schema.name));
        // Version is a string number plus one, with 0 for none: a stored 5 means string 4.
        if (schema.version != 0) decl.version = std::string(layout_.string(schema.version - 1));
        Table& table = tables_[s];
        table.count = schema.entity_names.size();
        table.entity_names = schema.entity_names;
        table.entity_at = schema.entity_at;
        table.fixed_index = schema.name_index;
        table.mapped_names_at = schema.attribute_names_at;
        table.mapped_names = schema.attribute_names;
        // The views are built later by mapped_attribute_names. A string_view needs no destructor
        // call, so the deleter can free the block without knowing which were made.
        if (!table.mapped_names.empty())
            table.mapped_views.reset(
                static_cast<std::string_view*>(::operator new(table.mapped_names.size() * sizeof(std::string_view))));
        table.types_at = schema.types_at;
        // make_unique value-initializes the array, so every flag starts at 0, meaning not decoded.
        table.filled = std::make_unique<std::atomic<std::uint8_t>[]>(table.count);
        if (table.fixed_index.empty()) {
            index_entities(s);
        } else {
            make_name_slots(table);
        }
    }
}

// The slots are raw memory whose deleter runs no destructors, so the names that were made are
// destroyed here. This has to happen before the members go, and the flags tell which slots hold an
// object.
SchemaStore::~SchemaStore()
{
    for (Table& table : tables_) {
        if (!table.attribute_names_made) continue;
        for (std::size_t i = 0; i < table.count; ++i)
            if (table.attribute_names_made[i]) std::destroy_at(&table.attribute_name_slots[i]);
    }
}

void SchemaStore::make_name_slots(Table& table)
{
    // The flags start at zero. The destructor and attribute_names rely on that to tell raw slots
    // from built ones.
    table.attribute_names_made = std::make_unique<std::uint8_t[]>(table.count);
    table.attribute_name_slots.reset(
        static_cast<EntityAttributeNames*>(::operator new(table.count * sizeof(EntityAttributeNames))));
}

void SchemaStore::index_entities(std::size_t position)
{
    Table& table = tables_[position];
    const std::size_t count = table.count;
    // Positions are stored as 32-bit values and kAbsent is the answer for a miss, so no entity may
    // have that position.
    if (count >= NameIndex::kAbsent) fail("schema with more entities than an index holds");
    table.entities.emplace(count);
    make_name_slots(table);
    // Backwards, so that of names equal but for case the last one declared stays.
    for (std::size_t i = count; i-- > 0;)
        table.entities->insert(FoldedName(entity_name(position, i)), static_cast<std::uint32_t>(i));
}

// Gives the name whether or not the entity is decoded, which lets the index and the subtype lists
// work on names alone.
std::string_view SchemaStore::entity_name(std::size_t position, std::size_t index) const noexcept
{
    const Table& table = tables_[position];
    // Built from declarations, the slots are filled and never written again.
    return table.filled ? layout_.string(table.entity_names[index])
                        : std::string_view(decls_[position].entities[index].name);
}

std::uint32_t SchemaStore::find_entity(std::size_t position, std::string_view name) const noexcept
{
    // Both kinds of index must report a miss with the same value, because callers compare the
    // result with kAbsent whichever one answered.
    static_assert(kFreeNameSlot == NameIndex::kAbsent);
    const Table& table = tables_[position];
    if (!table.entities) return find_in_fixed_name_index(layout_, table.entity_names, table.fixed_index, name);
    return table.entities->find(FoldedName(name));
}

const EntityDecl& SchemaStore::filled_entity(std::size_t position, std::size_t index) const
{
    const Table& table = tables_[position];
    std::vector<EntityDecl>& entities = decls_[position].entities;
    // The acquire load pairs with the release store below: a thread that sees the flag set also
    // sees the finished entity and the resized vector. A null `filled` means there is nothing to
    // decode.
    if (!table.filled || table.filled[index].load(std::memory_order_acquire)) return entities[index];
    const std::lock_guard lock(fill_);
    // Checked again because another thread may have filled the slot while this one waited. Relaxed
    // is enough here, as the mutex already orders the two.
    if (!table.filled[index].load(std::memory_order_relaxed)) {
        // A blob's slots are made with its first decoded entity: most files
        // bound to a schema decode none, and making a slot for every entity
        // of a large schema cost more than the rest of opening it. An entity
        // marked filled was decoded after the slots were made, so reads of
        // filled slots without the lock never meet the resize.
        if (entities.empty()) entities.resize(table.count);
        // Decoding comes before the flag is set, so if it throws the slot stays unfilled and the
        // next lookup tries again.
        entities[index] = decode_blob_entity(layout_, table.entity_at[index], entity_name(position, index));
        table.filled[index].store(1, std::memory_order_release);
    }
    return entities[index];
}

const EntityDecl* SchemaStore::entity(std::size_t position, std::string_view name) const
{
    if (position >= tables_.size()) return nullptr;
    const std::uint32_t index = find_entity(position, name);
    return index == NameIndex::kAbsent ? nullptr : &filled_entity(position, index);
}

std::uint32_t SchemaStore::entity_index(std::size_t position, std::string_view name) const noexcept
{
    // An out-of-range position gives the same answer as an unknown name, since kNoEntity is
    // kAbsent.
    return position < tables_.size() ? find_entity(position, name) : kNoEntity;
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

std::optional<EntityAttributeNames> SchemaStore::mapped_attribute_names(std::size_t position,
                                                                        std::uint32_t index) const
{
    const Table& table = tables_[position];
    // No table is no error: the caller gets none and has to work the names out another way.
    if (table.mapped_names_at.empty()) return std::nullopt;
    // Constant data of the build, still checked as every read of a blob is.
    if (table.mapped_names_at.size() != 2 * table.count + 1 || index >= table.count) {
        fail("schema blob map: attribute name table of the wrong size");
    }
    // All names then own ones, one run: the map keeps the two lists back to back.
    const std::span<const std::uint32_t> at = table.mapped_names_at.subspan(2 * std::size_t{index}, 3);
    // Entity i owns offsets 2i to 2i + 2: start of all names, start of its own, and end. The end
    // is also the next entity's start, hence 2 * count + 1 entries: 7 for three entities.
    if (at[0] > at[1] || at[1] > at[2] || at[2] > table.mapped_names.size()) {
        fail("schema blob map: attribute name run outside its table");
    }
    std::string_view* views = table.mapped_views.get();
    for (std::size_t i = at[0]; i < at[2]; ++i) {
        const std::uint32_t number = table.mapped_names[i];
        check_index(number, layout_.strings.size(), "schema blob map: attribute name string");
        // Writes to the shared block without taking a lock here. Runs of different entities do not
        // overlap, but two calls for one entity must not run at once.
        std::construct_at(views + i, layout_.string(number));
    }
    EntityAttributeNames out;
    out.mapped = std::span<const std::string_view>(views + at[0], at[2] - at[0]);
    // Relative to the run, not to the table: offsets 10, 14 and 16 give six names, of which the
    // last two are own, and own_from 4.
    out.own_from = at[1] - at[0];
    return out;
}

bool SchemaStore::has_entity(std::size_t position, std::string_view name) const noexcept
{
    return position < tables_.size() && find_entity(position, name) != NameIndex::kAbsent;
}

const std::vector<SchemaDecl>& SchemaStore::declarations() const
{
    // Runs inside the once cell because the types have no flag or lock of their own. Entities
    // still go through filled_entity, so lookups in other threads can carry on meanwhile and those
    // already decoded are kept.
    complete_.get_or_fill([this] {
        for (std::size_t s = 0; s < tables_.size(); ++s) {
            const Table& table = tables_[s];
            if (!table.filled) continue;
            for (std::size_t i = 0; i < table.count; ++i) (void)filled_entity(s, i);
            decls_[s].types = decode_blob_types(layout_, table.types_at);
        }
        return true;
    });
    return decls_;
}

// Everything is decoded before the move, as the result can no longer reach the blob. The store
// must not be queried afterwards, because its names and entities have left with decls_.
std::vector<SchemaDecl> SchemaStore::take_declarations() &&
{
    (void)declarations();
    return std::move(decls_);
}

// Inverts the supertype lists of every schema in one pass. Entities are visited by rising
// position, which gives direct_subtypes its entity order.
std::vector<SchemaStore::Subtypes> SchemaStore::build_subtypes() const
{
    std::vector<Subtypes> out(tables_.size());
    std::vector<std::string_view> supers;
    for (std::size_t s = 0; s < tables_.size(); ++s) {
        const Table& table = tables_[s];
        Subtypes& subtypes = out[s];
        for (std::size_t i = 0; i < table.count; ++i) {
            if (table.filled) {
                blob_supertypes(layout_, table.entity_at[i], supers);
            } else {
                supers.assign(decls_[s].entities[i].supertypes.begin(), decls_[s].entities[i].supertypes.end());
            }
            for (const std::string_view super : supers) {
                const auto group = static_cast<std::uint32_t>(subtypes.members.size());
                // The next free group number is offered, and insert returns the one held for the
                // name. With two groups, a new name gets 2 back and a new member list; a name
                // already in group 0 gets 0 and joins that list.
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
    // No entity names this one as a supertype, or the name is unknown; the two are not told apart.
    if (group == NameIndex::kAbsent) return {};
    std::vector<std::string> names;
    names.reserve(all[position].members[group].size());
    for (const std::uint32_t member : all[position].members[group])
        names.emplace_back(entity_name(position, member));
    return names;
}

}  // namespace morvalden
