#pragma once
// STEP curve instances as core curves: lines, conics, trimmed curves, the 3-D
// curves of surface curves and B-splines in every form; the trims of an edge's
// or segment's curve; composite-curve segments as polylines. Unconverted kinds
// come back as Curve::Unsupported with a fixed name; a curve that cannot be
// read comes back as a fixed reason text ("line point", "spline knots", ...).

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/nurbs/curve.h"
#include "core/nurbs/nurbs_curve.h"
#include "core/scratch_buffer.h"
#include "core/transform.h"
#include "core/vec.h"
#include "step_file/step_model.h"
#include "step_geometry/step_units.h"

namespace morvalden {

// Why a curve gave no Curve; the text is one of the fixed reasons.
struct CurveReadError {
    std::string_view reason;
    friend bool operator==(const CurveReadError&, const CurveReadError&) = default;
};

template <class T>
using CurveReadResult = std::variant<T, CurveReadError>;

// Any curve instance. Chains of TRIMMED_CURVE "basis_curve" and surface-curve
// "curve_3d" links are walked in a loop; a chain that comes back to an
// instance already on it fails with "curve cycle". The angle factor converts
// the parameter trims of circles and ellipses to radians.
CurveReadResult<Curve> read_step_curve(InstanceRef ref, PlaneAngleFactor& angle);
// The same with the file's own factor, looked up when a conic is trimmed.
CurveReadResult<Curve> read_step_curve(InstanceRef ref);

// Degree, control points, knots (explicit or from the form) and weights of a
// simple or complex B-spline instance; the result always satisfies
// nurbs_curve_is_valid (inconsistent counts fail with "spline counts").
CurveReadResult<NurbsCurve> read_b_spline_curve(InstanceRef ref);

// The numbers of a list attribute (Int converted, other entries skipped);
// none when the attribute is not a list.
std::optional<std::vector<double>> read_number_list(InstanceRef ref, std::string_view attribute);

// A spline's knot list and its multiplicities, paired as they stand once the
// knots keep their numbers (read_number_list's) and the multiplicities their
// Ints (a negative one as 0): in room of the call, inline for the short
// lists of nearly every spline, where the two lists on the heap cost each
// curve and each direction of a surface two allocations.
class KnotLists {
public:
    KnotLists(std::span<const StepValue> knots, std::span<const StepValue> multiplicities);
    KnotLists(const KnotLists&) = delete;
    KnotLists& operator=(const KnotLists&) = delete;

    std::span<const double> knots() noexcept { return knots_.span().first(knot_count_); }
    std::span<const std::uint64_t> multiplicities() noexcept { return multiplicities_.span().first(multiplicity_count_); }

private:
    ScratchBuffer<double, 32> knots_;
    ScratchBuffer<std::uint64_t, 32> multiplicities_;
    std::size_t knot_count_ = 0;
    std::size_t multiplicity_count_ = 0;
};

// The "position" of a CIRCLE or ELLIPSE ("conic position", "conic frame").
CurveReadResult<Frame> read_conic_frame(InstanceRef ref);

// A basis Circle or Ellipse gets the range (t1, t2) x angle factor from two
// PARAMETER_VALUE trims; every other basis is returned whole.
Curve trim_conic_by_parameters(Curve basis, InstanceRef trimmed_curve, double angle_factor);

// The TRIMMED_CURVE behind a curve instance (through "curve_3d" of surface
// curves), bounded against cycles.
std::optional<InstanceRef> find_trimmed_curve(InstanceRef ref);
// The numeric trims of that TRIMMED_CURVE in its sense, times the angle
// factor when `curve` (Trimmed layers removed) is a conic.
std::optional<std::pair<double, double>> read_parameter_trims(InstanceRef ref, const Curve& curve, double angle_factor);
// The two trimming points; the sense is not applied.
std::optional<std::pair<Vec3, Vec3>> read_point_trims(InstanceRef ref);

// The first entity name (all parts of a complex instance, in file order) equal
// to one of `forms`.
std::optional<std::string_view> find_bspline_form(InstanceRef ref, const std::array<std::string_view, 3>& forms);
// The knots of the Bezier, uniform and quasi-uniform forms (curve or surface
// names); none for fewer than degree + 1 points or another name.
std::optional<std::vector<double>> form_knot_vector(std::string_view form, std::uint64_t degree, std::uint64_t count);

inline constexpr std::array<std::string_view, 3> kCurveForms = {"UNIFORM_CURVE", "QUASI_UNIFORM_CURVE", "BEZIER_CURVE"};
inline constexpr std::array<std::string_view, 3> kSurfaceForms = {"UNIFORM_SURFACE", "QUASI_UNIFORM_SURFACE",
                                                                  "BEZIER_SURFACE"};

// One COMPOSITE_CURVE segment: its polyline (at least two points, in the
// segment's sense) and its parent curve as read.
struct CompositeSegment {
    std::vector<Vec3> polyline;
    Curve curve;
    friend bool operator==(const CompositeSegment&, const CompositeSegment&) = default;
};

// The readable segments in list order; unreadable ones are left out.
std::vector<CompositeSegment> read_composite_segments(InstanceRef composite, PlaneAngleFactor& angle);

}  // namespace morvalden
