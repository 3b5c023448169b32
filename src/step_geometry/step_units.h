#pragma once
// The model's units: metres per length unit and radians per plane-angle unit,
// from SI units with prefixes and conversion-based units (inch, degree, ...).
// Coordinates are never scaled here; the factor travels with the model.

#include <cstdint>
#include <optional>
#include <string_view>

#include "step_file/step_model.h"

namespace morvalden {

// found false: no unit could be read, and metres_per_unit is 1.0.
struct LengthUnitResult {
    bool found = false;
    double metres_per_unit = 1.0;
    friend bool operator==(const LengthUnitResult&, const LengthUnitResult&) = default;
};

// What the read pipeline reports when resolve_length_unit finds nothing.
inline constexpr std::string_view kNoLengthUnitDiagnostic =
    "no length unit resolved from GLOBAL_UNIT_ASSIGNED_CONTEXT or LENGTH_UNIT; assumed metres";

// Conversion-based units are followed through at most this many instances.
inline constexpr std::uint32_t kMaxUnitChain = 8;

// EXA ... ATTO in any ASCII case; 1.0 for anything else.
double si_prefix_factor(std::string_view prefix) noexcept;

// The factor of one unit instance (call with depth 0). A factor that is not a
// positive finite number counts as none, so the search goes on.
std::optional<double> length_unit_factor(InstanceRef unit, std::uint32_t depth);
std::optional<double> angle_unit_factor(InstanceRef unit, std::uint32_t depth);

// The units of the GLOBAL_UNIT_ASSIGNED_CONTEXTs first, then every LENGTH_UNIT.
LengthUnitResult resolve_length_unit(const StepModel& model);
// The same search for plane-angle units; 1.0 (radians) when nothing is found.
double plane_angle_factor(const StepModel& model);

// The plane-angle factor of one model, searched on first use only: readers that
// convert many angles of one item share one search.
class PlaneAngleFactor {
public:
    explicit PlaneAngleFactor(const StepModel& model) noexcept : model_(&model) {}
    double get()
    {
        if (!factor_) factor_ = plane_angle_factor(*model_);
        return *factor_;
    }

private:
    const StepModel* model_;
    std::optional<double> factor_;
};

}  // namespace morvalden
