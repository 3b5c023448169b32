/*
 * Answers queries on a step model by turning names into ids and ids into runs of the model's value
 * arena. Attribute queries go through attribute_by_name, which finds the place of a name in the
 * entity's attribute list and reads the parameter at that place; the number, text and reference
 * readers then convert that one value. Type queries look the entity name up and walk the model's
 * per-name instance lists, merging several lists when subtypes are wanted. The spans and text
 * views returned point into the model, so the model must outlive them and stay unchanged while
 * they are in use.
 */
#include "step_file/instance_queries.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "core/error.h"
#include "step_file/same_bytes.h"

namespace morvalden {
namespace {

char ascii_upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
char ascii_lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Most lookups pass a name as the schema writes it, so bytes equal as written
// settle a match; the folded compare is left for names that differ only in
// case. Names of other lengths or first letters cost no compare.
bool attribute_name_matches(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size()) return false;
    if (a.empty()) return true;
    if (ascii_upper(a[0]) != ascii_upper(b[0])) return false;
    if (same_bytes(a.data(), b.data(), a.size())) return true;
    // The first letters were already compared, so the folded compare starts at 1.
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    }
    return true;
}

std::string upper_case(std::string_view name)
{
    std::string out(name);
    for (char& c : out) c = ascii_upper(c);
    return out;
}

// The id of an entity name in any case. Callers mostly name entities in
// upper case already, and the copy that upper-cases a name past the short
// string size cost an allocation per query.
std::optional<std::uint32_t> find_entity_name(const StepModel& model, std::string_view name)
{
    // Folding changes only a to z, so a name such as FILE_SCHEMA is looked up without a copy,
    // while File_Schema takes the copying path below.
    if (std::none_of(name.begin(), name.end(), [](char c) { return ascii_upper(c) != c; })) {
        return model.entity_names.find(name);
    }
    return model.entity_names.find(upper_case(name));
}

std::string lower_case(std::string_view name)
{
    std::string out(name);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

// Returns the place of the first match, which callers use directly as an index into the
// parameters.
std::optional<std::uint32_t> find_attribute(std::span<const std::string_view> names, std::string_view name) noexcept
{
    for (std::size_t j = 0; j < names.size(); ++j) {
        if (attribute_name_matches(names[j], name)) return static_cast<std::uint32_t>(j);
    }
    return std::nullopt;
}

std::span<const std::string_view> names_of(const std::vector<std::span<const std::string_view>>& lists,
                                           std::uint32_t name_id) noexcept
{
    // Lists are indexed by name id. An id past their end gets an empty list, so the search that
    // follows finds nothing instead of reading out of bounds.
    return name_id < lists.size() ? lists[name_id] : std::span<const std::string_view>{};
}

}  // namespace

std::span<const StepValue> instance_values(InstanceRef ref)
{
    const InstanceRecord& record = instance_record(ref);
    return list_values(*ref.model, record.start, record.count);
}

std::optional<std::uint32_t> attribute_place(const StepModel& model, std::uint32_t entity_name, std::string_view name)
{
    return find_attribute(names_of(model.attribute_names, entity_name), name);
}

StepValue attribute_by_name(InstanceRef ref, std::string_view name)
{
    const StepModel& model = *ref.model;
    const InstanceRecord& record = instance_record(ref);
    const std::span<const StepValue> values = list_values(model, record.start, record.count);
    if (!record.complex) {
        const auto j = find_attribute(names_of(model.attribute_names, record.name), name);
        // An instance may hold fewer parameters than its entity has attributes: with three values,
        // a match at place 3 gives absent.
        if (!j || *j >= values.size()) return StepValue::absent();
        return values[*j];
    }
    // An attribute is found in the part of the entity that declares it.
    for (const StepValue& part : values) {
        if (!part.is(StepValueTag::Typed)) continue;
        const auto j = find_attribute(names_of(model.part_attribute_names, part.type_name()), name);
        // A part that lacks the name passes the search on to the next part. The first part that
        // has it decides the answer, even when its parameters are too few and the result is
        // absent.
        if (!j) continue;
        const std::span<const StepValue> parameters = list_values(model, part);
        return *j < parameters.size() ? parameters[*j] : StepValue::absent();
    }
    return StepValue::absent();
}

std::optional<std::string_view> value_text(const StepModel& model, const StepValue& value)
{
    if (value.is(StepValueTag::Str) || value.is(StepValueTag::Binary)) {
        // For these two kinds the run is a stretch of text, not of values, which is why
        // list_values returns an empty span for them.
        return text_of(model, value.run_start(), value.run_count());
    }
    if (value.is(StepValueTag::Enum)) return enum_name_of(model, value.enum_id());
    return std::nullopt;
}

std::optional<InstanceRef> attribute_instance(InstanceRef ref, std::string_view name)
{
    return value_instance(*ref.model, attribute_by_name(ref, name));
}

std::optional<double> attribute_number(InstanceRef ref, std::string_view name)
{
    const StepValue value = attribute_by_name(ref, name);
    // A double holds integers exactly up to 2^53 in magnitude; a larger Int may be rounded here.
    if (value.is(StepValueTag::Int)) return static_cast<double>(value.int_value());
    if (value.is(StepValueTag::Real)) return value.real_value();
    return std::nullopt;
}

std::optional<std::string_view> attribute_text(InstanceRef ref, std::string_view name)
{
    return value_text(*ref.model, attribute_by_name(ref, name));
}

std::vector<InstancePart> instance_parts(InstanceRef ref)
{
    const StepModel& model = *ref.model;
    const InstanceRecord& record = instance_record(ref);
    const std::span<const StepValue> values = list_values(model, record.start, record.count);
    // A simple instance has its entity name in the record; in a complex one the names are on the
    // Typed parts, so each part is read for its own.
    if (!record.complex) return {InstancePart{entity_name_of(model, record.name), values}};
    std::vector<InstancePart> parts;
    parts.reserve(values.size());
    for (const StepValue& part : values) {
        if (!part.is(StepValueTag::Typed)) continue;
        parts.push_back({entity_name_of(model, part.type_name()), list_values(model, part)});
    }
    return parts;
}

InstanceIter instances_of_type(const StepModel& model, std::string_view entity_name)
{
    const auto id = find_entity_name(model, entity_name);
    // An id past the per-name lists means no instances, the same as an unknown name: both give an
    // iterator whose first next() returns none.
    if (!id || *id >= model.instances_by_name.size()) return InstanceIter(model, std::span<const std::uint32_t>());
    return InstanceIter(model, model.instances_by_name[*id]);
}

std::vector<std::string> entity_name_with_subtypes(const StepModel& model, std::string_view entity_name)
{
    std::vector<std::string> result{std::string(entity_name)};
    if (!model.schema) return result;
    // Keys are folded to lower case, so a subtype spelled in two ways counts once. The set also
    // ends the walk on a cycle: if A has subtype B and B has subtype A, the second A is already
    // seen and is not pushed.
    std::unordered_set<std::string> seen{lower_case(entity_name)};
    std::vector<std::string> stack{std::string(entity_name)};
    // A stack, not recursion: the subtype graph comes from a schema text.
    while (!stack.empty()) {
        // Taken out of the stack before pop_back destroys the element; a reference would also
        // dangle once the pushes below make the stack grow.
        const std::string name = std::move(stack.back());
        stack.pop_back();
        for (std::string& subtype : model.schema->direct_subtypes(name)) {
            if (!seen.insert(lower_case(subtype)).second) continue;
            // Copied here first, because the next line moves the string away.
            result.push_back(subtype);
            stack.push_back(std::move(subtype));
        }
    }
    return result;
}

InstanceIter instances_of_type_and_subtypes(const StepModel& model, std::string_view entity_name)
{
    std::vector<std::uint32_t> merged;
    std::size_t lists = 0;
    for (const std::string& name : entity_name_with_subtypes(model, entity_name)) {
        const auto id = find_entity_name(model, name);
        if (!id || *id >= model.instances_by_name.size()) continue;
        const auto& list = model.instances_by_name[*id];
        if (list.empty()) continue;
        // Joining lists of different names breaks the ascending order, which the sort below
        // restores.
        merged.insert(merged.end(), list.begin(), list.end());
        ++lists;
    }
    // One list is already ascending, but may file a complex instance twice.
    if (merged.size() > 1) {
        // The sort must come before unique, which drops only equal neighbours: lists 2 5 and 3 5
        // join to 2 5 3 5, sort to 2 3 5 5 and end as 2 3 5.
        if (lists > 1) std::sort(merged.begin(), merged.end());
        merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    }
    // The merged list is local, so the iterator takes ownership of it instead of borrowing.
    return InstanceIter(model, std::move(merged));
}

std::optional<std::span<const StepValue>> header_entity_values(const StepModel& model, std::string_view entity_name)
{
    const auto id = find_entity_name(model, entity_name);
    if (!id) return std::nullopt;
    for (const HeaderEntity& entity : model.header) {
        // The first header entity of that name wins; later ones with the same name are not looked
        // at.
        if (entity.name == *id) return list_values(model, entity.start, entity.count);
    }
    return std::nullopt;
}

std::vector<std::string> file_schema_names(const StepModel& model)
{
    std::vector<std::string> names;
    const auto values = header_entity_values(model, "FILE_SCHEMA");
    if (!values) return names;
    for (const StepValue& value : *values) {
        if (value.is(StepValueTag::Str)) {
            // value_text gives a text for any Str, so the dereference needs no check.
            names.emplace_back(*value_text(model, value));
        } else if (value.is(StepValueTag::List)) {
            // Goes one level down only: a list inside this list is passed over.
            for (const StepValue& element : list_values(model, value)) {
                if (element.is(StepValueTag::Str)) names.emplace_back(*value_text(model, element));
            }
        }
    }
    return names;
}

}  // namespace morvalden
