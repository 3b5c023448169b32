#include "express/binding/schema_binding.h"

#include <algorithm>
#include <span>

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

// The schema that knows the most instances, when it knows at least 99 in 100
// of them (instances of names no registered schema knows set aside when they
// are at most 2 in 100).
std::optional<SchemaMatch> coverage_fallback(const StepModel& model, std::span<const UsedName> used,
                                             const SchemaRegistry& registry, std::vector<std::string>& diagnostics)
{
    if (used.empty()) return std::nullopt;
    std::uint64_t total = 0;
    for (const UsedName& u : used) total += u.count;

    std::vector<const RegistrySlot*> candidates;
    for (const auto& [key, slot] : registry.entries()) candidates.push_back(&slot);
    std::sort(candidates.begin(), candidates.end(),
              [](const RegistrySlot* a, const RegistrySlot* b) { return a->display_name < b->display_name; });

    std::vector<bool> known_somewhere(used.size(), false);
    const RegistrySlot* best = nullptr;
    std::shared_ptr<const ExpressSchema> best_schema;
    std::uint64_t best_coverage = 0;
    for (const RegistrySlot* slot : candidates) {
        // Once a schema knows every instance, no later one is chosen (a tie
        // keeps the first) or changes which instances no schema knows (none);
        // built-in entries, whose blobs always decode, are then not decoded.
        // Host entries are still consulted, for their diagnostics.
        if (best && best_coverage == total && std::holds_alternative<BuiltinSchemaSource>(slot->entry->source()))
            continue;
        const CompiledSchema& compiled = slot->entry->compiled();
        if (!compiled.schema) {
            diagnostics.push_back("schema " + slot->display_name + ": " + compiled.error);
            continue;
        }
        std::uint64_t coverage = 0;
        for (std::size_t i = 0; i < used.size(); ++i) {
            if (knows(*compiled.schema, entity_name_of(model, used[i].id))) {
                coverage += used[i].count;
                known_somewhere[i] = true;
            }
        }
        if (!best || coverage > best_coverage) {
            best = slot;
            best_schema = compiled.schema;
            best_coverage = coverage;
        }
    }
    if (!best) return std::nullopt;
    std::uint64_t unknown = 0;
    for (std::size_t i = 0; i < used.size(); ++i)
        if (!known_somewhere[i]) unknown += used[i].count;
    const std::uint64_t denominator = 100 * unknown <= 2 * total ? total - unknown : total;
    if (100 * best_coverage < 99 * denominator) return std::nullopt;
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
    if (!match) match = coverage_fallback(model, used_list, registry, result.diagnostics);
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
    for (const UsedName& used : used_list) {
        const EntityAttributeNames* names = entity_attribute_names(schema, 0, entity_name_of(model, used.id), walk);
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
