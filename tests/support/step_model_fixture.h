#pragma once
// A parsed exchange file bound to the built-in schemas, for tests that call the
// STEP reader's parts one by one.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "express/binding/schema_binding.h"
#include "express/registry/schema_registry.h"
#include "step_file/step_parser.h"

namespace morvalden::test {

inline const SchemaRegistry& builtin_schemas()
{
    static const SchemaRegistry registry = schema_registry_with_builtins();
    return registry;
}

inline std::shared_ptr<const StepModel> bound_step_model(std::string_view text)
{
    StepParseResult parsed = parse_step_text(text);
    if (auto* error = std::get_if<StepLoadError>(&parsed)) throw std::runtime_error(step_load_error_text(*error));
    auto model = std::make_shared<StepModel>(std::move(std::get<StepModel>(parsed)));
    SchemaBindResult bound = bind_schema(*model, builtin_schemas());
    if (bound.error) throw std::runtime_error(step_load_error_text(*bound.error));
    return model;
}

}  // namespace morvalden::test
