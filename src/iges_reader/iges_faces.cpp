/*
 * Builds faces, each a surface with an outer loop and holes in its parameter plane, from trimmed
 * and bounded surface entities. A loop comes from parameter-space curves where they give usable
 * points, else from model-space curves projected onto the surface, which is why the surface is
 * resolved before the loops. A trimmed surface names its outer boundary, while a bounded surface
 * only lists loops and the one with the largest area is taken as outer. Unusable holes are
 * skipped, but without a surface or an outer loop there is no face.
 */
#include "iges_reader/iges_faces.h"

#include <cmath>
#include <limits>
#include <numbers>

#include "iges_reader/iges_curves.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// Counts come from the file: sums of them saturate instead of wrapping, and
// every walk stops at the end of the parameter list.
std::uint64_t saturated_sum(std::uint64_t a, std::uint64_t b) noexcept { return b > kMax - a ? kMax : a + b; }

std::uint64_t count_or_zero(std::optional<std::int64_t> n) noexcept
{
    return n && *n > 0 ? static_cast<std::uint64_t>(*n) : 0;
}

// One past the last of `count` parameters from `first`, cut at the end of the list.
std::uint64_t run_end(const IgesEntity& e, std::uint64_t first, std::uint64_t count) noexcept
{
    // In a list of 10, 3 parameters from 4 end at 7 and 1000 end at 10. When first lies past the
    // list, the end falls below it and the callers' loops do not run.
    return std::min<std::uint64_t>(saturated_sum(first, count), e.parameters.size());
}

bool is_revolution(const IgesSurface& surface) noexcept { return std::holds_alternative<IgesRevolution>(surface.kind); }

UvLoop projected(const std::vector<Vec3>& points, const IgesSurface& surface)
{
    UvLoop out;
    out.reserve(points.size());
    for (const Vec3& p : points) {
        // A point that does not project is left out, so the loop can be shorter than the polyline
        // and callers check its size afterwards.
        if (const std::optional<Vec2> uv = project_point_to_iges_surface(surface, p)) out.push_back(*uv);
    }
    return out;
}

std::optional<IgesSurface> pointed_surface(const IgesFile& file, const IgesEntity& e, std::uint64_t k,
                                           const IgesConversionSettings& settings)
{
    // This gives an index into file.entities, whereas iges_pointer_value gives a DE number, the
    // form iges_boundary_loop takes.
    const std::optional<std::uint64_t> at = iges_pointer_parameter(file, e, k);
    if (!at) return std::nullopt;
    return iges_underlying_surface(file, file.entities[static_cast<std::size_t>(*at)], settings);
}

// Twice the enclosed area, since the sum is not halved: a unit square gives 2. It serves only to
// compare loops.
double shoelace_area(const UvLoop& loop) noexcept
{
    double sum = 0.0;
    for (std::size_t i = 0; i < loop.size(); ++i) {
        const Vec2 a = loop[i], b = loop[(i + 1) % loop.size()];
        sum += a.x * b.y - b.x * a.y;
    }
    return std::fabs(sum);
}

}  // namespace

void make_iges_angles_continuous(UvLoop& loop) noexcept
{
    constexpr double kTurn = 2.0 * std::numbers::pi;
    for (std::size_t i = 1; i < loop.size(); ++i) {
        // A step from 3.0 to -3.0 rounds to -1 turn and the second angle becomes about 3.28. Each
        // point is compared with its already corrected neighbour, so one pass carries the shift
        // on; steps under half a turn stay.
        const double turns = std::round((loop[i].x - loop[i - 1].x) / kTurn);
        loop[i].x -= kTurn * turns;
    }
}

std::optional<UvLoop> iges_boundary_loop(const IgesFile& file, std::uint64_t de_number, const IgesSurface& surface,
                                         const IgesConversionSettings& settings)
{
    const IgesEntity* e = iges_entity_by_de(file, de_number);
    if (!e) return std::nullopt;
    if (e->entity_type != 142) {
        UvLoop points = iges_parameter_curve_points(file, *e, settings.segment_count);
        if (points.size() < 3) return std::nullopt;
        return points;
    }
    if (e->parameters.size() >= 3) {
        // The parameter-space curve is tried first; if it is missing or gives fewer than three
        // points, the model curve at parameter 3 is projected instead.
        if (const std::optional<std::uint64_t> at = iges_pointer_parameter(file, *e, 2)) {
            UvLoop points =
                iges_parameter_curve_points(file, file.entities[static_cast<std::size_t>(*at)], settings.segment_count);
            if (points.size() > 2) return points;
        }
    }
    if (e->parameters.size() < 4) return std::nullopt;
    const std::optional<std::uint64_t> model = iges_pointer_parameter(file, *e, 3);
    if (!model) return std::nullopt;
    UvLoop points =
        projected(iges_curve_polyline(file, file.entities[static_cast<std::size_t>(*model)], settings), surface);
    if (is_revolution(surface)) {
        if (points.size() < 2) return std::nullopt;
        make_iges_angles_continuous(points);
    }
    if (points.size() < 3) return std::nullopt;
    return points;
}

std::optional<IgesFace> iges_trimmed_surface_face(const IgesFile& file, const IgesEntity& entity,
                                                  const IgesConversionSettings& settings)
{
    std::optional<IgesSurface> surface = pointed_surface(file, entity, 0, settings);
    if (!surface) return std::nullopt;
    const std::uint64_t holes = entity.parameters.size() >= 3 ? count_or_zero(iges_integer_parameter(entity, 2)) : 0;

    std::optional<UvLoop> outer;
    const std::optional<std::uint64_t> outer_boundary =
        entity.parameters.size() >= 4 ? iges_pointer_value(entity, 3) : std::nullopt;
    // A missing pointer means that the whole domain bounds the face. A pointer whose loop cannot
    // be built means no face, not a fallback to the domain.
    if (outer_boundary) {
        outer = iges_boundary_loop(file, *outer_boundary, *surface, settings);
    } else {
        outer = iges_surface_domain_loop(*surface);
    }
    if (!outer) return std::nullopt;

    // The surface moves into the face here, so the hole loops below have to project onto
    // face.surface.
    IgesFace face{std::move(*outer), std::move(*surface), {}};
    const std::uint64_t end = run_end(entity, 4, holes);
    for (std::uint64_t k = 4; k < end; ++k) {
        const std::optional<std::uint64_t> boundary = iges_pointer_value(entity, k);
        if (!boundary) continue;
        if (std::optional<UvLoop> hole = iges_boundary_loop(file, *boundary, face.surface, settings))
            face.holes.push_back(std::move(*hole));
    }
    return face;
}

IgesBoundaryLoops::IgesBoundaryLoops(const IgesFile& file, const IgesEntity& bounded_surface,
                                     const IgesSurface& surface, const IgesConversionSettings& settings) noexcept
    : file_(file), entity_(bounded_surface), surface_(surface), settings_(settings)
{
    const std::uint64_t count =
        bounded_surface.parameters.size() > 2 ? count_or_zero(iges_integer_parameter(bounded_surface, 2)) : 0;
    end_ = run_end(bounded_surface, 3, count);
}

std::optional<UvLoop> IgesBoundaryLoops::next()
{
    while (next_ < end_) {
        // The position advances before any test, so a rejected boundary is not met again and the
        // walk ends.
        const std::optional<std::uint64_t> at = iges_pointer_parameter(file_, entity_, next_++);
        if (!at) continue;
        const IgesEntity& boundary = file_.entities[static_cast<std::size_t>(*at)];
        if (boundary.entity_type != 141) continue;
        if (std::optional<UvLoop> loop = loop_of(boundary)) return loop;
    }
    return std::nullopt;
}

std::optional<UvLoop> IgesBoundaryLoops::loop_of(const IgesEntity& boundary) const
{
    UvLoop loop;
    const std::uint64_t curves =
        boundary.parameters.size() >= 4 ? count_or_zero(iges_integer_parameter(boundary, 3)) : 0;
    std::uint64_t k = 4;
    for (std::uint64_t c = 0; c < curves && k < boundary.parameters.size(); ++c) {
        // Each curve's group starts at k: the model curve, at k + 2 the number of parameter
        // curves, from k + 3 their pointers. With k = 4 and two parameter curves, these sit at 7
        // and 8 and the next group starts at 9.
        const std::optional<std::uint64_t> model = iges_pointer_parameter(file_, boundary, k);
        const std::uint64_t parameter_curves = count_or_zero(iges_integer_parameter(boundary, saturated_sum(k, 2)));
        const std::uint64_t first = saturated_sum(k, 3);
        const std::uint64_t end = run_end(boundary, first, parameter_curves);
        UvLoop points;
        for (std::uint64_t p = first; p < end; ++p) {
            const std::optional<std::uint64_t> curve = iges_pointer_parameter(file_, boundary, p);
            if (!curve) continue;
            const UvLoop more =
                iges_parameter_curve_points(file_, file_.entities[static_cast<std::size_t>(*curve)], settings_.segment_count);
            points.insert(points.end(), more.begin(), more.end());
        }
        if (points.empty() && model) {
            points = projected(iges_curve_polyline(file_, file_.entities[static_cast<std::size_t>(*model)], settings_),
                               surface_);
        }
        loop.insert(loop.end(), points.begin(), points.end());
        // Steps by the declared count, not the cut one, so a count that overruns the list ends the
        // outer loop.
        k = saturated_sum(first, parameter_curves);
    }
    if (is_revolution(surface_)) {
        if (loop.size() < 2) return std::nullopt;
        // Applied to the joined loop, so that turns between one curve and the next go too.
        make_iges_angles_continuous(loop);
    }
    if (loop.size() <= 2) return std::nullopt;
    return loop;
}

std::optional<IgesFace> iges_bounded_surface_face(const IgesFile& file, const IgesEntity& entity,
                                                  const IgesConversionSettings& settings)
{
    if (entity.parameters.size() < 2) return std::nullopt;
    std::optional<IgesSurface> surface = pointed_surface(file, entity, 1, settings);
    if (!surface) return std::nullopt;
    std::vector<UvLoop> loops;
    IgesBoundaryLoops boundaries(file, entity, *surface, settings);
    while (std::optional<UvLoop> loop = boundaries.next()) loops.push_back(std::move(*loop));
    if (loops.empty()) return std::nullopt;

    std::size_t outer = 0;
    double largest = -1.0;
    for (std::size_t i = 0; i < loops.size(); ++i) {
        const double area = shoelace_area(loops[i]);
        // Starting below zero lets a loop of zero area win, and a tie goes to the later loop:
        // areas 8, 2 and 8 pick the third.
        if (area >= largest) {
            largest = area;
            outer = i;
        }
    }
    IgesFace face{std::move(loops[outer]), std::move(*surface), {}};
    loops.erase(loops.begin() + static_cast<std::ptrdiff_t>(outer));
    face.holes = std::move(loops);
    return face;
}

}  // namespace morvalden
