#pragma once
// The declarations of an EXPRESS schema that reading and writing exchange files
// needs: schema names and versions, defined types, and entities with their
// supertypes and explicit attributes. Built from EXPRESS text
// (express/declaration_builder.h) or decoded from a blob (express/schema_blob.h);
// every name is held exactly as written.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace morvalden {

enum class SimpleType : std::uint8_t { Integer = 0, Real = 1, Number = 2, String = 3, Boolean = 4, Logical = 5,
                                       Binary = 6, Generic = 7 };
enum class AggregateKind : std::uint8_t { List = 0, Array = 1, Bag = 2, Set = 3 };

struct DataType;

struct NamedType {
    std::string name;  // a defined type or an entity
    friend bool operator==(const NamedType&, const NamedType&) = default;
};

struct AggregateType {
    AggregateKind kind = AggregateKind::List;
    std::unique_ptr<DataType> element;  // never null

    AggregateType(AggregateKind k, DataType e);
    AggregateType(const AggregateType& other);
    AggregateType& operator=(const AggregateType& other);
    AggregateType(AggregateType&&) noexcept = default;
    AggregateType& operator=(AggregateType&&) noexcept = default;
    friend bool operator==(const AggregateType& a, const AggregateType& b);
};

// Codes 0 to 7 are the simple types, 8 Named, 9 Aggregate (the blob's tags).
struct DataType {
    std::variant<SimpleType, NamedType, AggregateType> value;
    friend bool operator==(const DataType&, const DataType&) = default;
};

struct EnumerationDef {
    std::vector<std::string> items;
    friend bool operator==(const EnumerationDef&, const EnumerationDef&) = default;
};
struct SelectDef {
    std::vector<std::string> items;
    friend bool operator==(const SelectDef&, const SelectDef&) = default;
};
struct DefinedDef {
    DataType type;
    friend bool operator==(const DefinedDef&, const DefinedDef&) = default;
};

struct TypeDecl {
    std::string name;
    std::variant<EnumerationDef, SelectDef, DefinedDef> definition;  // codes 0, 1, 2
    friend bool operator==(const TypeDecl&, const TypeDecl&) = default;
};

struct AttributeDecl {
    std::string name;
    DataType type;
    bool optional = false;
    friend bool operator==(const AttributeDecl&, const AttributeDecl&) = default;
};

struct EntityDecl {
    std::string name;
    std::vector<std::string> supertypes;    // SUBTYPE OF, in the order written
    std::vector<AttributeDecl> attributes;  // own explicit attributes, in the order written
    friend bool operator==(const EntityDecl&, const EntityDecl&) = default;
};

// The names of an entity's explicit attributes: all of them in exchange-file
// order (as entity_attributes gives them) and its own ones as written. Views
// of the names the schema holds, valid while it lives: a file bound to it
// keeps it, and copies no name. Both lists share one vector, all first, so
// that an entity's names cost one allocation: binding a small file makes
// these for every entity it uses, and the second vector cost as much as the rest.
// Names a built-in schema's map carries are instead read into a table the
// schema keeps for all its entities, and `mapped` views that entity's run of
// it, so that they cost no allocation of their own.
struct EntityAttributeNames {
    std::vector<std::string_view> names;  // all, then own; empty when `mapped` holds them
    std::span<const std::string_view> mapped;
    std::size_t own_from = 0;

    std::span<const std::string_view> list() const noexcept
    {
        return mapped.empty() ? std::span<const std::string_view>(names) : mapped;
    }
    std::span<const std::string_view> all() const noexcept { return list().first(own_from); }
    std::span<const std::string_view> own() const noexcept { return list().subspan(own_from); }
    // The same names in the same lists, wherever they are kept.
    friend bool operator==(const EntityAttributeNames& a, const EntityAttributeNames& b) noexcept
    {
        const std::span<const std::string_view> x = a.list();
        const std::span<const std::string_view> y = b.list();
        return a.own_from == b.own_from && std::equal(x.begin(), x.end(), y.begin(), y.end());
    }
};

struct SchemaDecl {
    std::string name;
    std::optional<std::string> version;
    std::vector<TypeDecl> types;
    std::vector<EntityDecl> entities;
    friend bool operator==(const SchemaDecl&, const SchemaDecl&) = default;
};

}  // namespace morvalden
