/*
 * Finds the factors that turn the model's lengths into metres and its plane angles into radians.
 * Both go through search_units, which tries the units listed by the global contexts, then units
 * found by type, and stops at the first usable factor. unit_factor resolves one unit: an SI unit
 * ends the chain with its prefix, and a conversion-based unit multiplies its value by the factor
 * of the unit it is based on.
 */
#include "step_geometry/step_units.h"

#include <array>
#include <cmath>
#include <utility>

#include "step_file/instance_queries.h"
#include "step_geometry/step_placement.h"
#include "step_geometry/step_values.h"

namespace morvalden {
namespace {

struct UnitKind {
    std::string_view unit_part;  // LENGTH_UNIT or PLANE_ANGLE_UNIT
    std::string_view si_name;    // metre or radian
};

constexpr UnitKind kLength{"LENGTH_UNIT", "metre"};
constexpr UnitKind kAngle{"PLANE_ANGLE_UNIT", "radian"};

// A factor of zero, below zero or not finite would scale a model to nothing
// or to garbage; such a unit is treated as unreadable and the search goes on.
std::optional<double> usable(double factor) noexcept
{
    if (std::isfinite(factor) && factor > 0.0) return factor;
    return std::nullopt;
}

// A value may be a bare number or wrapped in a type, as LENGTH_MEASURE(25.4); only the first value
// inside the wrapper is looked at.
std::optional<double> measure_value(const StepModel& model, const StepValue& value)
{
    if (auto number = step_numeric_value(value)) return number;
    if (value.is(StepValueTag::Typed)) {
        const auto inner = list_values(model, value);
        if (!inner.empty()) return step_numeric_value(inner.front());
    }
    return std::nullopt;
}

// An inch given as 25.4 millimetres resolves as 25.4 * 0.001 = 0.0254. A unit whose chain loops
// back to itself ends at the depth limit with none.
std::optional<double> unit_factor(InstanceRef unit, std::uint32_t depth, const UnitKind& kind)
{
    // Each conversion step is one level of recursion, bounded by the chain limit.
    if (depth >= kMaxUnitChain) return std::nullopt;
    const std::vector<InstancePart> parts = instance_parts(unit);
    bool si = false;
    bool of_kind = false;
    bool conversion = false;
    for (const InstancePart& part : parts) {
        if (ascii_iequal(part.entity_name, "SI_UNIT")) si = true;
        if (ascii_iequal(part.entity_name, kind.unit_part)) of_kind = true;
        if (ascii_iequal(part.entity_name, "CONVERSION_BASED_UNIT")) conversion = true;
    }
    if (si) {
        // An SI unit that does not carry the wanted unit part can still qualify by its name, so a
        // bare SI_UNIT named metre counts as a length.
        if (!of_kind) {
            const auto name = attribute_text(unit, "name");
            if (!name || !ascii_iequal(*name, kind.si_name)) return std::nullopt;
        }
        const auto prefix = attribute_text(unit, "prefix");
        return usable(prefix ? si_prefix_factor(*prefix) : 1.0);
    }
    // The kind of a conversion-based unit is not checked here but at the SI unit its chain ends
    // in: in a length search a degree leads to a radian, which gives none.
    if (!conversion) return std::nullopt;
    const auto measure = attribute_instance(unit, "conversion_factor");
    if (!measure) return std::nullopt;
    const auto value = measure_value(*unit.model, attribute_by_name(*measure, "value_component"));
    if (!value) return std::nullopt;
    const auto inner_unit = attribute_instance(*measure, "unit_component");
    if (!inner_unit) return std::nullopt;
    const auto inner = unit_factor(*inner_unit, depth + 1, kind);
    if (!inner) return std::nullopt;
    // The inner factor is already positive and finite, but the value may be zero or negative and
    // the product may overflow, so the result is checked again.
    return usable(*value * *inner);
}

std::optional<double> search_units(const StepModel& model, const UnitKind& kind)
{
    InstanceIter contexts = instances_of_type(model, "GLOBAL_UNIT_ASSIGNED_CONTEXT");
    while (auto context = contexts.next()) {
        const StepValue units = attribute_by_name(*context, "units");
        if (!units.is(StepValueTag::List)) continue;
        for (const StepValue& entry : list_values(model, units)) {
            const auto unit = value_instance(model, entry);
            if (!unit) continue;
            if (auto factor = unit_factor(*unit, 0, kind)) return factor;
        }
    }
    InstanceIter units = instances_of_type(model, kind.unit_part);
    while (auto unit = units.next()) {
        if (auto factor = unit_factor(*unit, 0, kind)) return factor;
    }
    return std::nullopt;
}

}  // namespace

double si_prefix_factor(std::string_view prefix) noexcept
{
    static constexpr std::array<std::pair<std::string_view, double>, 16> kPrefixes{{
        {"EXA", 1e18}, {"PETA", 1e15}, {"TERA", 1e12}, {"GIGA", 1e9}, {"MEGA", 1e6}, {"KILO", 1e3},
        {"HECTO", 100.0}, {"DECA", 10.0}, {"DECI", 0.1}, {"CENTI", 0.01}, {"MILLI", 0.001}, {"MICRO", 1e-6},
        {"NANO", 1e-9}, {"PICO", 1e-12}, {"FEMTO", 1e-15}, {"ATTO", 1e-18},
    }};
    for (const auto& [name, factor] : kPrefixes) {
        if (ascii_iequal(prefix, name)) return factor;
    }
    return 1.0;
}

std::optional<double> length_unit_factor(InstanceRef unit, std::uint32_t depth)
{
    return unit_factor(unit, depth, kLength);
}

std::optional<double> angle_unit_factor(InstanceRef unit, std::uint32_t depth)
{
    return unit_factor(unit, depth, kAngle);
}

LengthUnitResult resolve_length_unit(const StepModel& model)
{
    // A model in plain metres also gives 1.0; found is what tells it from a model without a
    // readable unit.
    if (const auto factor = search_units(model, kLength)) return {true, *factor};
    return {};
}

double plane_angle_factor(const StepModel& model)
{
    return search_units(model, kAngle).value_or(1.0);
}

}  // namespace morvalden
