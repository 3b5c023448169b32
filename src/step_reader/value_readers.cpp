/*
 * Reads typed values out of instances and returns an empty result, not an error, when a value is
 * missing or of another kind. The attribute readers look a value up by name and check its tag
 * before taking it apart. Node attributes build on the same lookup and on the text tests, which
 * drop texts that say nothing.
 */
#include "step_reader/value_readers.h"

#include "core/number_text.h"
#include "step_file/instance_queries.h"
#include "step_geometry/step_values.h"

namespace morvalden {

std::vector<std::uint64_t> reference_list_ids(std::span<const StepValue> values)
{
    std::vector<std::uint64_t> out;
    for (const StepValue& v : values)
        if (v.is(StepValueTag::Ref)) out.push_back(v.ref_id());
    return out;
}

// Integers count too, so a colour written as (1, 0, 0) still gives three numbers. Positions are
// not kept: skipped values leave no gap in the result.
std::vector<double> number_list_values(std::span<const StepValue> values)
{
    std::vector<double> out;
    for (const StepValue& v : values) {
        if (v.is(StepValueTag::Real))
            out.push_back(v.real_value());
        else if (v.is(StepValueTag::Int))
            out.push_back(static_cast<double>(v.int_value()));
    }
    return out;
}

// Grouped by name in the order given, not sorted by id overall; a name listed twice contributes
// its instances twice.
std::vector<InstanceRef> instances_of_types(const StepModel& model, std::span<const std::string_view> names)
{
    std::vector<InstanceRef> out;
    for (std::string_view name : names) {
        InstanceIter it = instances_of_type(model, name);
        while (std::optional<InstanceRef> ref = it.next()) out.push_back(*ref);
    }
    return out;
}

std::optional<std::uint64_t> ref_attribute_id(InstanceRef ref, std::string_view name)
{
    const StepValue v = attribute_by_name(ref, name);
    if (!v.is(StepValueTag::Ref)) return std::nullopt;
    return v.ref_id();
}

std::optional<std::span<const StepValue>> list_attribute(InstanceRef ref, std::string_view name)
{
    const StepValue v = attribute_by_name(ref, name);
    if (!v.is(StepValueTag::List)) return std::nullopt;
    return list_values(*ref.model, v);
}

std::optional<InstanceRef> ref_attribute_instance(InstanceRef ref, std::string_view name)
{
    const StepValue v = attribute_by_name(ref, name);
    if (!v.is(StepValueTag::Ref)) return std::nullopt;
    return instance_by_id(*ref.model, v.ref_id());
}

namespace {

// A fixed set, unlike std::isspace, which depends on the locale and is undefined for negative char
// values.
bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

// Returns a view into the caller's text, so it is valid only as long as that text is.
std::string_view trim_blanks(std::string_view text) noexcept
{
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Not the exact opposite of is_blank_or_none: " none " passes both tests, because here the
// comparison uses the untrimmed text.
bool is_meaningful_name(std::string_view text) noexcept
{
    return !trim_blanks(text).empty() && !ascii_iequal(text, "none");
}

bool is_blank_or_none(std::string_view text) noexcept
{
    const std::string_view t = trim_blanks(text);
    return t.empty() || ascii_iequal(t, "none");
}

std::string step_id_text(std::uint64_t id)
{
    std::string out = "#";
    append_number(out, id);
    return out;
}

std::vector<Attribute> read_node_attributes(InstanceRef ref, std::span<const std::string> names)
{
    const StepModel& model = *ref.model;
    std::vector<Attribute> out;
    for (const std::string& name : names) {
        StepValue v = attribute_by_name(ref, name);
        if (v.is_absent()) continue;
        // Only one wrapper is removed, and an empty one has no value to offer. The tag must be
        // read after this step, since v may now be a number or a logical.
        if (v.is(StepValueTag::Typed)) {
            const std::span<const StepValue> inner = list_values(model, v);
            if (inner.empty()) continue;
            v = inner.front();
        }
        switch (v.tag) {
        case StepValueTag::Int: out.push_back({name, integer_attribute(v.int_value())}); continue;
        case StepValueTag::Real: out.push_back({name, real_attribute(v.real_value())}); continue;
        case StepValueTag::Logical:
            // An unknown logical has no boolean form, so it leaves the switch and is handled like
            // a text.
            if (v.logical_value() != StepLogical::Unknown) {
                out.push_back({name, boolean_attribute(v.logical_value() == StepLogical::True)});
                continue;
            }
            break;
        default: break;
        }
        const std::optional<std::string_view> text = value_text(model, v);
        if (!text || is_blank_or_none(*text)) continue;
        // Trimming serves the test only; the text is stored with its blanks, so " Steel " keeps
        // them.
        out.push_back({name, text_attribute(std::string(*text))});
    }
    return out;
}

std::vector<std::string> instance_attribute_names(InstanceRef ref)
{
    const StepModel& model = *ref.model;
    const InstanceRecord& record = instance_record(ref);
    if (!record.complex) {
        // An index beyond the table means no names are held for this entity, and the result is
        // empty.
        if (record.name >= model.attribute_names.size()) return {};
        const std::span<const std::string_view> all = model.attribute_names[record.name];
        return {all.begin(), all.end()};
    }
    std::vector<std::string> out;
    // A complex instance holds one typed value per part. Parts beyond the table are skipped
    // without losing the others, and a name found in two parts appears twice.
    for (const StepValue& part : instance_values(ref)) {
        if (!part.is(StepValueTag::Typed)) continue;
        const std::uint32_t name = part.type_name();
        if (name >= model.part_attribute_names.size()) continue;
        const std::span<const std::string_view> own = model.part_attribute_names[name];
        out.insert(out.end(), own.begin(), own.end());
    }
    return out;
}

}  // namespace morvalden
