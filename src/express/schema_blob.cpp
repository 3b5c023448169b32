#include "express/schema_blob.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "codec/utf8_text.h"
#include "core/number_text.h"

namespace morvalden {
namespace {

constexpr std::uint8_t kMagic[4] = {'X', 'E', 'X', 'P'};

struct BlobError {
    std::string message;
};

class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> blob) : blob_(blob) {}

    std::size_t left() const noexcept { return blob_.size() - pos_; }

    std::uint8_t byte()
    {
        if (pos_ >= blob_.size()) throw BlobError{"truncated"};
        return blob_[pos_++];
    }

    std::uint64_t varint()
    {
        std::uint64_t value = 0;
        for (int i = 0; i < 10; ++i) {
            const std::uint8_t b = byte();
            if (i == 9) {
                if (b & 0x80) throw BlobError{"varint too long"};
                return value | (std::uint64_t{b & 1u} << 63);
            }
            value |= std::uint64_t{b & 0x7Fu} << (7 * i);
            if (!(b & 0x80)) return value;
        }
        return value;
    }

    std::string_view bytes(std::uint64_t length)
    {
        if (length > left()) throw BlobError{"truncated"};
        const auto* start = reinterpret_cast<const char*>(blob_.data() + pos_);
        pos_ += static_cast<std::size_t>(length);
        return {start, static_cast<std::size_t>(length)};
    }

    // Room to reserve for `count` entries that take at least one byte each.
    std::size_t bounded(std::uint64_t count) const noexcept
    {
        return static_cast<std::size_t>(std::min<std::uint64_t>(count, left()));
    }

private:
    std::span<const std::uint8_t> blob_;
    std::size_t pos_ = 0;
};

class Decoder {
public:
    explicit Decoder(std::span<const std::uint8_t> blob) : in_(blob) {}

    std::vector<SchemaDecl> decode()
    {
        read_strings();
        const std::uint64_t schema_count = in_.varint();
        std::vector<SchemaDecl> schemas;
        schemas.reserve(in_.bounded(schema_count));
        for (std::uint64_t i = 0; i < schema_count; ++i) schemas.push_back(read_schema());
        if (in_.left() != 0) throw BlobError{number_text(static_cast<std::uint64_t>(in_.left())) + " trailing bytes"};
        return schemas;
    }

private:
    void read_strings()
    {
        const std::uint64_t count = in_.varint();
        strings_.reserve(in_.bounded(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::string_view text = in_.bytes(in_.varint());
            if (std::optional<std::string> bad = utf8_error(text)) throw BlobError{"string table: " + *bad};
            strings_.emplace_back(text);
        }
    }

    const std::string& string()
    {
        const std::uint64_t index = in_.varint();
        if (index >= strings_.size())
            throw BlobError{"string " + number_text(index) + " of " +
                            number_text(static_cast<std::uint64_t>(strings_.size()))};
        return strings_[static_cast<std::size_t>(index)];
    }

    std::vector<std::string> name_list()
    {
        const std::uint64_t count = in_.varint();
        std::vector<std::string> names;
        names.reserve(in_.bounded(count));
        for (std::uint64_t i = 0; i < count; ++i) names.push_back(string());
        return names;
    }

    DataType data_type(unsigned depth)
    {
        const std::uint8_t tag = in_.byte();
        if (tag <= 7) return DataType{static_cast<SimpleType>(tag)};
        if (tag == 8) return DataType{NamedType{string()}};
        if (tag != 9) throw BlobError{"data type tag " + number_text(unsigned{tag})};
        const std::uint8_t kind = in_.byte();
        if (kind > 3) throw BlobError{"aggregate kind tag " + number_text(unsigned{kind})};
        if (depth >= kMaxBlobTypeDepth)
            throw BlobError{"data type nesting deeper than " + number_text(kMaxBlobTypeDepth)};
        return DataType{AggregateType(static_cast<AggregateKind>(kind), data_type(depth + 1))};
    }

    TypeDecl read_type()
    {
        TypeDecl type;
        type.name = string();
        const std::uint8_t kind = in_.byte();
        if (kind == 0) {
            type.definition = EnumerationDef{name_list()};
        } else if (kind == 1) {
            type.definition = SelectDef{name_list()};
        } else if (kind == 2) {
            type.definition = DefinedDef{data_type(0)};
        } else {
            throw BlobError{"type kind tag " + number_text(unsigned{kind})};
        }
        return type;
    }

    EntityDecl read_entity()
    {
        EntityDecl entity;
        entity.name = string();
        entity.supertypes = name_list();
        const std::uint64_t count = in_.varint();
        entity.attributes.reserve(in_.bounded(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            AttributeDecl attribute;
            attribute.name = string();
            const std::uint8_t optional = in_.byte();
            if (optional > 1) throw BlobError{"optional flag " + number_text(unsigned{optional})};
            attribute.optional = optional == 1;
            attribute.type = data_type(0);
            entity.attributes.push_back(std::move(attribute));
        }
        return entity;
    }

    SchemaDecl read_schema()
    {
        SchemaDecl schema;
        schema.name = string();
        const std::uint64_t version = in_.varint();
        if (version != 0) {
            const std::uint64_t index = version - 1;
            if (index >= strings_.size())
                throw BlobError{"string " + number_text(index) + " of " +
                                number_text(static_cast<std::uint64_t>(strings_.size()))};
            schema.version = strings_[static_cast<std::size_t>(index)];
        }
        const std::uint64_t types = in_.varint();
        schema.types.reserve(in_.bounded(types));
        for (std::uint64_t i = 0; i < types; ++i) schema.types.push_back(read_type());
        const std::uint64_t entities = in_.varint();
        schema.entities.reserve(in_.bounded(entities));
        for (std::uint64_t i = 0; i < entities; ++i) schema.entities.push_back(read_entity());
        return schema;
    }

    Reader in_;
    std::vector<std::string> strings_;
};

class Encoder {
public:
    std::vector<std::uint8_t> encode(const std::vector<SchemaDecl>& schemas)
    {
        for (const SchemaDecl& schema : schemas) intern_schema(schema);
        out_.assign(std::begin(kMagic), std::end(kMagic));
        out_.push_back(kSchemaBlobVersion);
        varint(strings_.size());
        for (const std::string_view s : strings_) {
            varint(s.size());
            out_.insert(out_.end(), s.begin(), s.end());
        }
        varint(schemas.size());
        for (const SchemaDecl& schema : schemas) write_schema(schema);
        return std::move(out_);
    }

private:
    std::uint64_t intern(std::string_view s)
    {
        const auto [it, added] = index_.try_emplace(s, strings_.size());
        if (added) strings_.push_back(s);
        return it->second;
    }

    static const std::string* referred_name(const DataType& type)
    {
        const DataType* t = &type;
        while (const auto* aggregate = std::get_if<AggregateType>(&t->value)) t = aggregate->element.get();
        const auto* named = std::get_if<NamedType>(&t->value);
        return named ? &named->name : nullptr;
    }

    void intern_schema(const SchemaDecl& schema)
    {
        intern(schema.name);
        if (schema.version) intern(*schema.version);
        for (const TypeDecl& type : schema.types) {
            intern(type.name);
            std::visit(
                [&](const auto& def) {
                    using T = std::decay_t<decltype(def)>;
                    if constexpr (std::is_same_v<T, DefinedDef>) {
                        if (const std::string* name = referred_name(def.type)) intern(*name);
                    } else {
                        for (const std::string& item : def.items) intern(item);
                    }
                },
                type.definition);
        }
        for (const EntityDecl& entity : schema.entities) {
            intern(entity.name);
            for (const std::string& super : entity.supertypes) intern(super);
            for (const AttributeDecl& attribute : entity.attributes) {
                intern(attribute.name);
                if (const std::string* name = referred_name(attribute.type)) intern(*name);
            }
        }
    }

    void varint(std::uint64_t value)
    {
        while (value >= 0x80) {
            out_.push_back(static_cast<std::uint8_t>(value | 0x80));
            value >>= 7;
        }
        out_.push_back(static_cast<std::uint8_t>(value));
    }

    void string(std::string_view s) { varint(index_.at(s)); }

    void names(const std::vector<std::string>& list)
    {
        varint(list.size());
        for (const std::string& name : list) string(name);
    }

    void data_type(const DataType& type)
    {
        const DataType* t = &type;
        while (const auto* aggregate = std::get_if<AggregateType>(&t->value)) {
            out_.push_back(9);
            out_.push_back(static_cast<std::uint8_t>(aggregate->kind));
            t = aggregate->element.get();
        }
        if (const auto* named = std::get_if<NamedType>(&t->value)) {
            out_.push_back(8);
            string(named->name);
        } else {
            out_.push_back(static_cast<std::uint8_t>(std::get<SimpleType>(t->value)));
        }
    }

    void write_schema(const SchemaDecl& schema)
    {
        string(schema.name);
        varint(schema.version ? index_.at(*schema.version) + 1 : 0);
        varint(schema.types.size());
        for (const TypeDecl& type : schema.types) {
            string(type.name);
            out_.push_back(static_cast<std::uint8_t>(type.definition.index()));
            if (const auto* e = std::get_if<EnumerationDef>(&type.definition)) names(e->items);
            if (const auto* s = std::get_if<SelectDef>(&type.definition)) names(s->items);
            if (const auto* d = std::get_if<DefinedDef>(&type.definition)) data_type(d->type);
        }
        varint(schema.entities.size());
        for (const EntityDecl& entity : schema.entities) {
            string(entity.name);
            names(entity.supertypes);
            varint(entity.attributes.size());
            for (const AttributeDecl& attribute : entity.attributes) {
                string(attribute.name);
                out_.push_back(attribute.optional ? 1 : 0);
                data_type(attribute.type);
            }
        }
    }

    std::unordered_map<std::string_view, std::uint64_t> index_;
    std::vector<std::string_view> strings_;
    std::vector<std::uint8_t> out_;
};

}  // namespace

std::variant<std::vector<SchemaDecl>, std::string> read_schema_blob(std::span<const std::uint8_t> blob)
{
    if (blob.size() < 4) return std::string("truncated");
    if (!std::equal(blob.begin(), blob.begin() + 4, std::begin(kMagic))) return std::string("not an EXPRESS schema blob");
    if (blob.size() == 4) return std::string("truncated");
    if (blob[4] != kSchemaBlobVersion)
        return "schema blob version " + number_text(unsigned{blob[4]}) + ", this build reads " +
               number_text(unsigned{kSchemaBlobVersion});
    try {
        return Decoder(blob.subspan(5)).decode();
    } catch (const BlobError& e) {
        return e.message;
    }
}

std::variant<ExpressSchema, ExpressError> schema_from_blob(std::span<const std::uint8_t> blob)
{
    auto decoded = read_schema_blob(blob);
    if (auto* message = std::get_if<std::string>(&decoded)) return ExpressError{ExpressBlobError{std::move(*message)}};
    return compile_schema(std::move(std::get<std::vector<SchemaDecl>>(decoded)));
}

std::vector<std::uint8_t> write_schema_blob(const std::vector<SchemaDecl>& schemas)
{
    return Encoder().encode(schemas);
}

}  // namespace morvalden
