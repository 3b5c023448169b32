/*
 * Evaluates a constructive solid tree into polygons and converts the result to one triangle mesh.
 * csg_item_mesh starts a CsgEvaluator at the item; tree follows the references downwards, turns
 * primitives into polygons, and combines them on the way back up with csg_boolean or moves them as
 * replicas. The bounding box of a first operand travels down with the second, because a half-space
 * has no size of its own. An unreadable operand or primitive makes the whole item none instead of
 * leaving a partial solid.
 */
#include "step_reader/csg_solids.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "csg/csg_boolean.h"
#include "csg/mesh_primitives.h"
#include "csg/polygon_mesh.h"
#include "step_file/instance_queries.h"
#include "step_geometry/step_placement.h"
#include "step_geometry/step_units.h"
#include "step_geometry/step_values.h"
#include "step_reader/value_readers.h"

namespace morvalden {
namespace {

// These are the names that CsgEvaluator::tree and csg_primitive_mesh handle between them; a name
// added there must be added here too, or is_csg_solid_instance will not recognise it.
constexpr std::array<std::string_view, 11> kCsgSolidNames = {
    "BLOCK",           "TORUS",          "SPHERE",           "CSG_SOLID",           "SOLID_REPLICA",
    "BOOLEAN_RESULT",  "HALF_SPACE_SOLID", "BOXED_HALF_SPACE", "RIGHT_ANGULAR_WEDGE", "RIGHT_CIRCULAR_CONE",
    "RIGHT_CIRCULAR_CYLINDER"};

MeshFrame mesh_frame(const Frame& f) noexcept { return MeshFrame{f.origin, f.x_axis, f.y_axis, f.z_axis}; }

std::optional<Frame> placement_frame(InstanceRef ref, std::string_view attribute)
{
    const std::optional<InstanceRef> placement = ref_attribute_instance(ref, attribute);
    if (!placement) return std::nullopt;
    return read_axis2_placement(*placement);
}

std::optional<Vec3> point_attribute(InstanceRef ref, std::string_view attribute)
{
    const std::optional<InstanceRef> point = ref_attribute_instance(ref, attribute);
    if (!point) return std::nullopt;
    return read_point_coordinates(*point, "coordinates");
}

// Reads several required numbers with one check at the end: a missing one gives 0.0 and clears ok
// for good, so test ok before using what get returned.
struct Numbers {
    bool ok = true;
    double get(InstanceRef ref, std::string_view name)
    {
        const std::optional<double> v = attribute_number(ref, name);
        if (!v) ok = false;
        return v.value_or(0.0);
    }
};

std::vector<CsgPolygon> bounded_polygons(const TriangleMesh& mesh) { return mesh_to_csg_polygons(mesh); }

class CsgEvaluator {
public:
    explicit CsgEvaluator(const StepModel& model) : model_(model), angles_(model) {}

    std::optional<std::vector<CsgPolygon>> tree(std::uint64_t id, std::uint32_t depth, const std::optional<Box3>& extent)
    {
        // The depth limit ends a tree that refers back to itself. The visit count bounds the total
        // work, because a solid named twice is evaluated twice: 20 nested results that each use
        // the next one for both operands would reach about a million leaves.
        if (depth > kCsgMaxDepth || ++visits_ > kCsgMaxVisits) return std::nullopt;
        const std::optional<InstanceRef> ref = instance_by_id(model_, id);
        if (!ref) return std::nullopt;
        const std::string_view name = instance_entity_name(*ref);
        if (name == "CSG_SOLID") {
            const std::optional<std::uint64_t> root = ref_attribute_id(*ref, "tree_root_expression");
            if (!root) return std::nullopt;
            return tree(*root, depth + 1, extent);
        }
        // The extent stops here: a boolean result sizes a half-space in its second operand by its
        // own first operand, not by an outer one.
        if (name == "BOOLEAN_RESULT") return boolean_result(*ref, depth);
        if (name == "SOLID_REPLICA") return replica(*ref, depth, extent);
        if (name == "HALF_SPACE_SOLID" || name == "BOXED_HALF_SPACE") return half_space(*ref, name, extent);
        std::optional<TriangleMesh> mesh = csg_primitive_mesh(*ref, angles_.get());
        if (!mesh) return std::nullopt;
        return bounded_polygons(*mesh);
    }

private:
    std::optional<std::vector<CsgPolygon>> boolean_result(InstanceRef ref, std::uint32_t depth)
    {
        const std::optional<std::string_view> op_text = attribute_text(ref, "operator");
        if (!op_text) return std::nullopt;
        const std::string_view op = trim_blanks(*op_text);
        CsgOperation code;
        if (ascii_iequal(op, "UNION"))
            code = CsgOperation::union_op;
        else if (ascii_iequal(op, "INTERSECTION"))
            code = CsgOperation::intersection;
        else if (ascii_iequal(op, "DIFFERENCE"))
            code = CsgOperation::difference;
        else
            return std::nullopt;
        const std::optional<std::uint64_t> first_id = ref_attribute_id(ref, "first_operand");
        const std::optional<std::uint64_t> second_id = ref_attribute_id(ref, "second_operand");
        if (!first_id || !second_id) return std::nullopt;
        // The first operand is evaluated before the second because its bounding box sizes a
        // half-space there; a half-space standing first has no box and takes the default size.
        std::optional<std::vector<CsgPolygon>> first = tree(*first_id, depth + 1, std::nullopt);
        if (!first) return std::nullopt;
        Box3 box;
        for (const CsgPolygon& p : *first)
            for (const Vec3& v : p.vertices) box.add(v);
        std::optional<std::vector<CsgPolygon>> second = tree(*second_id, depth + 1, box);
        if (!second) return std::nullopt;
        return csg_boolean(std::move(*first), std::move(*second), code);
    }

    std::optional<std::vector<CsgPolygon>> replica(InstanceRef ref, std::uint32_t depth,
                                                   const std::optional<Box3>& extent)
    {
        const std::optional<std::uint64_t> parent_id = ref_attribute_id(ref, "parent_solid");
        if (!parent_id) return std::nullopt;
        std::optional<std::vector<CsgPolygon>> parent = tree(*parent_id, depth + 1, extent);
        if (!parent) return std::nullopt;
        std::optional<std::uint64_t> op_id = ref_attribute_id(ref, "transformation_operator");
        if (!op_id) op_id = ref_attribute_id(ref, "transformation");
        // Without an operator, or with one that cannot be read, the replica is the parent in its
        // own place; only an unreadable parent fails.
        if (!op_id) return parent;
        const std::optional<InstanceRef> op = instance_by_id(model_, *op_id);
        if (!op) return parent;
        const std::optional<Frame> frame = read_transformation_operator(*op);
        if (!frame) return parent;
        return transform_point_lists(std::move(*parent), *frame);
    }

    std::optional<std::vector<CsgPolygon>> half_space(InstanceRef ref, std::string_view name,
                                                      const std::optional<Box3>& extent)
    {
        const std::optional<InstanceRef> surface = ref_attribute_instance(ref, "base_surface");
        if (!surface) return std::nullopt;
        const std::optional<Frame> plane = placement_frame(*surface, "position");
        if (!plane) return std::nullopt;
        const StepValue agreement = attribute_by_name(ref, "agreement_flag");
        // Only an explicit .T. sets the flag; .F., unknown and an absent value all leave it false.
        const bool flag = agreement.is(StepValueTag::Logical) && agreement.logical_value() == StepLogical::True;
        if (name == "BOXED_HALF_SPACE") {
            // A boxed half-space without an enclosure falls through and is sized like a plain one.
            // With an enclosure the corner is required, but a missing length counts as 0.
            if (const std::optional<InstanceRef> box = ref_attribute_instance(ref, "enclosure")) {
                const std::optional<Vec3> corner = point_attribute(*box, "corner");
                if (!corner) return std::nullopt;
                const Vec3 lengths{attribute_number(*box, "xlength").value_or(0.0),
                                   attribute_number(*box, "ylength").value_or(0.0),
                                   attribute_number(*box, "zlength").value_or(0.0)};
                return bounded_polygons(mesh_boxed_half_space(mesh_frame(*plane), flag, *corner, lengths));
            }
        }
        // An operand without polygons leaves an empty box, whose centre is not
        // a number: such a half-space is sized as one without a box.
        double size = kCsgDefaultHalfSpaceSize;
        if (extent && !extent->empty()) {
            // The box standing in for the infinite half-space has to reach past the other operand:
            // a centre 10 away from the plane's origin and a largest extent of 6 give a reach of
            // 16 and a size of 64.
            const double reach = length(extent->centre() - plane->origin) + extent->largest_extent();
            if (std::isfinite(reach)) size = 4.0 * reach;
        }
        return bounded_polygons(mesh_half_space_box(mesh_frame(*plane), flag, size));
    }

    const StepModel& model_;
    PlaneAngleFactor angles_;
    std::uint32_t visits_ = 0;
};

}  // namespace

bool is_csg_solid_instance(const StepModel& model, std::uint64_t id)
{
    const std::optional<InstanceRef> ref = instance_by_id(model, id);
    if (!ref) return false;
    const std::string_view name = instance_entity_name(*ref);
    return std::find(kCsgSolidNames.begin(), kCsgSolidNames.end(), name) != kCsgSolidNames.end();
}

std::optional<TriangleMesh> csg_item_mesh(const StepModel& model, std::uint64_t id)
{
    CsgEvaluator evaluator(model);
    std::optional<std::vector<CsgPolygon>> polygons = evaluator.tree(id, 0, std::nullopt);
    // None means part of the tree could not be read; an evaluation that leaves no polygons is not
    // a failure and still goes on to the mesh conversion.
    if (!polygons) return std::nullopt;
    return csg_polygons_to_mesh(*polygons);
}

std::optional<TriangleMesh> csg_primitive_mesh(InstanceRef ref, double angle_factor)
{
    const std::string_view name = instance_entity_name(ref);
    Numbers n;
    if (name == "BLOCK" || name == "RIGHT_ANGULAR_WEDGE") {
        const std::optional<Frame> frame = placement_frame(ref, "position");
        const double x = n.get(ref, "x");
        const double y = n.get(ref, "y");
        const double z = n.get(ref, "z");
        if (!frame || !n.ok) return std::nullopt;
        if (name == "BLOCK") return mesh_box(mesh_frame(*frame), x, y, z);
        // The wedge mesher needs a length it can clamp the top edge into.
        if (!(x >= 0.0)) return std::nullopt;
        return mesh_wedge(mesh_frame(*frame), x, y, z, attribute_number(ref, "ltx").value_or(0.0));
    }
    if (name == "SPHERE") {
        const std::optional<Vec3> centre = point_attribute(ref, "centre");
        const double radius = n.get(ref, "radius");
        if (!centre || !n.ok) return std::nullopt;
        return mesh_sphere(*centre, kCsgSegments, radius);
    }
    if (name == "TORUS" || name == "RIGHT_CIRCULAR_CONE" || name == "RIGHT_CIRCULAR_CYLINDER") {
        const std::optional<Frame> frame = read_axis1_frame(ref);
        if (name == "TORUS") {
            const double major = n.get(ref, "major_radius");
            const double minor = n.get(ref, "minor_radius");
            if (!frame || !n.ok) return std::nullopt;
            return mesh_torus(mesh_frame(*frame), kCsgSegments, major, minor);
        }
        const double height = n.get(ref, "height");
        const double radius = n.get(ref, "radius");
        if (name == "RIGHT_CIRCULAR_CYLINDER") {
            if (!frame || !n.ok) return std::nullopt;
            return mesh_cylinder(mesh_frame(*frame), kCsgSegments, height, radius);
        }
        // The semi-angle is a plane angle in the file's unit, as for conical surfaces.
        const double semi_angle = n.get(ref, "semi_angle") * angle_factor;
        if (!frame || !n.ok) return std::nullopt;
        return mesh_cone_by_semi_angle(mesh_frame(*frame), kCsgSegments, height, radius, semi_angle);
    }
    return std::nullopt;
}

// Goes through the values by kind instead of by attribute name: a point gives the origin,
// directions fill the axes in the order they stand, and a positive Real is the scale. Only a
// missing origin fails; absent axes and scale have defaults.
std::optional<Frame> read_transformation_operator(InstanceRef ref)
{
    const StepModel& model = *ref.model;
    std::optional<Vec3> origin;
    std::vector<Vec3> axes;
    double scale = 1.0;
    for (const StepValue& v : instance_values(ref)) {
        if (v.is(StepValueTag::Real)) {
            if (v.real_value() > 0.0) scale = v.real_value();
            continue;
        }
        if (!v.is(StepValueTag::Ref)) continue;
        const std::optional<InstanceRef> target = instance_by_id(model, v.ref_id());
        if (!target) continue;
        const std::string_view name = instance_entity_name(*target);
        if (name == "CARTESIAN_POINT") {
            if (const std::optional<Vec3> p = read_point_coordinates(*target, "coordinates")) origin = *p;
        } else if (name == "DIRECTION") {
            // An unreadable direction still takes its place as z, so that the ones after it do not
            // move up.
            axes.push_back(read_direction(*target).value_or(Vec3{0.0, 0.0, 1.0}));
        }
    }
    if (!origin) return std::nullopt;
    const Vec3 a1 = axes.size() > 0 ? axes[0] : Vec3{1.0, 0.0, 0.0};
    const Vec3 a2 = axes.size() > 1 ? axes[1] : Vec3{0.0, 1.0, 0.0};
    const Vec3 a3 = axes.size() > 2 ? axes[2] : cross(a1, a2);
    // The scale goes into the axis lengths: unit directions with a scale of 2 give axes 2 long.
    // Such a frame is not orthonormal, so its transform must not go to invert_rigid_transform.
    return Frame{*origin, a1 * scale, a2 * scale, a3 * scale};
}

std::vector<CsgPolygon> transform_point_lists(std::vector<CsgPolygon> polygons, const Frame& frame)
{
    const Transform t = transform_from_frame(frame);
    const bool mirrors = transform_determinant(t) < 0.0;
    std::vector<CsgPolygon> out;
    out.reserve(polygons.size());
    for (CsgPolygon& p : polygons) {
        for (Vec3& v : p.vertices) v = apply_point(t, v);
        // A mirroring frame, such as one with x and y unchanged and (0, 0, -1) as third axis,
        // reverses the winding of a polygon; turning the vertex order back keeps its outside
        // facing out.
        if (mirrors) std::reverse(p.vertices.begin(), p.vertices.end());
        // The plane is computed anew from the moved vertices; a polygon that yields none is
        // dropped, so out may hold fewer than came in.
        if (std::optional<CsgPolygon> placed = csg_polygon_plane(std::move(p.vertices))) out.push_back(std::move(*placed));
    }
    return out;
}

}  // namespace morvalden
