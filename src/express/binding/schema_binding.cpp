#include "express/binding/schema_binding.h"

#include <algorithm>
#include <span>

#include "core/error.h"
#include "express/blob_layout.h"
#include "express/folded_name.h"
#include "step_file/instance_queries.h"

namespace morvalden {

std::vector<std::string> BoundExpressSchema::direct_subtypes(std::string_view entity) const
{
    return schema_direct_subtypes(*schema_, 0, entity);
}

const ExpressSchema* bound_express_schema(const StepModel& model) noexcept
{
    const auto* bound = dynamic_cast<const BoundExpressSchema*>(model.schema.get());
    return bound ? bound->schema().get() : nullptr;
}

namespace {

bool knows(const ExpressSchema& schema, std::string_view entity) { return schema_has_entity(schema, 0, entity); }

struct UsedName {
    std::uint32_t id;
    std::uint64_t count;
};

std::vector<UsedName> used_names(const StepModel& model)
{
    std::vector<UsedName> used;
    for (std::uint32_t id = 0; id < model.instances_by_name.size(); ++id)
        if (!model.instances_by_name[id].empty()) used.push_back({id, model.instances_by_name[id].size()});
    return used;
}

// The map of a built-in entry whose entity names can be probed without
// compiling it: one schema or more, and the entity-name index worked out with
// the map. Null otherwise (a host entry, or a map without its index).
const BlobLayout* probe_layout(const RegistrySlot& slot) noexcept
{
    const auto* builtin = std::get_if<BuiltinSchemaSource>(&slot.entry->source());
    if (!builtin || !builtin->layout || builtin->layout->schemas.empty()) return nullptr;
    return builtin->layout->schemas[0].name_index.empty() ? nullptr : builtin->layout;
}

// The schema that knows the most instances, when it knows at least 99 in 100
// of them (instances of names no registered schema knows set aside when they
// are at most 2 in 100).
//
// A built-in entry is probed through its map, each name hashed once for all
// of them, and only the chosen one is compiled: compiling a large schema cost
// more than probing it, and a file that names no registered schema probes
// several. When the chosen schema was probed so, `entity_indexes` gets, per
// used name, its entity's place in the schema (kFreeNameSlot when unknown),
// which compiling from the same map keeps; otherwise it is left empty.
std::optional<SchemaMatch> coverage_fallback(const StepModel& model, std::span<const UsedName> used,
                                             const SchemaRegistry& registry, std::vector<std::string>& diagnostics,
                                             std::vector<std::uint32_t>& entity_indexes)
{
    entity_indexes.clear();
    if (used.empty()) return std::nullopt;
    std::uint64_t total = 0;
    for (const UsedName& u : used) total += u.count;

    std::vector<const RegistrySlot*> candidates;
    for (const auto& [key, slot] : registry.entries()) candidates.push_back(&slot);
    std::sort(candidates.begin(), candidates.end(),
              [](const RegistrySlot* a, const RegistrySlot* b) { return a->display_name < b->display_name; });

    std::vector<std::string_view> names(used.size());
    for (std::size_t i = 0; i < used.size(); ++i) names[i] = entity_name_of(model, used[i].id);
    std::vector<std::uint64_t> hashes;  // taken with the first map probed
    std::vector<std::uint32_t> indexes;

    std::vector<bool> known_somewhere(used.size(), false);
    const RegistrySlot* best = nullptr;
    std::shared_ptr<const ExpressSchema> best_schema;  // null while the best was only probed
    std::uint64_t best_coverage = 0;
    for (const RegistrySlot* slot : candidates) {
        // Once a schema knows every instance, no later one is chosen (a tie
        // keeps the first) or changes which instances no schema knows (none);
        // built-in entries are then not probed. Host entries are still
        // consulted, for their diagnostics.
        if (best && best_coverage == total && std::holds_alternative<BuiltinSchemaSource>(slot->entry->source()))
            continue;
        std::uint64_t coverage = 0;
        std::shared_ptr<const ExpressSchema> schema;
        if (const BlobLayout* layout = probe_layout(*slot)) {
            if (hashes.empty()) {
                hashes.resize(used.size());
                for (std::size_t i = 0; i < used.size(); ++i) hashes[i] = folded_name_hash(names[i], kFixedNameSeed);
            }
            const BlobSchemaLayout& first = layout->schemas[0];
            indexes.resize(used.size());
            for (std::size_t i = 0; i < used.size(); ++i) {
                indexes[i] = find_in_fixed_name_index(*layout, first.entity_names, first.name_index, names[i], hashes[i]);
                if (indexes[i] != kFreeNameSlot) {
                    coverage += used[i].count;
                    known_somewhere[i] = true;
                }
            }
        } else {
            const CompiledSchema& compiled = slot->entry->compiled();
            if (!compiled.schema) {
                diagnostics.push_back("schema " + slot->display_name + ": " + compiled.error);
                continue;
            }
            schema = compiled.schema;
            indexes.clear();
            for (std::size_t i = 0; i < used.size(); ++i) {
                if (knows(*schema, names[i])) {
                    coverage += used[i].count;
                    known_somewhere[i] = true;
                }
            }
        }
        if (!best || coverage > best_coverage) {
            best = slot;
            best_schema = std::move(schema);
            best_coverage = coverage;
            entity_indexes.swap(indexes);
        }
    }
    if (!best) return std::nullopt;
    std::uint64_t unknown = 0;
    for (std::size_t i = 0; i < used.size(); ++i)
        if (!known_somewhere[i]) unknown += used[i].count;
    const std::uint64_t denominator = 100 * unknown <= 2 * total ? total - unknown : total;
    if (100 * best_coverage < 99 * denominator) {
        entity_indexes.clear();
        return std::nullopt;
    }
    if (!best_schema) {
        // A built-in's map always compiles; one that did not would be a fault of the build.
        best_schema = best->entry->compiled().schema;
        if (!best_schema) fail("built-in schema " + best->display_name + " did not compile from its map");
    }
    const std::string name =
        schema_count(*best_schema) == 0 ? best->display_name : std::string(schema_name(*best_schema, 0));
    return SchemaMatch{name, best_schema, SchemaMatchPass::Coverage};
}

bool same_ascii_name(std::string_view a, std::string_view b) { return schema_key(a) == schema_key(b); }

}  // namespace

SchemaBindResult bind_schema(StepModel& model, const SchemaRegistry& registry)
{
    SchemaBindResult result;
    const std::vector<std::string> names = file_schema_names(model);
    // The entity names with instances, listed once for both the coverage pass
    // and the attribute names: binding renames entities, never adds or drops them.
    const std::vector<UsedName> used_list = used_names(model);
    std::optional<SchemaMatch> match = match_file_schema(registry, names, &result.diagnostics);
    // Per used name, its entity's place in the schema when the coverage pass found it already.
    std::vector<std::uint32_t> entity_indexes;
    if (!match) match = coverage_fallback(model, used_list, registry, result.diagnostics, entity_indexes);
    // Each broken schema once, though both passes may have consulted it.
    std::vector<std::string> seen;
    for (std::string& line : result.diagnostics)
        if (std::find(seen.begin(), seen.end(), line) == seen.end()) seen.push_back(std::move(line));
    result.diagnostics = std::move(seen);
    if (!match) {
        result.error = StepNoSchema{names};
        return result;
    }
    result.pass = match->pass;
    const ExpressSchema& schema = *match->schema;

    const bool declared = std::any_of(names.begin(), names.end(), [&](const std::string& name) {
        return same_ascii_name(file_schema_base_name(name), match->name);
    });
    model.schema_substitute = declared ? std::nullopt : std::optional<std::string>(match->name);
    model.schema_name = match->name;
    model.schema = std::make_shared<BoundExpressSchema>(match->schema);

    // Short names the schema does not know become their long names, when the
    // first instance has as many parameters as the long entity has attributes.
    // The names come from the schema's per-entity cache, worked out once per
    // schema however many files are bound to it, and are shared, not copied.
    AttributeNameWalk walk;
    for (std::size_t k = 0; k < used_list.size(); ++k) {
        const UsedName& used = used_list[k];
        const EntityAttributeNames* names =
            entity_indexes.empty() ? entity_attribute_names(schema, 0, entity_name_of(model, used.id), walk)
                                   : entity_attribute_names_at(schema, 0, entity_indexes[k], walk);
        if (!names) {
            const std::optional<std::string_view> full = long_entity_name(entity_name_of(model, used.id));
            if (!full) continue;
            const EntityAttributeNames* long_names = entity_attribute_names(schema, 0, *full, walk);
            if (!long_names) continue;
            const InstanceRef first{&model, model.instances_by_name[used.id].front()};
            if (instance_is_complex(first)) continue;
            if (instance_values(first).size() != long_names->all().size()) continue;
            // Refused when the file also uses the long name.
            if (!model.entity_names.rename(used.id, *full)) continue;
            names = long_names;
        }
        if (!names->all().empty()) model.attribute_names[used.id] = names->all();
        if (!names->own().empty()) model.part_attribute_names[used.id] = names->own();
    }
    return result;
}

}  // namespace morvalden
