#pragma once
// Small readers of instance values shared by the product walk, the styles and
// the constructive solids: references and numbers out of value lists, instances
// of several entity names, and the text tests that decide whether a name in a
// file says anything ("", blanks and "NONE" are what exporters write for none).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document/scene/attribute_value.h"
#include "step_file/step_model.h"

namespace morvalden {

// Each Ref value's #id, in order; other values skipped.
std::vector<std::uint64_t> reference_list_ids(std::span<const StepValue> values);
// Reals as they are, Ints converted; other values skipped.
std::vector<double> number_list_values(std::span<const StepValue> values);
// The instances of each name in turn, each name's instances ascending.
std::vector<InstanceRef> instances_of_types(const StepModel& model, std::span<const std::string_view> names);

// The #id of a Ref attribute; none for any other value.
std::optional<std::uint64_t> ref_attribute_id(InstanceRef ref, std::string_view name);
// The elements of a List attribute; none for any other value.
std::optional<std::span<const StepValue>> list_attribute(InstanceRef ref, std::string_view name);
// A Ref attribute resolved; none when it is no Ref or names no instance.
std::optional<InstanceRef> ref_attribute_instance(InstanceRef ref, std::string_view name);

std::string_view trim_blanks(std::string_view text) noexcept;
// The text names something: not blank once trimmed, and not exactly "none" in
// any letter case (blanks around "none" keep it a name, as they do in the files).
bool is_meaningful_name(std::string_view text) noexcept;
// The text is blank or "none" once trimmed.
bool is_blank_or_none(std::string_view text) noexcept;

// "#" and the number in decimal.
std::string step_id_text(std::uint64_t id);

// The named attributes of an instance, in the order given, as node attributes:
// numbers and logicals as such, texts (strings, binaries, enumerations) unless
// blank or "none" once trimmed; a typed value stands for its first value.
std::vector<Attribute> read_node_attributes(InstanceRef ref, std::span<const std::string> names);
// The attribute names the bound schema gives the instance's entity (its parts'
// names in order for a complex instance).
std::vector<std::string> instance_attribute_names(InstanceRef ref);

}  // namespace morvalden
