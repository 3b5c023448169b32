#pragma once
// A compiled EXPRESS schema: the declarations of one or more schemas with, per
// schema, an index of entity names and one of direct subtypes. Immutable once
// built and shared between registry entries and bound exchange files, so any
// number of threads read it; one made from a blob decodes its declarations on
// first use behind that interface (express/schema_store.h), and a lookup of a
// declaration already decoded takes no lock.
//
// Names are looked up ignoring the case of ASCII letters only. Compiling checks
// nothing: duplicate names, undeclared supertypes and undeclared named types
// stay as written.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "express/schema_decl.h"

namespace morvalden {

// Why a schema could not be built; display_text gives "EXPRESS parse error:\n{}",
// "I/O error: {}" or "EXPRESS schema blob: {}".
struct ExpressParseError {
    std::string report;
    friend bool operator==(const ExpressParseError&, const ExpressParseError&) = default;
};
struct ExpressIoError {
    std::string text;
    friend bool operator==(const ExpressIoError&, const ExpressIoError&) = default;
};
struct ExpressBlobError {
    std::string message;
    friend bool operator==(const ExpressBlobError&, const ExpressBlobError&) = default;
};
using ExpressError = std::variant<ExpressParseError, ExpressIoError, ExpressBlobError>;

std::string display_text(const ExpressError& error);

// An attribute in exchange-file parameter order with the entity that declares it.
struct InheritedAttribute {
    std::string_view entity;  // borrowed from the schema
    const AttributeDecl* attribute = nullptr;
    friend bool operator==(const InheritedAttribute&, const InheritedAttribute&) = default;
};

class SchemaStore;
class AttributeNameWalk;

class ExpressSchema {
public:
    ExpressSchema() = default;
    explicit ExpressSchema(std::shared_ptr<const SchemaStore> store) : store_(std::move(store)) {}

    // Every declaration. A schema decoded from a blob decodes the declarations
    // no lookup has reached yet on the first call; the lookups below need none.
    const std::vector<SchemaDecl>& schemas() const;

    friend ExpressSchema compile_schema(std::vector<SchemaDecl> schemas);

private:
    friend std::size_t schema_count(const ExpressSchema&) noexcept;
    friend std::string_view schema_name(const ExpressSchema&, std::size_t);
    friend const EntityDecl* schema_entity(const ExpressSchema&, std::size_t, std::string_view);
    friend bool schema_has_entity(const ExpressSchema&, std::size_t, std::string_view) noexcept;
    friend std::vector<std::string> schema_direct_subtypes(const ExpressSchema&, std::size_t, std::string_view);
    friend const EntityAttributeNames* entity_attribute_names(const ExpressSchema&, std::size_t, std::string_view,
                                                              AttributeNameWalk&);
    friend const EntityAttributeNames* entity_attribute_names_at(const ExpressSchema&, std::size_t, std::uint32_t,
                                                                 AttributeNameWalk&);

    // Shared by copies; filled lazily under its own lock, so a const schema is
    // still safe to read from any number of threads.
    std::shared_ptr<const SchemaStore> store_;
};

ExpressSchema compile_schema(std::vector<SchemaDecl> schemas);

// How many schemas the set holds, and the name of the one at `position` (empty
// for a position outside the set), without decoding any declaration.
std::size_t schema_count(const ExpressSchema& schema) noexcept;
std::string_view schema_name(const ExpressSchema& schema, std::size_t position);

// The entity of `name` in the schema at `position`, or null.
const EntityDecl* schema_entity(const ExpressSchema& schema, std::size_t position, std::string_view name);
// Whether that entity exists; decodes nothing.
bool schema_has_entity(const ExpressSchema& schema, std::size_t position, std::string_view name) noexcept;

// Every explicit attribute of the entity in exchange-file order: supertypes
// first, left to right and depth first, then its own; a redeclared attribute
// keeps the place of the one it redeclares. Empty for an unknown entity.
//
// Each entity is walked at most once, so a supertype cycle in a host's schema
// ends (the entity already on the walk contributes nothing again) and a lattice
// of common ancestors costs time linear in the entities, not in the paths; a
// common ancestor reached a second time therefore does not undo a redeclaration
// made below it.
std::vector<InheritedAttribute> entity_attributes(const ExpressSchema& schema, std::size_t position,
                                                  std::string_view entity);

// The working memory of the walk behind entity_attribute_names. A caller that
// asks for many entities in turn (binding a file asks for every entity it
// uses) keeps one, so that the walks after the first allocate only their
// results; the walk leaves it as it found it but for its capacity, and it is
// made on the first walk. One thread at a time.
class AttributeNameWalk {
public:
    AttributeNameWalk();
    ~AttributeNameWalk();
    AttributeNameWalk(const AttributeNameWalk&) = delete;
    AttributeNameWalk& operator=(const AttributeNameWalk&) = delete;

    struct Scratch;
    Scratch& scratch();

private:
    std::unique_ptr<Scratch> scratch_;
};

// The attribute names of `entity`, or null for an unknown entity: those of
// entity_attributes and of the entity's own attributes. Worked out on the first
// request for that entity by the same walk over names read in place (no
// declaration is decoded), or read from the lists a built-in schema's map
// carries (the walk's, worked out when the library was built), and kept in the
// schema, so that binding many files to one schema walks each entity's
// supertypes once at most; safe from any number of threads.
const EntityAttributeNames* entity_attribute_names(const ExpressSchema& schema, std::size_t position,
                                                   std::string_view entity);
// The same, walking in `walk`'s memory when the names are not kept yet.
const EntityAttributeNames* entity_attribute_names(const ExpressSchema& schema, std::size_t position,
                                                   std::string_view entity, AttributeNameWalk& walk);

// The same for the entity at `index` of the schema at `position`, the place
// its entity-name index gives it (a built-in's map gives the same places
// without compiling the schema); null for a place outside the schema. For a
// caller that found the entity already and would otherwise hash its name again.
const EntityAttributeNames* entity_attribute_names_at(const ExpressSchema& schema, std::size_t position,
                                                      std::uint32_t index, AttributeNameWalk& walk);

// The entities naming `name` as a direct supertype, in entity order.
std::vector<std::string> schema_direct_subtypes(const ExpressSchema& schema, std::size_t position,
                                                std::string_view name);

std::string ascii_lower_copy(std::string_view text);

}  // namespace morvalden
