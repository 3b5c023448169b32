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
    // The once-cell of that entity's attribute names (express_schema.h fills it).
    const OnceCell<EntityAttributeNames>& attribute_names_cell(std::size_t position, std::uint32_t index) const
    {
        return tables_[position].attribute_names[index];
    }

private:
    struct RawViewsFree {
        void operator()(std::string_view* views) const noexcept { ::operator delete(views); }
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
        std::unique_ptr<OnceCell<EntityAttributeNames>[]> attribute_names;  // per entity
        std::size_t types_at = 0;
    };
    struct Subtypes {
        FlatIndexMap<FoldedName, FoldedNameHash> groups;  // supertype name -> group
        std::vector<std::vector<std::uint32_t>> members;  // per group, entity positions
    };

    void open_blob_schemas();
    void index_entities(std::size_t position);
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
