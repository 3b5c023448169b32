// The exchange-file parse from bytes (encodings included), then a walk that
// resolves every reference and reads every value of every instance and of the
// HEADER, as the readers do. Broken input must end in a syntax error, never a
// crash, a hang or an internal failure.

#include <cstddef>
#include <cstdint>
#include <span>

#include "step_file/instance_queries.h"
#include "step_file/step_parser.h"

namespace {

std::size_t walk(const morvalden::StepModel& model, std::span<const morvalden::StepValue> values, int depth)
{
    std::size_t seen = 0;
    for (const morvalden::StepValue& value : values) {
        if (const auto ref = morvalden::value_instance(model, value)) {
            seen += morvalden::instance_values(*ref).size();
            seen += morvalden::instance_entity_name(*ref).size();
        }
        if (const auto text = morvalden::value_text(model, value)) seen += text->size();
        if (value.is(morvalden::StepValueTag::Typed)) seen += morvalden::entity_name_of(model, value.type_name()).size();
        // The parser bounds the nesting; the walk follows it all.
        seen += walk(model, morvalden::list_values(model, value), depth + 1);
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto result = morvalden::parse_step_bytes(std::span<const std::uint8_t>(data, size));
    auto* model = std::get_if<morvalden::StepModel>(&result);
    if (!model) {
        (void)morvalden::step_load_error_text(std::get<morvalden::StepLoadError>(result));
        return 0;
    }
    std::size_t seen = 0;
    for (std::uint32_t i = 0; i < model->instances.size(); ++i) {
        const morvalden::InstanceRef ref{model, i};
        for (const auto& part : morvalden::instance_parts(ref)) seen += walk(*model, part.values, 0);
    }
    for (const auto& entity : model->header) seen += walk(*model, morvalden::list_values(*model, entity.start, entity.count), 0);
    for (std::uint32_t name = 0; name < model->entity_names.size(); ++name) {
        seen += morvalden::instances_of_type_and_subtypes(*model, model->entity_names.name(name)).size();
    }
    seen += morvalden::file_schema_names(*model).size();
    return seen == 0xFFFFFFFFFFFFFFFF ? 1 : 0;
}
