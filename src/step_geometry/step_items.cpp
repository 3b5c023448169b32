/*
 * Turns STEP items into flat face lists and wireframe representations into Bezier segments. For
 * faces, representation_faces follows mapped items, composing their placements, and hands any
 * other item to a new TopologyWalk, which descends through solids, shells and sets. The two
 * recurse into each other, because a void may itself be a mapped item. One Walk is passed by
 * reference through the whole recursion, so its visit budget and nesting count bound the total
 * work and the stack depth. Wireframe curves take a separate path that uses neither class.
 */
#include "step_geometry/step_items.h"

#include <unordered_set>

#include "core/flatten/curve_beziers.h"
#include "step_file/instance_queries.h"
#include "step_geometry/step_curve.h"
#include "step_geometry/step_placement.h"
#include "step_geometry/step_surface.h"
#include "step_geometry/step_units.h"
#include "step_geometry/step_values.h"

namespace morvalden {
namespace {

// Containers nest a few levels in real files (solid, shell, face; sets of
// sets); a deeper chain is taken as hostile and cut, so recursion stays bounded.
constexpr std::uint32_t kMaxContainerNesting = 64;
// Instances visited by one collection, whatever the nesting: mapped items
// fan out, and a file can make that fan-out exponential.
constexpr std::size_t kMaxVisits = std::size_t{1} << 23;

// Limits shared by one whole collection. It is held by reference everywhere, since a copy would
// give a branch its own budget and a fan-out could again grow without bound.
struct Walk {
    const StepModel& model;
    std::size_t visits_left = kMaxVisits;
    std::uint32_t nesting = 0;  // representation collections on the stack (mapped items and voids)

    // Spends one visit, and returns false once the budget is gone. Callers then return without
    // adding anything, so faces already collected stay in the list.
    bool visit() noexcept
    {
        if (visits_left == 0) return false;
        --visits_left;
        return true;
    }
};

// Declared ahead because TopologyWalk::void_faces calls it, while its own body constructs a
// TopologyWalk.
void representation_faces(Walk& walk, std::uint64_t item_id, const Transform& t, std::uint32_t depth,
                          std::vector<PlacedFace>& out);

// Collects the faces below one unmapped item, all with the same transform. Each such item gets a
// new object and so a new entered_ set: a shell reached through two mapped items is listed once
// per placement, though within one walk it is entered only once.
class TopologyWalk {
public:
    TopologyWalk(Walk& walk, const Transform& t, std::vector<PlacedFace>& out) : walk_(walk), t_(t), out_(out) {}

    void collect(InstanceRef item, std::uint32_t level)
    {
        // The level is tested first, so a chain that is too deep spends no visit. Elements of
        // unknown type do spend one, because this test precedes the name checks.
        if (level > kMaxContainerNesting || !walk_.visit() || out_.size() >= kMaxPlacedFaces) return;
        const std::string_view name = instance_entity_name(item);
        // Faces return before the entered_ check, so a face listed by two different shells is
        // added twice.
        if (name == "FACE_SURFACE" || name == "ADVANCED_FACE" || name == "ORIENTED_FACE" ||
            name == "CURVE_BOUNDED_SURFACE") {
            add(item);
            return;
        }
        const bool shell = name == "OPEN_SHELL" || name == "CLOSED_SHELL" || name == "CONNECTED_FACE_SET";
        const bool solid = name == "MANIFOLD_SOLID_BREP" || name == "BREP_WITH_VOIDS" || name == "FACETED_BREP";
        const bool set = name == "GEOMETRIC_SET" || name == "GEOMETRIC_CURVE_SET";
        const bool oriented_shell = name == "ORIENTED_CLOSED_SHELL";
        const bool surface_model = name == "SHELL_BASED_SURFACE_MODEL";
        if (!shell && !solid && !set && !oriented_shell && !surface_model) return;
        // A container is entered once per walk: a reference cycle (a shell that
        // contains itself, a set inside itself) ends here.
        if (!entered_.insert(item.index).second) return;
        if (shell) each_element(item, "cfs_faces", [&](InstanceRef e) { collect(e, level + 1); });
        if (surface_model) each_element(item, "sbsm_boundary", [&](InstanceRef e) { collect(e, level + 1); });
        if (oriented_shell) {
            if (const auto element = attribute_instance(item, "closed_shell_element")) collect(*element, level + 1);
        }
        if (solid) {
            if (const auto outer = attribute_instance(item, "outer")) collect(*outer, level + 1);
            each_element(item, "voids", [&](InstanceRef e) { void_faces(e, level + 1); });
        }
        if (set) {
            each_element(item, "elements", [&](InstanceRef e) {
                // Comparing the size before and after shows whether collect recognised the
                // element. Only when it added nothing is the element tried as a bare surface,
                // which keeps a FACE_SURFACE in a set from being added twice.
                const std::size_t before = out_.size();
                collect(e, level + 1);
                if (out_.size() == before && is_surface_face(e)) add(e);
            });
        }
    }

private:
    // Calls f for each list entry that resolves to an instance. Other entries are skipped without
    // ending the loop, and an attribute that is not a list counts as empty.
    template <class F>
    void each_element(InstanceRef item, std::string_view attribute, F&& f)
    {
        const StepValue list = attribute_by_name(item, attribute);
        if (!list.is(StepValueTag::List)) return;
        for (const StepValue& v : list_values(walk_.model, list)) {
            if (const auto element = value_instance(walk_.model, v)) f(*element);
        }
    }

    void add(InstanceRef face) { add_id(instance_step_id(face)); }
    void add_id(std::uint64_t id)
    {
        // The cap is tested again here because void_faces and the set branch add faces without
        // passing through collect's own test.
        if (out_.size() < kMaxPlacedFaces) out_.push_back({id, t_});
    }

    // A void's faces come with the item's transform dropped, as any void of a
    // solid is given in the solid's own coordinates.
    void void_faces(InstanceRef element, std::uint32_t level)
    {
        if (!ascii_iequal(instance_entity_name(element), "mapped_item")) {
            collect(element, level);
            return;
        }
        std::vector<PlacedFace> faces;
        // Depth restarts at 0 here, so it can't stop a solid whose void maps back to a
        // representation holding that solid. The nesting count in walk_ carries on through the
        // void and does end such a cycle.
        representation_faces(walk_, instance_step_id(element), Transform{}, 0, faces);
        for (const PlacedFace& f : faces) add_id(f.face_id);
    }

    // A set element that is a surface (or a surface whose data are invalid)
    // stands for a face bounded by its domain.
    static bool is_surface_face(InstanceRef element)
    {
        const SurfaceReadResult surface = read_step_surface(element, Transform{});
        if (std::holds_alternative<Surface>(surface)) return true;
        // Invalid surface data still count as a face, so the element keeps its entry in the list.
        // Any other read error means the element is not taken as a face.
        return std::get<SurfaceReadError>(surface).kind == SurfaceReadErrorKind::Invalid;
    }

    Walk& walk_;
    Transform t_;
    std::vector<PlacedFace>& out_;
    std::unordered_set<std::uint32_t> entered_;
};

// The placement of a mapped item: the inverse of the origin frame followed by the target frame,
// which carries the first onto the second. With parallel axes, an origin at (1,0,0) and a target
// at (5,0,0) give a shift of 4 along x. If either frame can't be read there is no placement, and
// the caller drops the whole item.
std::optional<Transform> mapping_of(InstanceRef mapped)
{
    const auto source = attribute_instance(mapped, "mapping_source");
    if (!source) return std::nullopt;
    const StepValue origin_value = attribute_by_name(*source, "mapping_origin");
    if (!origin_value.is(StepValueTag::Ref)) return std::nullopt;
    const auto target = attribute_instance(mapped, "mapping_target");
    const auto target_frame = target ? read_axis2_placement(*target) : std::nullopt;
    if (!target_frame) return std::nullopt;
    const auto origin = value_instance(*mapped.model, origin_value);
    const auto origin_frame = origin ? read_axis2_placement(*origin) : std::nullopt;
    if (!origin_frame) return std::nullopt;
    return compose_transforms(transform_from_frame(*target_frame), invert_rigid_transform(transform_from_frame(*origin_frame)));
}

void representation_faces(Walk& walk, std::uint64_t item_id, const Transform& t, std::uint32_t depth,
                          std::vector<PlacedFace>& out)
{
    // Depths 0 to kMaxMappedItemDepth are accepted, so an item below seven nested mapped items is
    // still read and one below eight is not.
    if (depth > kMaxMappedItemDepth || walk.nesting >= kMaxContainerNesting || !walk.visit()) return;
    const auto item = instance_by_id(walk.model, item_id);
    if (!item) return;
    if (!ascii_iequal(instance_entity_name(*item), "mapped_item")) {
        TopologyWalk(walk, t, out).collect(*item, 0);
        return;
    }
    const auto m = mapping_of(*item);
    if (!m) return;
    // Can be dereferenced below without a check, because mapping_of returns a transform only after
    // finding this same attribute.
    const auto source = attribute_instance(*item, "mapping_source");
    const auto representation = attribute_instance(*source, "mapped_representation");
    if (!representation) return;
    const StepValue items = attribute_by_name(*representation, "items");
    if (!items.is(StepValueTag::List)) return;
    // The outer placement is composed with this item's own, so nested shifts add up: 10 outside
    // and 4 here place the faces 14 along.
    const Transform placed = compose_transforms(t, *m);
    // Raised only while the items below are processed, so it measures stack depth and not the
    // number of mapped items met. Each increment needs the decrement after the loop, or sibling
    // items would use up the limit.
    ++walk.nesting;
    for (const StepValue& v : list_values(walk.model, items)) {
        if (!v.is(StepValueTag::Ref)) continue;
        representation_faces(walk, v.ref_id(), placed, depth + 1, out);
    }
    --walk.nesting;
}

}  // namespace

// Each call starts a new visit budget, but the face cap counts whatever out already holds.
void collect_representation_faces(const StepModel& model, std::uint64_t item_id, const Transform& transform,
                                  std::uint32_t depth, std::vector<PlacedFace>& out)
{
    Walk walk{model};
    representation_faces(walk, item_id, transform, depth, out);
}

// Only ids are kept, so the identity stands in for a placement. Mapped items are followed only as
// voids of a solid; one given as the item itself yields an empty list.
std::vector<std::uint64_t> collect_topology_faces(const StepModel& model, std::uint64_t item_id)
{
    std::vector<std::uint64_t> ids;
    const auto item = instance_by_id(model, item_id);
    if (!item) return ids;
    Walk walk{model};
    std::vector<PlacedFace> faces;
    TopologyWalk(walk, Transform{}, faces).collect(*item, 0);
    ids.reserve(faces.size());
    for (const PlacedFace& f : faces) ids.push_back(f.face_id);
    return ids;
}

std::vector<WireframeCurve> collect_wireframe_curves(const StepModel& model, std::uint64_t representation_id)
{
    std::vector<WireframeCurve> out;
    const auto representation = instance_by_id(model, representation_id);
    if (!representation) return out;
    const StepValue items = attribute_by_name(*representation, "items");
    if (!items.is(StepValueTag::List)) return out;
    PlaneAngleFactor angle(model);
    // Ids are gathered first, in file order and with repeats kept. Items that turn out not to be
    // curves are dropped when read_step_curve fails on them.
    std::vector<std::uint64_t> curve_ids;
    for (const StepValue& v : list_values(model, items)) {
        const auto item = value_instance(model, v);
        if (!item) continue;
        const std::string_view name = instance_entity_name(*item);
        if (name != "GEOMETRIC_SET" && name != "GEOMETRIC_CURVE_SET") {
            curve_ids.push_back(instance_step_id(*item));
            continue;
        }
        const StepValue elements = attribute_by_name(*item, "elements");
        if (!elements.is(StepValueTag::List)) continue;
        for (const StepValue& e : list_values(model, elements)) {
            if (e.is(StepValueTag::Ref)) curve_ids.push_back(e.ref_id());
        }
    }
    for (const std::uint64_t id : curve_ids) {
        const auto ref = instance_by_id(model, id);
        if (!ref) continue;
        auto read = read_step_curve(*ref, angle);
        auto* curve = std::get_if<Curve>(&read);
        if (!curve) continue;
        const Curve& inner = *innermost_curve(*curve).curve;
        // Circle and ellipse parameters are angles in the file's unit and need the factor; other
        // curves take theirs unchanged. With a factor of 0.0174533, a trim of 90 becomes about
        // 1.5708.
        const double factor = (inner.as<Curve::Circle>() || inner.as<Curve::Ellipse>()) ? angle.get() : 1.0;
        std::vector<CubicBezierSegment> segments;
        const auto trimmed = find_trimmed_curve(*ref);
        const auto t1 = trimmed ? read_trim_parameter(*trimmed, "trim_1") : std::nullopt;
        const auto t2 = trimmed ? read_trim_parameter(*trimmed, "trim_2") : std::nullopt;
        // Parameter trims are used only when both ends have one. Otherwise point trims are tried,
        // and failing those the curve is converted as it was read.
        if (t1 && t2) {
            const bool sense = !is_logical_false(attribute_by_name(*trimmed, "sense_agreement"));
            const double a = (sense ? *t1 : *t2) * factor;
            const double b = (sense ? *t2 : *t1) * factor;
            // The trim values belong to the curve inside the trim, so one Trimmed layer is taken
            // off before evaluating a and b on it.
            const Curve* evaluation = curve;
            if (const auto* layer = curve->as<Curve::Trimmed>()) evaluation = &*layer->inner;
            segments = curve_beziers_between_points(*evaluation, evaluate_curve_point(*evaluation, a),
                                                    evaluate_curve_point(*evaluation, b), b >= a);
        } else if (const auto points = read_point_trims(*ref)) {
            segments = curve_beziers_between_points(*curve, points->first, points->second, true);
        } else {
            segments = curve_to_cubic_beziers_exact(*curve);
        }
        // Keeps the promise that a WireframeCurve's segments are never empty.
        if (!segments.empty()) out.push_back({id, std::move(segments)});
    }
    return out;
}

}  // namespace morvalden
