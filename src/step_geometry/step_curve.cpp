/*
 * Reads STEP curve instances into core curves and turns composite segments into polylines.
 * read_step_curve follows trimmed and surface-curve links down to a leaf, builds that leaf, then
 * wraps the trimmed layers back around it. B-splines gather degree, points, knots and weights and
 * pass one validity check before they are returned. The trim readers start again from the
 * instance, since a Trimmed layer is built from just a sense and a basis, and
 * read_composite_segments combines them with the curve to sample each segment.
 */
#include "step_geometry/step_curve.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>

#include "core/flatten/curve_flatten.h"
#include "core/nurbs/knots.h"
#include "step_file/instance_queries.h"
#include "step_geometry/step_placement.h"
#include "step_geometry/step_values.h"

namespace morvalden {
namespace {

constexpr double kTwoPi = 6.283185307179586;

// Instances entered by one walk along "basis_curve" / "curve_3d" links. Chains
// are short in real files, so a scan of a small list on the stack is enough
// until one is not: every edge curve is read through a guard, and a list on
// the heap cost an allocation per edge.
class ChainGuard {
public:
    // False when `ref` was entered before: the links form a cycle.
    bool enter(InstanceRef ref)
    {
        // The set stays empty until the list is full. The 33rd distinct instance copies all 32
        // entries into it, and from then on the set alone answers.
        if (set_.empty()) {
            const auto listed = list_.begin() + static_cast<std::ptrdiff_t>(count_);
            if (std::find(list_.begin(), listed, ref.index) != listed) return false;
            if (count_ < list_.size()) {
                list_[count_++] = ref.index;
                return true;
            }
            set_.insert(list_.begin(), list_.end());
        }
        return set_.insert(ref.index).second;
    }

private:
    std::array<std::uint32_t, 32> list_{};
    std::size_t count_ = 0;
    std::unordered_set<std::uint32_t> set_;
};

bool is_surface_curve_name(std::string_view name) noexcept
{
    return name == "SURFACE_CURVE" || name == "SEAM_CURVE" || name == "INTERSECTION_CURVE";
}

bool is_conic(const Curve& c) noexcept
{
    // Trimmed layers are looked through, so a trimmed circle counts as a conic too.
    const Curve& inner = *innermost_curve(c).curve;
    return inner.as<Curve::Circle>() || inner.as<Curve::Ellipse>();
}

CurveReadResult<Curve> read_line(InstanceRef ref)
{
    const auto pnt = attribute_instance(ref, "pnt");
    const auto point = pnt ? read_point_coordinates(*pnt, "coordinates") : std::nullopt;
    if (!point) return CurveReadError{"line point"};
    const auto vector = attribute_instance(ref, "dir");
    if (!vector) return CurveReadError{"line vector"};
    const auto orientation = attribute_instance(*vector, "orientation");
    const auto direction = orientation ? read_direction(*orientation) : std::nullopt;
    if (!direction) return CurveReadError{"line dir"};
    // A missing magnitude counts as 1. From (1, 0, 0) along (0, 0, 1) with magnitude 5, the line's
    // second point is (1, 0, 5).
    const double magnitude = attribute_number(*vector, "magnitude").value_or(1.0);
    return Curve{Curve::Line{*point, *point + *direction * magnitude}};
}

CurveReadResult<Curve> read_conic(InstanceRef ref, bool circle)
{
    auto frame = read_conic_frame(ref);
    if (const auto* error = std::get_if<CurveReadError>(&frame)) return *error;
    const Frame& f = std::get<Frame>(frame);
    if (circle) {
        const auto radius = attribute_number(ref, "radius");
        if (!radius) return CurveReadError{"circle radius"};
        // The range starts as the full turn; parameter trims replace it later in
        // trim_conic_by_parameters.
        return Curve{Curve::Circle{*radius, 0.0, kTwoPi, f}};
    }
    const auto a = attribute_number(ref, "semi_axis_1");
    if (!a) return CurveReadError{"ellipse axis 1"};
    const auto b = attribute_number(ref, "semi_axis_2");
    if (!b) return CurveReadError{"ellipse axis 2"};
    return Curve{Curve::Ellipse{*a, *b, 0.0, kTwoPi, f}};
}

CurveReadResult<Curve> read_b_spline_as_curve(InstanceRef ref)
{
    auto spline = read_b_spline_curve(ref);
    if (auto* error = std::get_if<CurveReadError>(&spline)) return *error;
    return Curve{std::move(std::get<NurbsCurve>(spline))};
}

// A curve that is neither a TRIMMED_CURVE nor a surface curve.
CurveReadResult<Curve> read_leaf_curve(InstanceRef ref)
{
    // A complex instance is tried as a B-spline whatever its parts are. If that fails the result
    // is Unsupported, not an error, so read_step_curve still has a curve to wrap.
    if (instance_is_complex(ref)) {
        auto spline = read_b_spline_curve(ref);
        if (auto* curve = std::get_if<NurbsCurve>(&spline)) return Curve{std::move(*curve)};
        return Curve{Curve::Unsupported{"complex curve"}};
    }
    const std::string_view name = instance_entity_name(ref);
    if (name == "LINE") return read_line(ref);
    if (name == "CIRCLE") return read_conic(ref, true);
    if (name == "ELLIPSE") return read_conic(ref, false);
    if (name == "B_SPLINE_CURVE_WITH_KNOTS" || name == "RATIONAL_B_SPLINE_CURVE" || name == "UNIFORM_CURVE" ||
        name == "QUASI_UNIFORM_CURVE" || name == "BEZIER_CURVE") {
        return read_b_spline_as_curve(ref);
    }
    if (name == "PCURVE") return Curve{Curve::Unsupported{"PCURVE"}};
    if (name == "POLYLINE") return Curve{Curve::Unsupported{"POLYLINE"}};
    if (name == "COMPOSITE_CURVE") return Curve{Curve::Unsupported{"COMPOSITE_CURVE"}};
    return Curve{Curve::Unsupported{"other curve"}};
}

std::optional<std::vector<double>> expand_checked_knots(std::span<const double> knots,
                                                         std::span<const std::uint64_t> multiplicities,
                                                         std::uint64_t expected)
{
    // The multiplicities come from the file: their sum must be the count the
    // curve needs before it becomes an allocation size.
    std::uint64_t total = 0;
    // Positions present in both lists count towards the sum. A cubic with 4 points expects 8
    // knots: multiplicities 4 and 4 pass, while 4 and 5 stop at 9.
    const std::size_t pairs = std::min(knots.size(), multiplicities.size());
    for (std::size_t j = 0; j < pairs; ++j) {
        // The builtin catches wraparound, which could otherwise bring a huge sum back to the
        // expected value.
        if (__builtin_add_overflow(total, multiplicities[j], &total) || total > expected) return std::nullopt;
    }
    if (total != expected) return std::nullopt;
    return expand_knot_multiplicities(knots, multiplicities);
}

}  // namespace

KnotLists::KnotLists(std::span<const StepValue> knots, std::span<const StepValue> multiplicities)
    : knots_(knots.size()), multiplicities_(multiplicities.size())
{
    // Each buffer has room for its whole list, and the counts record how many entries were kept,
    // so a skipped entry leaves no gap.
    for (const StepValue& v : knots) {
        if (auto number = step_numeric_value(v)) knots_[knot_count_++] = *number;
    }
    for (const StepValue& v : multiplicities) {
        if (!v.is(StepValueTag::Int)) continue;
        // The sign is tested before the cast, since -1 would turn into the largest uint64.
        multiplicities_[multiplicity_count_++] = v.int_value() < 0 ? 0 : static_cast<std::uint64_t>(v.int_value());
    }
}

std::optional<std::vector<double>> read_number_list(InstanceRef ref, std::string_view attribute)
{
    const StepValue list = attribute_by_name(ref, attribute);
    // nullopt and an empty vector differ: the first means there is no list, the second a list
    // without numbers.
    if (!list.is(StepValueTag::List)) return std::nullopt;
    const auto values = list_values(*ref.model, list);
    std::vector<double> out;
    out.reserve(values.size());
    for (const StepValue& v : values) {
        if (auto number = step_numeric_value(v)) out.push_back(*number);
    }
    return out;
}

CurveReadResult<NurbsCurve> read_b_spline_curve(InstanceRef ref)
{
    const StepModel& model = *ref.model;
    const StepValue degree_value = attribute_by_name(ref, "degree");
    // A negative degree would wrap to a huge unsigned one and defeat every count check after it.
    if (!degree_value.is(StepValueTag::Int) || degree_value.int_value() < 0) return CurveReadError{"spline degree"};
    const auto degree = static_cast<std::uint64_t>(degree_value.int_value());

    const StepValue controls = attribute_by_name(ref, "control_points_list");
    if (!controls.is(StepValueTag::List)) return CurveReadError{"spline controls"};
    const auto control_values = list_values(model, controls);
    std::vector<Vec3> points;
    points.reserve(control_values.size());
    ControlPointReader read_point(model);
    for (const StepValue& v : control_values) {
        // Entries that are not references are passed over, while a reference without a readable
        // point fails the whole spline. The count n below is that of the kept points.
        if (!v.is(StepValueTag::Ref)) continue;
        const auto point = read_point(v);
        if (!point) return CurveReadError{"spline control point"};
        points.push_back(*point);
    }
    const std::uint64_t n = points.size();

    std::vector<double> knots;
    const StepValue multiplicities = attribute_by_name(ref, "knot_multiplicities");
    const StepValue values = attribute_by_name(ref, "knots");
    if (multiplicities.is(StepValueTag::List) && values.is(StepValueTag::List)) {
        KnotLists lists(list_values(model, values), list_values(model, multiplicities));
        // degree < n is n >= degree + 1 without overflow; n + degree + 1 then cannot wrap.
        if (degree == 0 || degree >= n) return CurveReadError{"spline counts"};
        auto expanded = expand_checked_knots(lists.knots(), lists.multiplicities(), n + degree + 1);
        if (!expanded) return CurveReadError{"spline counts"};
        knots = std::move(*expanded);
    } else {
        // Without both lists the knots follow from the form alone, so an instance that names none
        // of the three forms fails here.
        const auto form = find_bspline_form(ref, kCurveForms);
        auto form_knots = form ? form_knot_vector(*form, degree, n) : std::nullopt;
        if (!form_knots) return CurveReadError{"spline knots"};
        knots = std::move(*form_knots);
    }

    auto weights = read_number_list(ref, "weights_data");
    NurbsCurve curve = nurbs_curve_new(degree, std::move(points), std::move(weights), std::move(knots));
    // Every B-spline, simple or complex, is checked before anything evaluates it.
    if (!nurbs_curve_is_valid(curve)) return CurveReadError{"spline counts"};
    return curve;
}

CurveReadResult<Frame> read_conic_frame(InstanceRef ref)
{
    const auto position = attribute_instance(ref, "position");
    if (!position) return CurveReadError{"conic position"};
    const auto frame = read_axis2_placement(*position);
    if (!frame) return CurveReadError{"conic frame"};
    return *frame;
}

// Both trims must be parameters, or the conic is returned unchanged. With degrees the factor is
// pi/180, so trims 0 and 90 give the range 0 to 1.5708. The values are stored in file order: a
// second trim below the first is not wrapped, and the sense is left to the Trimmed layer that
// read_step_curve adds.
Curve trim_conic_by_parameters(Curve basis, InstanceRef trimmed_curve, double angle_factor)
{
    // Both pointers refer into basis, the function's own copy, so writing through them changes the
    // curve that is returned.
    auto* circle = basis.as<Curve::Circle>();
    auto* ellipse = basis.as<Curve::Ellipse>();
    if (!circle && !ellipse) return basis;
    const auto t1 = read_trim_parameter_value(trimmed_curve, "trim_1");
    const auto t2 = read_trim_parameter_value(trimmed_curve, "trim_2");
    if (!t1 || !t2) return basis;
    // Trims of conics are angles in the file's plane-angle unit.
    if (circle) {
        circle->range_start = *t1 * angle_factor;
        circle->range_end = *t2 * angle_factor;
    } else {
        ellipse->range_start = *t1 * angle_factor;
        ellipse->range_end = *t2 * angle_factor;
    }
    return basis;
}

CurveReadResult<Curve> read_step_curve(InstanceRef ref, PlaneAngleFactor& angle)
{
    // Walk the trimmed and surface-curve links in a loop, keeping the trimmed
    // layers, then build the curve from the inside out.
    ChainGuard guard;
    std::vector<InstanceRef> trimmed_layers;
    InstanceRef current = ref;
    CurveReadResult<Curve> base = CurveReadError{"curve cycle"};
    for (;;) {
        if (!guard.enter(current)) return CurveReadError{"curve cycle"};
        // Complex instances are leaves: the walk follows no links out of one.
        if (instance_is_complex(current)) {
            base = read_leaf_curve(current);
            break;
        }
        const std::string_view name = instance_entity_name(current);
        if (name == "TRIMMED_CURVE") {
            const auto basis = attribute_instance(current, "basis_curve");
            if (!basis) return CurveReadError{"trimmed basis curve"};
            trimmed_layers.push_back(current);
            current = *basis;
            continue;
        }
        if (is_surface_curve_name(name)) {
            const auto curve_3d = attribute_instance(current, "curve_3d");
            if (!curve_3d) return CurveReadError{"surface curve has no 3d curve"};
            // A surface curve leaves no layer behind: its 3-D curve stands in for it.
            current = *curve_3d;
            continue;
        }
        base = read_leaf_curve(current);
        break;
    }
    if (std::holds_alternative<CurveReadError>(base)) return base;
    Curve curve = std::move(std::get<Curve>(base));
    // Layers were pushed from the outside in, so the reverse order wraps the innermost first. For
    // trim A over trim B over a circle, B sets the circle's range and makes it a Trimmed curve; A
    // then fails the conic test and adds just its own layer.
    for (auto it = trimmed_layers.rbegin(); it != trimmed_layers.rend(); ++it) {
        // A logical false makes the sense opposite; any other value leaves it agreeing.
        const bool same_sense = !is_logical_false(attribute_by_name(*it, "sense_agreement"));
        if (curve.as<Curve::Circle>() || curve.as<Curve::Ellipse>()) {
            // The factor is asked for here, not up front, so a curve without a trimmed conic does
            // not touch it.
            curve = trim_conic_by_parameters(std::move(curve), *it, angle.get());
        }
        curve = Curve{Curve::Trimmed{same_sense, Boxed<Curve>(std::move(curve))}};
    }
    return curve;
}

CurveReadResult<Curve> read_step_curve(InstanceRef ref)
{
    PlaneAngleFactor angle(*ref.model);
    return read_step_curve(ref, angle);
}

std::optional<InstanceRef> find_trimmed_curve(InstanceRef ref)
{
    ChainGuard guard;
    InstanceRef current = ref;
    for (;;) {
        if (!guard.enter(current)) return std::nullopt;
        const std::string_view name = instance_entity_name(current);
        // The first TRIMMED_CURVE met is the outermost one; basis_curve links are not followed, so
        // trims nested deeper are not seen.
        if (ascii_iequal(name, "TRIMMED_CURVE")) return current;
        if (!ascii_iequal(name, "SURFACE_CURVE") && !ascii_iequal(name, "SEAM_CURVE") &&
            !ascii_iequal(name, "INTERSECTION_CURVE")) {
            return std::nullopt;
        }
        const auto next = attribute_instance(current, "curve_3d");
        if (!next) return std::nullopt;
        current = *next;
    }
}

std::optional<std::pair<double, double>> read_parameter_trims(InstanceRef ref, const Curve& curve, double angle_factor)
{
    // Conic parameters are angles and need the factor; those of other curves stay as written.
    const double factor = is_conic(curve) ? angle_factor : 1.0;
    const auto trimmed = find_trimmed_curve(ref);
    if (!trimmed) return std::nullopt;
    const auto t1 = read_trim_parameter(*trimmed, "trim_1");
    const auto t2 = read_trim_parameter(*trimmed, "trim_2");
    if (!t1 || !t2) return std::nullopt;
    std::pair<double, double> trims{*t1, *t2};
    // With trims 30 and 90 in degrees and a false sense, the pair becomes (90, 30) and is returned
    // as about (1.571, 0.524).
    if (is_logical_false(attribute_by_name(*trimmed, "sense_agreement"))) std::swap(trims.first, trims.second);
    return std::pair{trims.first * factor, trims.second * factor};
}

namespace {

// Accepts a direct reference or a list. In a list the first entry that yields coordinates wins,
// and entries that yield none are stepped over.
std::optional<Vec3> first_trim_point(InstanceRef trimmed, std::string_view attribute)
{
    const StepModel& model = *trimmed.model;
    const StepValue value = attribute_by_name(trimmed, attribute);
    const auto point_of = [&](const StepValue& v) -> std::optional<Vec3> {
        const auto target = value_instance(model, v);
        return target ? read_point_coordinates(*target, "coordinates") : std::nullopt;
    };
    if (value.is(StepValueTag::Ref)) return point_of(value);
    if (!value.is(StepValueTag::List)) return std::nullopt;
    for (const StepValue& element : list_values(model, value)) {
        if (auto point = point_of(element)) return point;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<Vec3, Vec3>> read_point_trims(InstanceRef ref)
{
    const auto trimmed = find_trimmed_curve(ref);
    if (!trimmed) return std::nullopt;
    const auto p1 = first_trim_point(*trimmed, "trim_1");
    if (!p1) return std::nullopt;
    const auto p2 = first_trim_point(*trimmed, "trim_2");
    if (!p2) return std::nullopt;
    return std::pair{*p1, *p2};
}

std::optional<std::string_view> find_bspline_form(InstanceRef ref, const std::array<std::string_view, 3>& forms)
{
    const auto matches = [&](std::string_view name) -> std::optional<std::string_view> {
        for (std::string_view form : forms) {
            // The view returned is the one from forms, not the instance's name, so the result does
            // not depend on the model's storage.
            if (name == form) return form;
        }
        return std::nullopt;
    };
    if (!instance_is_complex(ref)) return matches(instance_entity_name(ref));
    for (const InstancePart& part : instance_parts(ref)) {
        if (auto form = matches(part.entity_name)) return form;
    }
    return std::nullopt;
}

std::optional<std::vector<double>> form_knot_vector(std::string_view form, std::uint64_t degree, std::uint64_t count)
{
    // count >= degree + 1, written so that a huge degree cannot wrap.
    if (degree >= count) return std::nullopt;
    const std::uint64_t d = degree;
    const std::uint64_t n = count;
    std::vector<double> knots;
    if (form == "BEZIER_CURVE" || form == "BEZIER_SURFACE") {
        // One segment with clamped ends: a cubic gets 0, 0, 0, 0, 1, 1, 1, 1, the n + d + 1 knots
        // that 4 points need.
        knots.assign(d + 1, 0.0);
        knots.insert(knots.end(), d + 1, 1.0);
        return knots;
    }
    if (form == "UNIFORM_CURVE" || form == "UNIFORM_SURFACE") {
        knots.reserve(n + d + 1);
        // Both operands become double before the subtraction, since i - d on unsigned values would
        // wrap for i < d. For d = 3 and n = 5 the knots run from -3 to 5, and the curve's domain,
        // knot d to knot n, is 0 to 2.
        for (std::uint64_t i = 0; i <= n + d; ++i) knots.push_back(static_cast<double>(i) - static_cast<double>(d));
        return knots;
    }
    if (form == "QUASI_UNIFORM_CURVE" || form == "QUASI_UNIFORM_SURFACE") {
        knots.reserve(n + d + 1);
        knots.assign(d + 1, 0.0);
        // Interior knots are the integers 1 to n - d - 1, and the end values repeat d + 1 times.
        // For d = 3 and n = 6 that gives 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, which is 10 = n + d + 1
        // knots. With n = d + 1 the loop adds none.
        for (std::uint64_t i = 1; i + d < n; ++i) knots.push_back(static_cast<double>(i));
        knots.insert(knots.end(), d + 1, static_cast<double>(n - d));
        return knots;
    }
    return std::nullopt;
}

std::vector<CompositeSegment> read_composite_segments(InstanceRef composite, PlaneAngleFactor& angle)
{
    const StepModel& model = *composite.model;
    std::vector<CompositeSegment> out;
    const StepValue segments = attribute_by_name(composite, "segments");
    if (!segments.is(StepValueTag::List)) return out;
    // An entry that cannot be resolved or read is dropped without notice, so the result may be
    // shorter than the list and neighbouring polylines need not meet.
    for (const StepValue& entry : list_values(model, segments)) {
        const auto segment = value_instance(model, entry);
        if (!segment) continue;
        const auto parent = attribute_instance(*segment, "parent_curve");
        if (!parent) continue;
        auto read = read_step_curve(*parent, angle);
        auto* curve = std::get_if<Curve>(&read);
        // An unconverted parent would be sampled as points at the origin and
        // pull the boundary there: it is left out like an unreadable one.
        if (!curve || innermost_curve(*curve).curve->as<Curve::Unsupported>()) continue;
        std::vector<Vec3> polyline;
        // Parameter trims are preferred, then trimming points, then the curve's own domain. If
        // none applies the polyline stays empty and the size test below drops the segment.
        if (const auto trims = read_parameter_trims(*parent, *curve, angle.get())) {
            polyline = sample_curve_points(*curve, trims->first, trims->second);
        } else if (const auto points = read_point_trims(*parent)) {
            polyline = flatten_curve(*curve, points->first, points->second, true);
        } else if (const auto domain = try_curve_domain(*curve)) {
            polyline = sample_curve_points(*curve, domain->first, domain->second);
        }
        if (polyline.size() < 2) continue;
        // This is the segment's own sense, applied to the finished points whichever branch made
        // them.
        if (is_logical_false(attribute_by_name(*segment, "same_sense"))) std::reverse(polyline.begin(), polyline.end());
        out.push_back({std::move(polyline), std::move(*curve)});
    }
    return out;
}

}  // namespace morvalden
