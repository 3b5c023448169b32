#pragma once
// Exchange files parsed, bound to the built-in schemas and walked item by item,
// for the tests, the benchmarks and stepinfo: every item of every
// representation, once, without the product structure above them.

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "express/binding/schema_binding.h"
#include "express/registry/schema_registry.h"
#include "step_file/instance_queries.h"
#include "step_file/step_parser.h"

namespace morvalden::test {

inline const SchemaRegistry& builtin_step_registry() { return shared_builtin_schema_registry(); }

// The bound model, or the error text.
inline std::variant<StepModel, std::string> load_bound_step(std::string_view text)
{
    StepParseResult parsed = parse_step_text(text);
    if (auto* error = std::get_if<StepLoadError>(&parsed)) return step_load_error_text(*error);
    StepModel model = std::move(std::get<StepModel>(parsed));
    const SchemaBindResult bound = bind_schema(model, builtin_step_registry());
    if (bound.error) return step_load_error_text(*bound.error);
    return model;
}

inline std::variant<StepModel, std::string> load_bound_step_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string("cannot read ") + path;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    StepParseResult parsed = parse_step_bytes(bytes);
    if (auto* error = std::get_if<StepLoadError>(&parsed)) return step_load_error_text(*error);
    StepModel model = std::move(std::get<StepModel>(parsed));
    const SchemaBindResult bound = bind_schema(model, builtin_step_registry());
    if (bound.error) return step_load_error_text(*bound.error);
    return model;
}

struct StepItemEntry {
    std::uint64_t representation_id = 0;
    std::uint64_t item_id = 0;
};

// Every item of every REPRESENTATION (and subtype) instance, each item once,
// in file order of the representations.
inline std::vector<StepItemEntry> step_representation_items(const StepModel& model)
{
    std::vector<StepItemEntry> out;
    std::unordered_set<std::uint64_t> seen;
    InstanceIter representations = instances_of_type_and_subtypes(model, "REPRESENTATION");
    while (auto rep = representations.next()) {
        const StepValue items = attribute_by_name(*rep, "items");
        if (!items.is(StepValueTag::List)) continue;
        for (const StepValue& v : list_values(model, items)) {
            if (!v.is(StepValueTag::Ref) || !seen.insert(v.ref_id()).second) continue;
            out.push_back({instance_step_id(*rep), v.ref_id()});
        }
    }
    return out;
}

}  // namespace morvalden::test
