#pragma once
// What an ExpressSchema holds: the declarations and, per schema, the index of
// entity names. A schema decoded from a blob starts with its entities' names
// only; each entity's declaration is decoded the first time a lookup reaches
// it, its types and the rest when all declarations are asked for, and the
// subtype index on the first subtype lookup. A file that uses fifty entities of
// a schema of two thousand thus decodes fifty.
//
// Filling is safe from any number of threads: an entity's slot is written once,
// under the store's lock, before its flag is published, and is never written
// again; readers of a filled slot take no lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/flat_index_map.h"
#include "core/once_cell.h"
#include "express/blob_layout.h"
#include "express/folded_name.h"
#include "express/schema_decl.h"

namespace morvalden {

class SchemaStore {
public:
    // Declarations already built: every entity is filled.
    explicit SchemaStore(std::vector<SchemaDecl> schemas);
    // A scanned blob; `owned` holds the bytes the map points into when they
    // are not static data.
    SchemaStore(ScannedBlob scanned, std::vector<std::uint8_t> owned);
    // A map over static bytes, read in place; a schema whose map carries an
    // entity-name index is looked up through it, so nothing is indexed here.
    explicit SchemaStore(const BlobLayout& layout);

    SchemaStore(const SchemaStore&) = delete;
    SchemaStore& operator=(const SchemaStore&) = delete;
    ~SchemaStore();

    std::size_t schema_count() const noexcept { return tables_.size(); }
    std::string_view schema_name(std::size_t position) const noexcept { return decls_[position].name; }

    // The entity `name` names (any ASCII case; the last of duplicates), or null.
    const EntityDecl* entity(std::size_t position, std::string_view name) const;
    // Whether there is one, decoding nothing.
    bool has_entity(std::size_t position, std::string_view name) const noexcept;

    // Every declaration, decoding what is still undecoded.
    const std::vector<SchemaDecl>& declarations() const;
    // The same, moved out of a store that is then discarded.
    std::vector<SchemaDecl> take_declarations() &&;

    // The names of the entities that name `name` as a supertype, in entity order.
    std::vector<std::string> direct_subtypes(std::size_t position, std::string_view name) const;

    // The position of `name`'s entity in its schema (as entity() finds it), or
    // kNoEntity; decodes nothing.
    static constexpr std::uint32_t kNoEntity = FlatIndexMap<FoldedName, FoldedNameHash>::kAbsent;
    std::uint32_t entity_index(std::size_t position, std::string_view name) const noexcept;
    // How many entities the schema at `position` indexes.
    std::size_t entity_count(std::size_t position) const noexcept { return tables_[position].count; }
    // Appends the supertype and attribute names of the entity at `index`, as
    // views that live as long as the store. Read from the blob record in place,
    // so nothing is decoded and the fill lock is not taken.
    void append_entity_names(std::size_t position, std::uint32_t index, std::vector<std::string_view>& supertypes,
                             std::vector<std::string_view>& attributes) const;
    // That entity's attribute names as the map worked them out when the
    // library was built, or none when it carries none. Reads them into the
    // entity's run of the store's table of names, so it is called only by the
    // fill of that entity's cell, once; the runs of two entities never overlap.
    std::optional<EntityAttributeNames> mapped_attribute_names(std::size_t position, std::uint32_t index) const;
    // That entity's attribute names, made by `fill` under the store's lock on
    // the first request and kept; later requests read them with one atomic
    // load. A fill that throws keeps nothing, and the next request fills again.
    template <class Fill>
    const EntityAttributeNames& attribute_names(std::size_t position, std::uint32_t index, Fill&& fill) const
    {
        const Table& table = tables_[position];
        EntityAttributeNames* slot = table.attribute_name_slots.get() + index;
        const std::atomic_ref<std::uint8_t> made(table.attribute_names_made[index]);
        if (made.load(std::memory_order_acquire)) return *slot;
        const std::lock_guard lock(fill_);
        if (made.load(std::memory_order_relaxed)) return *slot;
        std::construct_at(slot, fill());
        made.store(1, std::memory_order_release);
        return *slot;
    }

private:
    struct RawViewsFree {
        void operator()(std::string_view* views) const noexcept { ::operator delete(views); }
    };
    struct RawNamesFree {
        void operator()(EntityAttributeNames* names) const noexcept { ::operator delete(names); }
    };
    struct Table {
        std::size_t count = 0;
        // From a blob: per entity its string number and record; the index of
        // the map when it has one. Empty when built from declarations.
        std::span<const std::uint32_t> entity_names;
        std::span<const std::uint32_t> entity_at;
        std::span<const std::uint32_t> fixed_index;
        std::span<const std::uint32_t> mapped_names_at;  // the map's attribute names, when it has them
        std::span<const std::uint32_t> mapped_names;
        // Per entry of mapped_names its text, made for an entity when its
        // cell is filled; raw memory before, as making every view up front
        // cost more than the few entities a file uses. One block per table.
        std::unique_ptr<std::string_view[], RawViewsFree> mapped_views;
        std::optional<FlatIndexMap<FoldedName, FoldedNameHash>> entities;  // when there is no fixed index
        std::unique_ptr<std::atomic<std::uint8_t>[]> filled;  // per entity; null when all are
        // Per entity, whether its attribute names are made, and the raw room
        // they are made in: a cell per entity, each made when the schema was
        // opened, cost more than the few entities a file asks for, where a
        // byte per entity is cleared as one block.
        std::unique_ptr<std::uint8_t[]> attribute_names_made;  // read and written as atomics
        std::unique_ptr<EntityAttributeNames[], RawNamesFree> attribute_name_slots;
        std::size_t types_at = 0;
    };
    struct Subtypes {
        FlatIndexMap<FoldedName, FoldedNameHash> groups;  // supertype name -> group
        std::vector<std::vector<std::uint32_t>> members;  // per group, entity positions
    };

    void open_blob_schemas();
    void index_entities(std::size_t position);
    static void make_name_slots(Table& table);
    std::uint32_t find_entity(std::size_t position, std::string_view name) const noexcept;
    std::string_view entity_name(std::size_t position, std::size_t index) const noexcept;
    const EntityDecl& filled_entity(std::size_t position, std::size_t index) const;
    std::vector<Subtypes> build_subtypes() const;

    std::vector<std::uint8_t> owned_;
    ScannedBlob scanned_;
    BlobLayout layout_;
    mutable std::vector<SchemaDecl> decls_;
    std::vector<Table> tables_;
    mutable std::mutex fill_;
    OnceCell<bool> complete_;
    OnceCell<std::vector<Subtypes>> subtypes_;
};

}  // namespace morvalden
