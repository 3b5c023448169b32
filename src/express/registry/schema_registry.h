#pragma once
// EXPRESS schemas by name, for binding exchange files to the schema their
// header names and for the kernel's STEP writer.
//
// A registry maps the key of a name (only ASCII A-Z lower-cased) to the name as
// registered and a shared entry. An entry says where its schema comes from (a
// schema already compiled, an EXPRESS file read on first use, or a built-in
// blob) and holds a once-only cell for the compiled schema. Copying a registry
// copies names and shares entries, so an entry is compiled at most once however
// many readers hold copies; concurrent first lookups wait for one compile.
//
// A compile that fails keeps its error in the cell: lookups then give no
// schema, and registry_lookup gives the error so that a read can report why a
// host's schema file was unusable instead of only that no schema matched.
//
// The map itself takes no lock: it is built on one thread and then copied or
// read.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "core/once_cell.h"
#include "express/express_schema.h"

namespace morvalden {

struct CompiledSchemaSource {};
struct FileSchemaSource {
    std::string path;
};
struct BlobLayout;
struct BuiltinSchemaSource {
    std::span<const std::uint8_t> blob;  // static data, never copied
    // The blob's map worked out at build time (registry/builtin_schemas.h);
    // null to scan the blob when it is first compiled.
    const BlobLayout* layout = nullptr;
};

// The cell's value: the schema, or why it could not be had.
struct CompiledSchema {
    std::shared_ptr<const ExpressSchema> schema;
    std::string error;  // display text of the failure when schema is null
};

class SchemaSource {
public:
    using Kind = std::variant<CompiledSchemaSource, FileSchemaSource, BuiltinSchemaSource>;

    explicit SchemaSource(Kind source) : source_(std::move(source)) {}

    const Kind& source() const noexcept { return source_; }

    // Compiles on the first call (concurrent callers wait), then answers from the cell.
    const CompiledSchema& compiled() const;

    // The cell's value when set, else null; compiles nothing.
    const CompiledSchema* compiled_if_set() const noexcept { return cell_.get(); }

    // How many compiles have run to completion or thrown (for tests and benchmarks).
    std::uint64_t compile_runs() const noexcept { return compile_runs_.load(std::memory_order_relaxed); }

    static std::shared_ptr<SchemaSource> from_compiled(std::shared_ptr<const ExpressSchema> schema);

private:
    CompiledSchema compile() const;

    Kind source_;
    OnceCell<CompiledSchema> cell_;
    mutable std::atomic<std::uint64_t> compile_runs_{0};
};

// The key of a name: ASCII A-Z lower-cased, every other byte kept.
std::string schema_key(std::string_view name);

struct RegistrySlot {
    std::string display_name;  // as registered
    std::shared_ptr<SchemaSource> entry;
};

class SchemaRegistry {
public:
    using Map = std::unordered_map<std::string, RegistrySlot>;

    const Map& entries() const noexcept { return map_; }
    Map& entries() noexcept { return map_; }

private:
    Map map_;
};

// The rejection of an inline text: an I/O error of the invalid-data kind whose
// text is the compile error's display text; displays as "I/O error: {text}".
struct SchemaRegistryError {
    std::string kind = "invalid data";
    std::string text;
    friend bool operator==(const SchemaRegistryError&, const SchemaRegistryError&) = default;
};
std::string display_text(const SchemaRegistryError& error);

// A registry with the 18 built-in schemas, each compiled on first lookup.
SchemaRegistry schema_registry_with_builtins();

// The built-in registry made once for the process, for readers that copy it
// per open: copies share its entries, so each built-in schema compiles at most
// once however many files are opened, and an entry a copy replaces stays
// untouched here.
const SchemaRegistry& shared_builtin_schema_registry();

// Adds or replaces the entry of `name`'s key (the stored key stays).
void registry_insert(SchemaRegistry& registry, std::string_view name, std::shared_ptr<SchemaSource> entry);
void registry_insert_compiled(SchemaRegistry& registry, std::string_view name, ExpressSchema schema);
// Registers under the name of the schema's first declaration ("UNNAMED" when
// it has none) and returns that name as written.
std::string register_schema(SchemaRegistry& registry, ExpressSchema schema);
// Compiles `text` at once; on success registers it and returns its name, else
// the registry is unchanged.
std::variant<std::string, SchemaRegistryError> register_schema_text(SchemaRegistry& registry, std::string_view text);

// The schema of `name` (any ASCII case), compiling its entry on first use;
// null for an unknown name or an entry that does not compile.
std::shared_ptr<const ExpressSchema> registry_get_schema(const SchemaRegistry& registry, std::string_view name);

// The same lookup with the reason: null for an unknown name; otherwise the
// entry's cell (a schema, or the display text of its compile error).
const CompiledSchema* registry_lookup(const SchemaRegistry& registry, std::string_view name);

}  // namespace morvalden
