/*
 * Reads and writes the compact binary form of EXPRESS declarations: a magic and version, a string
 * table, then schema records that name strings by their number in the table. Reading has two
 * stages: a scan walks the whole body once, checks it and notes where records start, and the
 * decoders later read single records from those offsets through the same record reader. Refusals
 * travel as an internal exception, which becomes a returned message in the scan and a call to
 * fail() in a decoder. The encoder is the inverse and must agree with the reader byte for byte. A
 * hash index over entity names, built from a layout, answers lookups without regard to ASCII case.
 */
#include "express/schema_blob.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "codec/utf8_text.h"
#include "core/error.h"
#include "core/number_text.h"
#include "express/blob_layout.h"
#include "express/folded_name.h"
#include "express/schema_store.h"

namespace morvalden {
namespace {

constexpr std::uint8_t kMagic[4] = {'X', 'E', 'X', 'P'};

// Carries a refusal out of the nested readers. The functions that start a read catch it, so it
// does not reach their callers.
struct BlobError {
    std::string message;
};

// Out of line, so that the checks inlined into the scan's loops stay small.
[[noreturn, gnu::noinline, gnu::cold]] void refuse(const char* message) { throw BlobError{message}; }
[[noreturn, gnu::noinline, gnu::cold]] void refuse(const char* message, std::uint64_t value)
{
    throw BlobError{message + number_text(value)};
}

// A cursor over the bytes that checks for room before it moves, so at_ stays between begin_ and
// end_.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> blob, std::size_t at = 0)
        : begin_(blob.data()), at_(blob.data()), end_(blob.data() + blob.size())
    {
        // Checked before the pointer moves, since even forming a pointer past the end is
        // undefined. An offset equal to the size is accepted; the first read there is refused
        // instead.
        if (at > blob.size()) refuse("truncated");
        at_ += at;
    }

    std::size_t position() const noexcept { return static_cast<std::size_t>(at_ - begin_); }
    std::size_t left() const noexcept { return static_cast<std::size_t>(end_ - at_); }

    std::uint8_t byte()
    {
        if (at_ == end_) refuse("truncated");
        return *at_++;
    }

    // Seven bits per byte, lowest first, with the top bit set when more bytes follow: AC 02 gives
    // 0x2C + (2 << 7) = 44 + 256 = 300.
    std::uint64_t varint()
    {
        // One or two bytes are the common cases: counts, and string numbers below 16384.
        if (at_ != end_ && !(*at_ & 0x80)) return *at_++;
        // The first byte is known to have its top bit set here, or the line above would have
        // returned.
        if (end_ - at_ >= 2 && !(at_[1] & 0x80)) {
            const std::uint64_t value = (at_[0] & 0x7Fu) | (std::uint64_t{at_[1]} << 7);
            at_ += 2;
            return value;
        }
        // Takes values of three bytes or more, and also input that ends too early, which byte()
        // refuses.
        std::uint64_t value = 0;
        for (int i = 0; i < 10; ++i) {
            const std::uint8_t b = byte();
            // Nine bytes have filled bits 0 to 62, so the tenth can supply only bit 63, and a
            // tenth byte that announces another is refused.
            if (i == 9) {
                if (b & 0x80) refuse("varint too long");
                return value | (std::uint64_t{b & 1u} << 63);
            }
            value |= std::uint64_t{b & 0x7Fu} << (7 * i);
            if (!(b & 0x80)) return value;
        }
        return value;
    }

    std::string_view bytes(std::uint64_t length)
    {
        // Compared in 64 bits before any narrowing, so an enormous length cannot wrap into a small
        // one. The returned view points into the blob and copies nothing.
        if (length > left()) refuse("truncated");
        const auto* start = reinterpret_cast<const char*>(at_);
        at_ += static_cast<std::size_t>(length);
        return {start, static_cast<std::size_t>(length)};
    }

    // Room to reserve for `count` entries that take at least one byte each.
    std::size_t bounded(std::uint64_t count) const noexcept
    {
        // A count is only a claim until its entries are read: one of 1000000 with 40 bytes left
        // reserves 40, and the loop that follows then fails as truncated.
        return static_cast<std::size_t>(std::min<std::uint64_t>(count, left()));
    }

private:
    const std::uint8_t* begin_;
    const std::uint8_t* at_;
    const std::uint8_t* end_;
};

[[noreturn, gnu::noinline, gnu::cold]] void refuse_string(std::uint64_t index, std::size_t count)
{
    throw BlobError{"string " + number_text(index) + " of " + number_text(static_cast<std::uint64_t>(count))};
}

// Reads records with every check; the scan and the decoders share it, so that
// both read a record the same way.
class RecordReader {
public:
    // String offsets count from the start of the body, so text_ stays at the start even when
    // reading begins at a later record.
    RecordReader(std::span<const std::uint8_t> body, std::size_t at, std::span<const BlobString> strings)
        : in_(body, at), text_(reinterpret_cast<const char*>(body.data())), strings_(strings)
    {
    }

    explicit RecordReader(const BlobLayout& layout, std::size_t at) : RecordReader(layout.body, at, layout.strings) {}

    Reader& in() noexcept { return in_; }

    // The only place where a string number is read from a record; the check here is what lets
    // string() index the table directly.
    std::uint64_t string_index()
    {
        const std::uint64_t index = in_.varint();
        if (index >= strings_.size()) refuse_string(index, strings_.size());
        return index;
    }

    std::string_view string()
    {
        const BlobString s = strings_[static_cast<std::size_t>(string_index())];
        return {text_ + s.at, s.length};
    }

    std::uint64_t count() { return in_.varint(); }

    void skip_names()
    {
        // Skipped names still have their numbers checked, so the scan refuses a bad reference even
        // though it keeps none of these names.
        const std::uint64_t n = in_.varint();
        for (std::uint64_t i = 0; i < n; ++i) string_index();
    }

    std::vector<std::string> names()
    {
        const std::uint64_t n = in_.varint();
        std::vector<std::string> out;
        out.reserve(in_.bounded(n));
        for (std::uint64_t i = 0; i < n; ++i) out.emplace_back(string());
        return out;
    }

    // The tag bytes of a data type up to its named or simple end; calls
    // `aggregate(kind)` for each aggregate level and returns the end's tag
    // (0-7 simple, 8 named, with `named` set).
    template <class Aggregate>
    std::uint8_t data_type_tags(Aggregate&& aggregate, std::string_view* named)
    {
        // depth is the number of aggregate levels already read. The bytes 9 1 9 0 8 5 call
        // aggregate(1), then aggregate(0), and end at the type named by string 5, returning 8.
        for (unsigned depth = 0;; ++depth) {
            const std::uint8_t tag = in_.byte();
            if (tag <= 7) return tag;
            if (tag == 8) {
                const std::string_view name = string();
                if (named) *named = name;
                return tag;
            }
            if (tag != 9) refuse("data type tag ", tag);
            const std::uint8_t kind = in_.byte();
            if (kind > 3) refuse("aggregate kind tag ", kind);
            // Refusing before the callback means it runs at most kMaxBlobTypeDepth times, which
            // data_type relies on for its fixed array.
            if (depth >= kMaxBlobTypeDepth)
                refuse("data type nesting deeper than ", kMaxBlobTypeDepth);
            aggregate(static_cast<AggregateKind>(kind));
        }
    }

    // data_type_tags without its callback, for the scan's hot loop.
    void skip_data_type()
    {
        // Must accept and refuse exactly what data_type_tags does; a change to the tags belongs in
        // both loops.
        for (unsigned depth = 0;; ++depth) {
            const std::uint8_t tag = in_.byte();
            if (tag <= 7) return;
            if (tag == 8) {
                string_index();
                return;
            }
            if (tag != 9) refuse("data type tag ", tag);
            const std::uint8_t kind = in_.byte();
            if (kind > 3) refuse("aggregate kind tag ", kind);
            if (depth >= kMaxBlobTypeDepth)
                refuse("data type nesting deeper than ", kMaxBlobTypeDepth);
        }
    }

    DataType data_type()
    {
        AggregateKind kinds[kMaxBlobTypeDepth];
        unsigned levels = 0;
        std::string_view name;
        const std::uint8_t tag = data_type_tags([&](AggregateKind kind) { kinds[levels++] = kind; }, &name);
        // The innermost type comes first and is then wrapped from the last kind read back to the
        // first. Kinds 1, 0 around simple type 3 become an aggregate of kind 0 over type 3, then
        // one of kind 1 over that.
        DataType type = tag == 8 ? DataType{NamedType{std::string(name)}} : DataType{static_cast<SimpleType>(tag)};
        while (levels > 0) type = DataType{AggregateType(kinds[--levels], std::move(type))};
        return type;
    }

    std::uint8_t type_kind()
    {
        const std::uint8_t kind = in_.byte();
        if (kind > 2) refuse("type kind tag ", kind);
        return kind;
    }

    bool optional_flag()
    {
        const std::uint8_t optional = in_.byte();
        if (optional > 1) refuse("optional flag ", optional);
        return optional == 1;
    }

private:
    Reader in_;
    const char* text_;
    std::span<const BlobString> strings_;
};

// Walks the whole body in record order with every check, keeping only what the
// map needs.
class Scanner {
public:
    explicit Scanner(std::span<const std::uint8_t> body) { blob_.body = body; }

    ScannedBlob scan()
    {
        // Offsets and lengths are kept in 32 bits.
        if (blob_.body.size() > std::numeric_limits<std::uint32_t>::max()) refuse("blob of 4 GiB or more");
        Reader head(blob_.body);
        read_strings(head);
        // Made only once the string table is complete, because the reader keeps a span over it
        // that a growing vector would leave dangling.
        RecordReader r(blob_.body, head.position(), blob_.strings);
        const std::uint64_t schema_count = r.count();
        blob_.schemas.reserve(r.in().bounded(schema_count));
        // The schemas share one pair of entity lists, and this notes where each one's part begins.
        // With 3 and 2 entities it holds 0 and 3, giving the ranges 0 to 3 and 3 to 5, ends
        // excluded.
        std::vector<std::size_t> entities_begin;
        for (std::uint64_t i = 0; i < schema_count; ++i) {
            entities_begin.push_back(blob_.entity_names.size());
            blob_.schemas.push_back(scan_schema(r));
        }
        // Leftover bytes mean that the counts and the contents disagree, so the blob is refused
        // although each record was readable.
        if (r.in().left() != 0)
            throw BlobError{number_text(static_cast<std::uint64_t>(r.in().left())) + " trailing bytes"};
        // The entity lists are complete: their buffers no longer move.
        for (std::size_t i = 0; i < blob_.schemas.size(); ++i) {
            const std::size_t begin = entities_begin[i];
            const std::size_t end = i + 1 < blob_.schemas.size() ? entities_begin[i + 1] : blob_.entity_names.size();
            blob_.schemas[i].entity_names = std::span(blob_.entity_names).subspan(begin, end - begin);
            blob_.schemas[i].entity_at = std::span(blob_.entity_at).subspan(begin, end - begin);
        }
        // The schemas' spans point into the entity lists' buffers, so the result is moved out,
        // which hands those buffers over in place.
        return std::move(blob_);
    }

private:
    // The strings are read first and checked as UTF-8 after, in one pass over
    // the table when it is all ASCII (names are); a read that fails still
    // reports a bad string before it first, as a check of each string in turn would.
    void read_strings(Reader& in)
    {
        const std::uint64_t count = in.varint();
        blob_.strings.reserve(in.bounded(count));
        const std::size_t begin = in.position();
        try {
            for (std::uint64_t i = 0; i < count; ++i) {
                const std::uint64_t length = in.varint();
                // Taken after the length has been read, so the offset is that of the text itself.
                const auto at = static_cast<std::uint32_t>(in.position());
                in.bytes(length);
                blob_.strings.push_back({at, static_cast<std::uint32_t>(length)});
            }
        } catch (const BlobError&) {
            // Only strings read whole are in the table by now. If one of them is bad, its error
            // leaves from here in place of the one being handled.
            check_strings();
            throw;
        }
        const auto* table = reinterpret_cast<const char*>(blob_.body.data() + begin);
        // The range tested includes the length bytes. A string of 200 bytes has the length C8 01,
        // whose first byte is not ASCII, so such a table merely takes the slower check of its
        // strings one by one.
        if (!is_ascii(std::string_view(table, in.position() - begin))) check_strings();
    }

    void check_strings() const
    {
        const BlobLayout layout = blob_.layout();
        for (std::size_t i = 0; i < blob_.strings.size(); ++i) {
            const std::string_view text = layout.string(i);
            if (!is_ascii(text))
                if (std::optional<std::string> bad = utf8_error(text)) throw BlobError{"string table: " + *bad};
        }
    }

    BlobSchemaLayout scan_schema(RecordReader& r)
    {
        BlobSchemaLayout schema;
        schema.name = static_cast<std::uint32_t>(r.string_index());
        const std::uint64_t version = r.count();
        // Zero stands for no version and other values are the string's number plus one, so 4 means
        // string 3. The layout keeps the shifted value, not the number itself.
        if (version != 0) {
            const std::uint64_t index = version - 1;
            if (index >= blob_.strings.size()) refuse_string(index, blob_.strings.size());
            schema.version = static_cast<std::uint32_t>(version);
        }
        // The offset is that of the type count, which is the first thing decode_blob_types reads.
        schema.types_at = static_cast<std::uint32_t>(r.in().position());
        const std::uint64_t types = r.count();
        for (std::uint64_t i = 0; i < types; ++i) {
            r.string_index();
            const std::uint8_t kind = r.type_kind();
            if (kind == 2) {
                r.skip_data_type();
            } else {
                r.skip_names();
            }
        }
        const std::uint64_t entities = r.count();
        // The two lists grow together: the same position in both describes one entity.
        blob_.entity_names.reserve(blob_.entity_names.size() + r.in().bounded(entities));
        blob_.entity_at.reserve(blob_.entity_at.size() + r.in().bounded(entities));
        for (std::uint64_t i = 0; i < entities; ++i) {
            blob_.entity_names.push_back(static_cast<std::uint32_t>(r.string_index()));
            // Taken after the name, so a decoder that starts here meets the supertypes first. That
            // is why decode_blob_entity is given the name separately.
            blob_.entity_at.push_back(static_cast<std::uint32_t>(r.in().position()));
            r.skip_names();
            const std::uint64_t attributes = r.count();
            for (std::uint64_t a = 0; a < attributes; ++a) {
                r.string_index();
                r.optional_flag();
                r.skip_data_type();
            }
        }
        return schema;
    }

    ScannedBlob blob_;
};

// A decoder of a scanned blob that meets a bad record: the bytes changed since the scan.
[[noreturn]] void changed_blob(const BlobError& e) { fail("schema blob changed after its check: " + e.message); }

// Works in two passes, because the string table stands before the records and needs its full count
// first. The table holds views into the caller's declarations, which must stay unchanged until
// encode returns. One Encoder serves one call, as its string numbers are not reset.
class Encoder {
public:
    std::vector<std::uint8_t> encode(const std::vector<SchemaDecl>& schemas)
    {
        // This pass must visit every string that write_schema will write; one missed here makes
        // index_.at throw there.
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
        // A string seen before keeps its first number: "point", "line", "point" gives 0, 1, 0 and
        // a table of two.
        const auto [it, added] = index_.try_emplace(s, strings_.size());
        if (added) strings_.push_back(s);
        return it->second;
    }

    static const std::string* referred_name(const DataType& type)
    {
        // Steps through nested aggregates to the innermost element. A simple type there gives
        // null, as it is written as a tag and needs no string.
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
                    // Enumerations and selects share the other branch, since both carry their
                    // names in items.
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
            // The cast keeps the low eight bits: 300 writes AC, is shifted down to 2, and the loop
            // ends with 02.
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
        // Levels are written outermost first, a 9 and the kind for each, which is the order in
        // which data_type collects them.
        while (const auto* aggregate = std::get_if<AggregateType>(&t->value)) {
            out_.push_back(9);
            out_.push_back(static_cast<std::uint8_t>(aggregate->kind));
            t = aggregate->element.get();
        }
        if (const auto* named = std::get_if<NamedType>(&t->value)) {
            out_.push_back(8);
            string(named->name);
        } else {
            // The enumerator's value is itself the tag. Reordering SimpleType would change what
            // existing blobs mean, and values above 7 would clash with the named and aggregate
            // tags.
            out_.push_back(static_cast<std::uint8_t>(std::get<SimpleType>(t->value)));
        }
    }

    void write_schema(const SchemaDecl& schema)
    {
        string(schema.name);
        // Shifted by one so that zero is left to mean no version; scan_schema undoes the shift
        // before its range check.
        varint(schema.version ? index_.at(*schema.version) + 1 : 0);
        varint(schema.types.size());
        for (const TypeDecl& type : schema.types) {
            string(type.name);
            // The variant's index is the kind byte, so the order of its alternatives is part of
            // the format: the reader takes 0 as an enumeration, 1 as a select and 2 as a defined
            // type.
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

std::variant<ScannedBlob, std::string> scan_schema_blob(std::span<const std::uint8_t> blob)
{
    if (blob.size() < 4) return std::string("truncated");
    if (!std::equal(blob.begin(), blob.begin() + 4, std::begin(kMagic))) return std::string("not an EXPRESS schema blob");
    // Tested after the magic, so that four bytes of something else are reported as a foreign
    // format and not as a cut-off blob.
    if (blob.size() == 4) return std::string("truncated");
    if (blob[4] != kSchemaBlobVersion)
        return "schema blob version " + number_text(unsigned{blob[4]}) + ", this build reads " +
               number_text(unsigned{kSchemaBlobVersion});
    try {
        // The body begins after the four magic bytes and the version. Offsets in the layout count
        // from there, not from the start of the blob.
        return Scanner(blob.subspan(5)).scan();
    } catch (const BlobError& e) {
        return e.message;
    }
}

EntityDecl decode_blob_entity(const BlobLayout& layout, std::size_t at, std::string_view name)
{
    try {
        // The offset must be one the scan noted for an entity, just past its name. The record is
        // checked again as it is read, and a refusal ends in changed_blob.
        RecordReader r(layout, at);
        EntityDecl entity;
        entity.name = std::string(name);
        entity.supertypes = r.names();
        const std::uint64_t count = r.count();
        entity.attributes.reserve(r.in().bounded(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            AttributeDecl attribute;
            attribute.name = std::string(r.string());
            attribute.optional = r.optional_flag();
            attribute.type = r.data_type();
            entity.attributes.push_back(std::move(attribute));
        }
        return entity;
    } catch (const BlobError& e) {
        changed_blob(e);
    }
}

std::vector<TypeDecl> decode_blob_types(const BlobLayout& layout, std::size_t at)
{
    try {
        RecordReader r(layout, at);
        const std::uint64_t count = r.count();
        std::vector<TypeDecl> types;
        types.reserve(r.in().bounded(count));
        for (std::uint64_t i = 0; i < count; ++i) {
            TypeDecl type;
            type.name = std::string(r.string());
            switch (r.type_kind()) {
            case 0: type.definition = EnumerationDef{r.names()}; break;
            case 1: type.definition = SelectDef{r.names()}; break;
            // Only kind 2 arrives here, because type_kind refuses anything higher.
            default: type.definition = DefinedDef{r.data_type()}; break;
            }
            types.push_back(std::move(type));
        }
        return types;
    } catch (const BlobError& e) {
        changed_blob(e);
    }
}

void blob_supertypes(const BlobLayout& layout, std::size_t at, std::vector<std::string_view>& out)
{
    // Emptied first, so a caller can pass the same vector again and again and keep its capacity.
    // The views put into it point into the blob's bytes.
    out.clear();
    try {
        RecordReader r(layout, at);
        const std::uint64_t count = r.count();
        for (std::uint64_t i = 0; i < count; ++i) out.push_back(r.string());
    } catch (const BlobError& e) {
        changed_blob(e);
    }
}

void append_blob_entity_names(const BlobLayout& layout, std::size_t at, std::vector<std::string_view>& supertypes,
                              std::vector<std::string_view>& attributes)
{
    try {
        RecordReader r(layout, at);
        const std::uint64_t supers = r.count();
        // Adds to both lists without clearing them, unlike blob_supertypes, so names can be
        // gathered over several entities.
        for (std::uint64_t i = 0; i < supers; ++i) supertypes.push_back(r.string());
        const std::uint64_t count = r.count();
        for (std::uint64_t i = 0; i < count; ++i) {
            attributes.push_back(r.string());
            // The flag and the type are not wanted, but they have to be read to reach the next
            // attribute.
            r.optional_flag();
            r.skip_data_type();
        }
    } catch (const BlobError& e) {
        changed_blob(e);
    }
}

std::variant<std::vector<SchemaDecl>, std::string> read_schema_blob(std::span<const std::uint8_t> blob)
{
    auto scanned = scan_schema_blob(blob);
    if (auto* message = std::get_if<std::string>(&scanned)) return std::move(*message);
    // The store lasts only for this statement, so it can work on the caller's bytes and is given
    // no copy to own.
    return SchemaStore(std::move(std::get<ScannedBlob>(scanned)), {}).take_declarations();
}

std::variant<ExpressSchema, ExpressError> schema_from_blob(std::span<const std::uint8_t> blob)
{
    // The copy is made before the scan, so that the layout refers to the copy. Moving the vector
    // into the store afterwards leaves its buffer, and so those references, in place.
    std::vector<std::uint8_t> owned(blob.begin(), blob.end());
    auto scanned = scan_schema_blob(owned);
    if (auto* message = std::get_if<std::string>(&scanned)) return ExpressError{ExpressBlobError{std::move(*message)}};
    return ExpressSchema(std::make_shared<SchemaStore>(std::move(std::get<ScannedBlob>(scanned)), std::move(owned)));
}

std::variant<ExpressSchema, ExpressError> schema_from_static_blob(std::span<const std::uint8_t> blob)
{
    // Nothing is copied, so the bytes must outlive the schema and whatever shares its store.
    auto scanned = scan_schema_blob(blob);
    if (auto* message = std::get_if<std::string>(&scanned)) return ExpressError{ExpressBlobError{std::move(*message)}};
    return ExpressSchema(
        std::make_shared<SchemaStore>(std::move(std::get<ScannedBlob>(scanned)), std::vector<std::uint8_t>{}));
}

ExpressSchema schema_from_blob_layout(const BlobLayout& layout)
{
    // No scan is run, so the layout must already match its body. The decoders still check the
    // records they read.
    return ExpressSchema(std::make_shared<SchemaStore>(layout));
}

std::vector<std::uint32_t> make_fixed_name_index(const BlobLayout& layout, std::span<const std::uint32_t> names)
{
    // Keeps positions well below kFreeNameSlot, which marks an empty slot and so must not be a
    // position too.
    if (names.size() >= kFreeNameSlot / 4) fail("schema with more entities than an index holds");
    // The size becomes a power of two at least twice the number of names: 5 names get 16 slots and
    // none get 1. At least half the slots therefore stay free, which is what ends a probe for an
    // unknown name.
    std::size_t capacity = 1;
    while (capacity < 2 * names.size()) capacity *= 2;
    std::vector<std::uint32_t> slots(capacity, kFreeNameSlot);
    const std::size_t mask = capacity - 1;
    // Backwards, keeping a name already placed, so that of names equal but for
    // case the last one declared stays.
    for (std::size_t i = names.size(); i-- > 0;) {
        const std::string_view name = layout.string(names[i]);
        // A taken slot sends the search to the next one, and the mask wraps it round: with 16
        // slots, 15 is followed by 0.
        for (std::size_t at = folded_name_hash(name, kFixedNameSeed) & mask;; at = (at + 1) & mask) {
            if (slots[at] == kFreeNameSlot) {
                slots[at] = static_cast<std::uint32_t>(i);
                break;
            }
            // For "A", "b", "a" the last is placed first, as position 2. When "A" at position 0
            // meets it, the loop stops without storing, so looking up either spelling gives 2.
            if (folded_equal(layout.string(names[slots[at]]), name)) break;
        }
    }
    return slots;
}

namespace {

// The probe of both lookups, inlined into each, as the one-name lookup is on
// every binding's path.
[[gnu::always_inline]] inline std::uint32_t probe_fixed_name_index(const BlobLayout& layout,
                                                                   std::span<const std::uint32_t> names,
                                                                   std::span<const std::uint32_t> index,
                                                                   std::string_view name, std::uint64_t hash) noexcept
{
    // Masking works only because the size is a power of two. An empty index would make the mask
    // wrap to the largest value, so both callers return before this.
    const std::size_t mask = index.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t slot = index[at];
        // A free slot proves the name absent, because building the index would have used that slot
        // for it. Its marker is returned as the not-found answer, and testing it first keeps it
        // from being used as a position in names.
        if (slot == kFreeNameSlot || folded_equal(layout.string(names[slot]), name)) return slot;
    }
}

}  // namespace

// Gives a position in names, not a string number. The names must be the same list, in the same
// order, as when the index was made.
std::uint32_t find_in_fixed_name_index(const BlobLayout& layout, std::span<const std::uint32_t> names,
                                       std::span<const std::uint32_t> index, std::string_view name) noexcept
{
    if (index.empty()) return kFreeNameSlot;
    return probe_fixed_name_index(layout, names, index, name, folded_name_hash(name, kFixedNameSeed));
}

// The hash must be folded_name_hash of this name with kFixedNameSeed, or a name that is present
// may be missed. As the seed is fixed, one hash can serve lookups in several indexes.
std::uint32_t find_in_fixed_name_index(const BlobLayout& layout, std::span<const std::uint32_t> names,
                                       std::span<const std::uint32_t> index, std::string_view name,
                                       std::uint64_t hash) noexcept
{
    if (index.empty()) return kFreeNameSlot;
    return probe_fixed_name_index(layout, names, index, name, hash);
}

std::vector<std::uint8_t> write_schema_blob(const std::vector<SchemaDecl>& schemas)
{
    return Encoder().encode(schemas);
}

}  // namespace morvalden
