#pragma once
// Read operations on a (bound) instance store: resolve an instance number,
// read an attribute by its schema name, read a value as a number, a text or a
// reference, list the instances of an entity type with or without its
// subtypes, read the HEADER.
//
// Nothing here fails on handles and values of the same model: unknown names,
// missing parameters and values of another kind give none or an absent value
// (tag Absent). A handle, id or run outside the model throws InternalError.
// Attribute names come from the lists binding stores in the model; subtypes
// from the bound schema. Attribute names match ignoring ASCII case; entity
// names are upper-cased (ASCII letters) and matched exactly.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "step_file/step_model.h"

namespace morvalden {

// Inline: every reference a reader follows comes through here.
inline std::optional<InstanceRef> instance_by_id(const StepModel& model, std::uint64_t id)
{
    std::uint32_t index = kNoInstance;
    if (const auto* dense = std::get_if<DenseIdIndex>(&model.id_index)) {
        if (id < dense->slots.size()) index = dense->slots[static_cast<std::size_t>(id)];
    } else {
        index = std::get<SparseIdIndex>(model.id_index).map.find(id);
    }
    if (index == kNoInstance) return std::nullopt;
    check_index(index, model.instances.size(), "step id index entry");
    return InstanceRef{&model, index};
}

StepValue attribute_by_name(InstanceRef ref, std::string_view name);
// Where attribute_by_name finds `name` among the parameters of a simple
// instance of the entity `entity_name` (an id in the model's names); none
// when that entity has no such attribute. Readers of many instances of one
// type look it up once.
std::optional<std::uint32_t> attribute_place(const StepModel& model, std::uint32_t entity_name, std::string_view name);
// A Ref attribute resolved; none for any other value or a number with no instance.
std::optional<InstanceRef> attribute_instance(InstanceRef ref, std::string_view name);
// An Int as a double, a Real as it is.
std::optional<double> attribute_number(InstanceRef ref, std::string_view name);
// A Str or Binary as its text, an Enum as its name.
std::optional<std::string_view> attribute_text(InstanceRef ref, std::string_view name);

// The parameters of a simple instance, the Typed parts of a complex one.
std::span<const StepValue> instance_values(InstanceRef ref);
inline std::optional<InstanceRef> value_instance(const StepModel& model, const StepValue& value)
{
    if (!value.is(StepValueTag::Ref)) return std::nullopt;
    return instance_by_id(model, value.ref_id());
}
// Inline too: readers walk a list or an instance's parameters at every step.
inline std::span<const StepValue> list_values(const StepModel& model, std::uint32_t start, std::uint32_t count)
{
    if (std::uint64_t{start} + count > model.values.size()) fail("step model: value run outside the value arena");
    return {model.values.data() + start, count};
}
// The run of a List or Typed value; empty for any other value.
inline std::span<const StepValue> list_values(const StepModel& model, const StepValue& value)
{
    if (!value.is(StepValueTag::List) && !value.is(StepValueTag::Typed)) return {};
    return list_values(model, value.run_start(), value.run_count());
}
std::optional<std::string_view> value_text(const StepModel& model, const StepValue& value);

struct InstancePart {
    std::string_view entity_name;
    std::span<const StepValue> values;
};

// One part (name, parameters) for a simple instance; one per Typed part, in
// the order written, for a complex instance.
std::vector<InstancePart> instance_parts(InstanceRef ref);

// Instance indices, borrowed from the model's per-name lists or owned (a
// merged list), yielded as InstanceRefs in order.
class InstanceIter {
public:
    InstanceIter(const StepModel& model, std::span<const std::uint32_t> borrowed)
        : model_(&model), borrowed_(borrowed)
    {
    }
    InstanceIter(const StepModel& model, std::vector<std::uint32_t> owned) : model_(&model), owned_(std::move(owned)) {}

    std::optional<InstanceRef> next()
    {
        const auto& list = indices();
        if (position_ >= list.size()) return std::nullopt;
        return InstanceRef{model_, list[position_++]};
    }

    std::size_t size() const noexcept { return indices().size(); }
    std::span<const std::uint32_t> indices() const noexcept { return borrowed_.empty() ? owned_ : borrowed_; }

    // Everything that next() has not given yet.
    std::vector<InstanceRef> collect()
    {
        std::vector<InstanceRef> out;
        while (auto ref = next()) out.push_back(*ref);
        return out;
    }

private:
    const StepModel* model_;
    std::span<const std::uint32_t> borrowed_;
    std::vector<std::uint32_t> owned_;  // empty whenever borrowed_ is not
    std::size_t position_ = 0;
};

InstanceIter instances_of_type(const StepModel& model, std::string_view entity_name);
// The name as given, then every subtype at any depth in the bound schema, each once.
std::vector<std::string> entity_name_with_subtypes(const StepModel& model, std::string_view entity_name);
// Ascending, each instance once.
InstanceIter instances_of_type_and_subtypes(const StepModel& model, std::string_view entity_name);

std::optional<std::span<const StepValue>> header_entity_values(const StepModel& model, std::string_view entity_name);
// The texts of FILE_SCHEMA's strings (also inside its lists), as written.
std::vector<std::string> file_schema_names(const StepModel& model);

}  // namespace morvalden
