/*
 * Keeps EXPRESS schemas by case-folded name and compiles one when it is first looked up. A lookup
 * folds the name to its key, finds the slot and asks the slot's shared entry, whose once-only cell
 * runs the compile for the entry's kind of source. A refused file, text or blob ends up as display
 * text beside a null schema, so lookups need only one result type. Inserting touches the map alone
 * and compiles nothing, except for inline text, which is compiled before the map changes.
 */
#include "express/registry/schema_registry.h"

#include <optional>
#include <utility>

#include "codec/utf8_text.h"
#include "express/builtin_schema_table.h"
#include "express/declaration_builder.h"
#include "express/registry/builtin_schemas.h"
#include "express/registry/schema_file.h"
#include "express/schema_blob.h"

namespace morvalden {
namespace {

CompiledSchema outcome_of(std::variant<ExpressSchema, ExpressError> result)
{
    if (auto* error = std::get_if<ExpressError>(&result)) return {nullptr, display_text(*error)};
    return {std::make_shared<const ExpressSchema>(std::move(std::get<ExpressSchema>(result))), {}};
}

}  // namespace

std::string display_text(const SchemaRegistryError& error) { return "I/O error: " + error.text; }

std::string schema_key(std::string_view name) { return ascii_lower_copy(name); }

CompiledSchema SchemaSource::compile() const
{
    // The destructor does the counting, so every way out of this function, a throw included, adds
    // one run. Relaxed order is enough because nothing else is published through the counter.
    struct Count {
        std::atomic<std::uint64_t>& runs;
        ~Count() { runs.fetch_add(1, std::memory_order_relaxed); }
    } count{compile_runs_};
    if (const auto* file = std::get_if<FileSchemaSource>(&source_)) {
        auto text = read_schema_file(file->path);
        if (auto* error = std::get_if<ExpressIoError>(&text)) return {nullptr, display_text(ExpressError{*error})};
        return outcome_of(schema_from_express_text(std::get<std::string>(text)));
    }
    if (const auto* builtin = std::get_if<BuiltinSchemaSource>(&source_)) {
        // With a layout the blob is not scanned, so this path has no ExpressError to report;
        // without one the scan comes first and may refuse the bytes.
        if (builtin->layout)
            return {std::make_shared<const ExpressSchema>(schema_from_blob_layout(*builtin->layout)), {}};
        return outcome_of(schema_from_static_blob(builtin->blob));
    }
    // Reached only by a CompiledSchemaSource entry whose cell was not set beforehand;
    // from_compiled sets it before handing the entry out.
    return {nullptr, "compiled schema entry without a schema"};
}

const CompiledSchema& SchemaSource::compiled() const
{
    return cell_.get_or_fill([this] { return compile(); });
}

std::shared_ptr<SchemaSource> SchemaSource::from_compiled(std::shared_ptr<const ExpressSchema> schema)
{
    auto entry = std::make_shared<SchemaSource>(CompiledSchemaSource{});
    entry->cell_.try_set(CompiledSchema{std::move(schema), {}});
    return entry;
}

SchemaRegistry schema_registry_with_builtins()
{
    SchemaRegistry registry;
    const std::span<const BuiltinSchemaRow> rows = builtin_schema_rows();
    // Sized once: grown name by name, the map rehashed every key four times over.
    registry.entries().reserve(rows.size());
    // The entries share one block, each held through it: made one by one they
    // cost an allocation each, a fair part of making the registry, which every
    // process that reads a file pays once. An entry a copy replaces keeps the
    // block alive for the others, as each entry did for itself.
    const std::shared_ptr<std::optional<SchemaSource>[]> block(new std::optional<SchemaSource>[rows.size()]);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The optional lets the array exist before its entries do: SchemaSource has no default
        // constructor and, holding an atomic, cannot be moved into place.
        block[i].emplace(BuiltinSchemaSource{builtin_schema_blob(i), builtin_schema_layout(i)});
        // This shared_ptr points at one element but shares ownership of the whole block.
        registry_insert(registry, rows[i].name, std::shared_ptr<SchemaSource>(block, &*block[i]));
    }
    return registry;
}

const SchemaRegistry& shared_builtin_schema_registry()
{
    static const SchemaRegistry registry = schema_registry_with_builtins();
    return registry;
}

void registry_insert(SchemaRegistry& registry, std::string_view name, std::shared_ptr<SchemaSource> entry)
{
    // A new key creates the slot here, while a known key reuses it: inserting "Wall" and then
    // "WALL" leaves one slot under "wall", displayed as "WALL".
    RegistrySlot& slot = registry.entries()[schema_key(name)];
    slot.display_name = std::string(name);
    slot.entry = std::move(entry);
}

void registry_insert_compiled(SchemaRegistry& registry, std::string_view name, ExpressSchema schema)
{
    registry_insert(registry, name, SchemaSource::from_compiled(std::make_shared<const ExpressSchema>(std::move(schema))));
}

std::string register_schema(SchemaRegistry& registry, ExpressSchema schema)
{
    // The name is copied out before the schema is moved from on the next line.
    std::string name = schema.schemas().empty() ? std::string("UNNAMED") : schema.schemas().front().name;
    registry_insert_compiled(registry, name, std::move(schema));
    return name;
}

std::variant<std::string, SchemaRegistryError> register_schema_text(SchemaRegistry& registry, std::string_view text)
{
    auto compiled = schema_from_express_text(text);
    if (auto* error = std::get_if<ExpressError>(&compiled)) return SchemaRegistryError{"invalid data", display_text(*error)};
    return register_schema(registry, std::move(std::get<ExpressSchema>(compiled)));
}

const CompiledSchema* registry_lookup(const SchemaRegistry& registry, std::string_view name)
{
    const auto found = registry.entries().find(schema_key(name));
    if (found == registry.entries().end()) return nullptr;
    // The result lives in the entry, so it must not be used after the last registry or other
    // holder lets that entry go, for instance when an insert replaces it.
    return &found->second.entry->compiled();
}

std::shared_ptr<const ExpressSchema> registry_get_schema(const SchemaRegistry& registry, std::string_view name)
{
    // Unlike registry_lookup, this hands back shared ownership, so the schema outlives a replaced
    // entry.
    const CompiledSchema* compiled = registry_lookup(registry, name);
    return compiled ? compiled->schema : nullptr;
}

}  // namespace morvalden
