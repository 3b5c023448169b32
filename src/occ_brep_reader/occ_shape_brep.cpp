#include "occ_brep_reader/occ_shape_brep.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>

#include "occ_brep_reader/brep_mesh_records.h"
#include "occ_brep_reader/occ_geometry.h"
#include "occ_brep_reader/occ_placement_key.h"
#include "brep_model/transform/brep_transform.h"
#include "core/bounds.h"
#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/flatten/curve_flatten.h"
#include "core/number_text.h"
#include "core/nurbs/bezier_split.h"
#include "core/nurbs/curve_box.h"
#include "core/nurbs/knots.h"
#include "core/nurbs/nurbs_surface_points.h"
#include "core/numeric.h"
#include "core/flatten/curve_beziers.h"

namespace morvalden {
namespace {

const Transform* location_at(const OccBrepFile& file, std::optional<std::uint64_t> index) noexcept
{
    if (!index || *index >= file.locations.size()) return nullptr;
    return &file.locations[static_cast<std::size_t>(*index)].transform;
}

// `outer` after the location (which acts first); `outer` alone without one.
Transform placed_by(const OccBrepFile& file, const Transform& outer, std::optional<std::uint64_t> location) noexcept
{
    const Transform* l = location_at(file, location);
    return l ? compose_transforms(outer, *l) : outer;
}

const OccShape* shape_of_kind(const OccBrepFile& file, std::uint64_t index, OccShapeKind kind) noexcept
{
    if (index >= file.shapes.size()) return nullptr;
    const OccShape& s = file.shapes[static_cast<std::size_t>(index)];
    return s.kind == kind ? &s : nullptr;
}

std::string truncation_note()
{
    std::string m = "shapes placed more than ";
    append_number(m, kMaxPlacedShapes);
    m += " times; the rest were left out";
    return m;
}

struct EdgeUse {
    std::optional<std::pair<std::uint64_t, std::uint64_t>> vertices;  // (start, end) in the use's direction
    std::optional<std::pair<Vec3, Vec3>> vertex_points;               // placed, in the use's direction
    bool pcurve_form = false;
    Curve curve;  // the pcurve, or the 3-D curve of the polyline form
    double t0 = 0.0;
    double t1 = 0.0;
    Vec3 uv_start;
    Vec3 uv_end;
    std::vector<Vec3> polyline;
    bool keep_curve = false;
    std::uint64_t edge_id = 0;
    bool reversed = false;
};

std::optional<std::pair<std::uint64_t, std::uint64_t>> edge_vertices(const OccBrepFile& file, const OccShape& edge,
                                                                     bool reversed)
{
    std::optional<std::uint64_t> forward, backward;
    for (const OccShapeRef& ref : edge.children) {
        if (!shape_of_kind(file, ref.shape, OccShapeKind::Vertex)) continue;
        if (ref.orientation == OccOrientation::Forward && !forward) forward = ref.shape;
        if (ref.orientation == OccOrientation::Reversed && !backward) backward = ref.shape;
    }
    if (!forward || !backward) return std::nullopt;
    if (reversed) return std::pair{*backward, *forward};
    return std::pair{*forward, *backward};
}

// The placed points of the edge's forward and reversed vertices, when both
// have one: the edges that meet at a vertex end where it is, while their
// curves and trims only come within the file's tolerances of it.
std::optional<std::pair<Vec3, Vec3>> edge_vertex_points(const OccBrepFile& file, const OccShape& edge,
                                                        const Transform& edge_placement)
{
    std::optional<Vec3> forward, backward;
    for (const OccShapeRef& ref : edge.children) {
        const OccShape* v = shape_of_kind(file, ref.shape, OccShapeKind::Vertex);
        if (!v || !v->point) continue;
        const Vec3 p = apply_point(placed_by(file, edge_placement, ref.location), *v->point);
        if (ref.orientation == OccOrientation::Forward && !forward) forward = p;
        if (ref.orientation == OccOrientation::Reversed && !backward) backward = p;
    }
    if (!forward || !backward) return std::nullopt;
    return std::pair{*forward, *backward};
}

// How far a flattened edge end may lie from its vertex and still be moved
// onto it: the larger of the tolerances the file gives the edge and the vertex.
double vertex_reach(const OccBrepFile& file, const OccShape& edge) noexcept
{
    double reach = edge.tolerance;
    for (const OccShapeRef& ref : edge.children) {
        if (const OccShape* v = shape_of_kind(file, ref.shape, OccShapeKind::Vertex)) reach = std::fmax(reach, v->tolerance);
    }
    return reach;
}

bool nearly_same_transform(const Transform& a, const Transform& b) noexcept
{
    const double scale = 1.0 + length(a.translation) + length(b.translation);
    return length(a.x - b.x) < 1e-9 && length(a.y - b.y) < 1e-9 && length(a.z - b.z) < 1e-9 &&
           length(a.translation - b.translation) < 1e-9 * scale;
}

// One surface record may carry several faces at different locations, and an
// edge on two of them then has a trim for each: the one whose location puts
// the surface where this face has it is the right one. Without such a match
// the first trim on the surface serves.
const OccEdgeCurve::CurveOnSurface* pcurve_on(const OccBrepFile& file, const OccShape& edge, std::uint64_t surface,
                                              const Transform& surface_in_edge_frame) noexcept
{
    const OccEdgeCurve::CurveOnSurface* first = nullptr;
    for (const OccEdgeCurve& c : edge.edge_curves) {
        const auto* on = std::get_if<OccEdgeCurve::CurveOnSurface>(&c.kind);
        if (!on || on->surface != surface) continue;
        const Transform* l = location_at(file, on->location);
        if (nearly_same_transform(l ? *l : Transform{}, surface_in_edge_frame)) return on;
        if (!first) first = on;
    }
    return first;
}

const OccEdgeCurve::Curve3d* first_curve_3d(const OccShape& edge) noexcept
{
    for (const OccEdgeCurve& c : edge.edge_curves) {
        if (const auto* c3 = std::get_if<OccEdgeCurve::Curve3d>(&c.kind)) return c3;
    }
    return nullptr;
}

std::pair<double, double> coedge_range(const Curve& c, double first, double last) noexcept
{
    if (c.as<Curve::Line>()) return {0.0, 1.0};
    return {first, last};
}

// Ids of placed edges: an edge's own shape index for its first placement, so
// that every face that shares it names the same edge; a fresh id past the shape
// indices for each further placement of it. Two paths may place an edge by
// locations that cancel (a face placed by L whose wire is placed by L^-1):
// multiplied out, the products differ by roundings, yet they are one
// placement, and the faces on both sides must share the edge. So a placement
// not met exactly before is compared with the edge's earlier ones; only the
// first kNearPlacementChecks of them, which keeps an edge instanced many times
// from costing the square of its instances.
class EdgeIds {
public:
    explicit EdgeIds(std::uint64_t shape_count) : next_(shape_count) {}

    std::uint64_t id(std::uint64_t edge, const Transform& placement)
    {
        const OccPlacementKey key = occ_placement_key(edge, placement);
        const std::size_t key_hash = ids_.hash(key);
        if (const std::uint64_t found = ids_.find(key, key_hash); found != ids_.kAbsent) return found;
        const auto fresh = static_cast<std::uint32_t>(chains_.size());
        const std::uint32_t slot = slots_.insert(edge, fresh);
        if (slot == fresh) chains_.push_back({});
        Chain& chain = chains_[slot];
        std::optional<std::uint64_t> id;
        std::uint32_t at = chain.head;
        for (std::size_t i = 0; i < kNearPlacementChecks && at != kEnd && !id; ++i, at = known_[at].next) {
            if (nearly_same_transform(known_[at].placement, placement)) id = known_[at].id;
        }
        if (!id) {
            id = chain.head == kEnd ? edge : next_++;
            if (known_.size() >= kEnd) fail("edge placements: too many to number");
            const auto added = static_cast<std::uint32_t>(known_.size());
            known_.push_back({placement, *id, kEnd});
            if (chain.head == kEnd) {
                chain.head = added;
            } else {
                known_[chain.tail].next = added;
            }
            chain.tail = added;
        }
        ids_.insert(key, key_hash, *id);
        return *id;
    }

private:
    static constexpr std::size_t kNearPlacementChecks = 64;
    static constexpr std::uint32_t kEnd = 0xFFFFFFFF;

    struct Known {
        Transform placement;
        std::uint64_t id = 0;
        std::uint32_t next = kEnd;  // the edge's next placement in order met
    };
    struct Chain {
        std::uint32_t head = kEnd;
        std::uint32_t tail = kEnd;
    };

    std::uint64_t next_;
    // The placements met so far of each edge met, chained in the order they
    // came through one list for all edges: a shape of a large file uses few
    // of its edges, and a list per shape of the file would cost each
    // conversion the whole file.
    FlatIndexMap<std::uint64_t, WordHash> slots_;
    std::vector<Chain> chains_;
    std::vector<Known> known_;
    FlatIndexMap<OccPlacementKey, OccPlacementKeyHash, std::uint64_t> ids_;
};

struct FaceContext {
    const OccBrepFile& file;
    std::uint64_t surface_index;
    Transform surface_frame;  // where the face's surface stands, from the start shape
    std::optional<double> cone_semi_angle;  // the face lies on a cone
    std::vector<std::string>& notes;
};

// An internal edge lies inside its face, with material on both sides (a
// section line a boolean left behind); an external one lies outside it. Neither
// bounds the face: taken into a loop, an internal edge would cut a slit into
// the face that no neighbour closes, as no other face uses the edge.
bool bounds_material(const OccShapeRef& ref) noexcept
{
    return ref.orientation == OccOrientation::Forward || ref.orientation == OccOrientation::Reversed;
}

std::optional<EdgeUse> make_edge_use(const FaceContext& face, const OccShapeRef& ref, const Transform& wire_transform,
                                     bool wire_reversed, EdgeIds& ids)
{
    const OccBrepFile& file = face.file;
    const OccShape* edge = shape_of_kind(file, ref.shape, OccShapeKind::Edge);
    if (!edge) return std::nullopt;
    EdgeUse use;
    use.reversed = wire_reversed != (ref.orientation == OccOrientation::Reversed);
    use.vertices = edge_vertices(file, *edge, use.reversed);
    const Transform edge_placement = placed_by(file, wire_transform, ref.location);
    use.edge_id = ids.id(ref.shape, edge_placement);
    const std::optional<std::pair<Vec3, Vec3>> ends = edge_vertex_points(file, *edge, edge_placement);
    if (ends) use.vertex_points = use.reversed ? std::pair{ends->second, ends->first} : *ends;

    const Transform surface_in_edge_frame = compose_transforms(rigid_inverse(edge_placement), face.surface_frame);
    if (const OccEdgeCurve::CurveOnSurface* on = pcurve_on(file, *edge, face.surface_index, surface_in_edge_frame)) {
        const std::uint64_t index = (on->closed && use.reversed) ? on->pcurve2 : on->pcurve;
        if (index >= file.curves_2d.size()) return std::nullopt;
        std::optional<Curve> c =
            convert_occ_curve(file.curves_2d[static_cast<std::size_t>(index)], std::pair{on->first, on->last}, face.notes);
        if (!c) return std::nullopt;
        std::tie(use.t0, use.t1) = coedge_range(*c, on->first, on->last);
        use.curve = face.cone_semi_angle ? occ_cone_pcurve(std::move(*c), *face.cone_semi_angle) : std::move(*c);
        use.pcurve_form = true;
        use.uv_start = evaluate_curve_point(use.curve, use.t0);
        use.uv_end = evaluate_curve_point(use.curve, use.t1);
        if (use.reversed) std::swap(use.uv_start, use.uv_end);
        return use;
    }

    const OccEdgeCurve::Curve3d* c3 = first_curve_3d(*edge);
    if (!c3 || c3->curve >= file.curves.size()) return std::nullopt;
    std::optional<Curve> c =
        convert_occ_curve(file.curves[static_cast<std::size_t>(c3->curve)], std::pair{c3->first, c3->last}, face.notes);
    if (!c) return std::nullopt;
    std::tie(use.t0, use.t1) = coedge_range(*c, c3->first, c3->last);
    const Transform curve_transform = placed_by(file, edge_placement, c3->location);
    const Curve& curve = *c;
    const auto samples =
        flatten_parameter_range([&curve](double t) { return evaluate_curve_point(curve, t); }, use.t0, use.t1);
    if (samples.size() < 2) return std::nullopt;
    use.polyline.reserve(samples.size());
    for (const ParameterSample& s : samples) use.polyline.push_back(apply_point(curve_transform, s.point));
    if (ends) {
        const double reach = vertex_reach(file, *edge);
        if (distance(use.polyline.front(), ends->first) <= reach) use.polyline.front() = ends->first;
        if (distance(use.polyline.back(), ends->second) <= reach) use.polyline.back() = ends->second;
    }
    use.keep_curve = is_near_identity(curve_transform);
    use.curve = std::move(*c);
    return use;
}

// Orders the uses of one wire by their shared vertices; uses that connect to
// nothing follow in collection order, so every use ends in the loop.
std::vector<std::size_t> chain_edge_uses(const std::vector<EdgeUse>& uses)
{
    std::vector<std::size_t> order;
    order.reserve(uses.size());
    std::vector<bool> taken(uses.size(), false);
    // (start vertex, use) of the uses with vertices, by vertex and then in
    // collection order: a wire's few uses need no hash table.
    std::vector<std::pair<std::uint64_t, std::size_t>> by_start;
    by_start.reserve(uses.size());
    for (std::size_t i = 0; i < uses.size(); ++i) {
        if (uses[i].vertices) by_start.emplace_back(uses[i].vertices->first, i);
    }
    std::sort(by_start.begin(), by_start.end());
    std::size_t first_free = 0;
    // The current end: its vertex when known, and its (u, v) point when the
    // use that made it had a trim.
    bool end_known = false, end_has_uv = false;
    std::uint64_t end_vertex = 0;
    Vec3 end_uv;
    while (order.size() < uses.size()) {
        bool picked = false;
        std::size_t pick = 0;
        if (end_known) {
            {
                double best = 0.0;
                auto at = std::lower_bound(by_start.begin(), by_start.end(), std::pair{end_vertex, std::size_t{0}});
                for (; at != by_start.end() && at->first == end_vertex; ++at) {
                    const std::size_t i = at->second;
                    if (taken[i]) continue;
                    const double d = (end_has_uv && uses[i].pcurve_form) ? distance(uses[i].uv_start, end_uv) : 0.0;
                    if (!picked || d < best) {
                        pick = i;
                        best = d;
                        picked = true;
                    }
                    if (!end_has_uv) break;
                }
            }
        }
        if (!picked) {
            while (taken[first_free]) ++first_free;
            pick = first_free;
        }
        taken[pick] = true;
        order.push_back(pick);
        const EdgeUse& u = uses[pick];
        end_known = u.vertices.has_value();
        end_has_uv = end_known && u.pcurve_form;
        if (end_known) end_vertex = u.vertices->second;
        if (end_has_uv) end_uv = u.uv_end;
    }
    return order;
}

std::uint64_t append_coedge(TrimmedBrep& brep, EdgeUse&& use)
{
    BrepCoedge c;
    c.edge = use.edge_id;
    c.reversed = use.reversed;
    if (use.pcurve_form) {
        c.pcurve = brep.pcurves.size();
        c.pcurve_t0 = use.t0;
        c.pcurve_t1 = use.t1;
        brep.pcurves.emplace_back(std::move(use.curve));
    } else {
        if (use.keep_curve) {
            c.curve = brep.curves.size();
            brep.curves.push_back(std::move(use.curve));
        }
        c.polyline = brep.polylines.size();
        brep.polylines.push_back(std::move(use.polyline));
    }
    brep.coedges.push_back(c);
    if (use.vertex_points) brep.coedge_ends[brep.coedges.size() - 1] = *use.vertex_points;
    return brep.coedges.size() - 1;
}

// The (u, v) points of a loop: its trims sampled, or on a plane its polylines
// projected. None when a polyline lies on another kind of surface.
std::optional<std::vector<Vec2>> loop_uv_points(const TrimmedBrep& brep, const BrepLoop& loop, const Surface& surface)
{
    std::vector<Vec2> points;
    for (std::uint64_t ci : loop.coedges) {
        const BrepCoedge& c = brep.coedges[static_cast<std::size_t>(ci)];
        if (const Curve* p = brep_pcurve_at(brep, c.pcurve)) {
            for (const Vec3& q : sample_curve_points(*p, c.pcurve_t0, c.pcurve_t1)) points.push_back({q.x, q.y});
            continue;
        }
        const std::vector<Vec3>* line = brep_polyline_at(brep, c.polyline);
        const Surface::Plane* plane = surface.as<Surface::Plane>();
        if (!line || !plane) return std::nullopt;
        const Frame& f = plane->frame;
        const double xx = length_squared(f.x_axis), yy = length_squared(f.y_axis);
        if (!(xx > 0.0) || !(yy > 0.0)) return std::nullopt;
        for (const Vec3& q : *line) points.push_back({dot(q - f.origin, f.x_axis) / xx, dot(q - f.origin, f.y_axis) / yy});
    }
    return points;
}

double polygon_area(const std::vector<Vec2>& points) noexcept
{
    double twice = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec2 a = points[i], b = points[(i + 1) % points.size()];
        twice += cross(a, b);
    }
    return std::fabs(0.5 * twice);
}

// The file does not promise that a face's first wire is its outer boundary.
// When another loop's (u, v) box holds every other loop and encloses more
// area than the first, that loop is the outer one; when nothing decides (a
// periodic face whose loops lie side by side), the file's order stands.
void order_loops_by_geometry(const TrimmedBrep& brep, std::vector<std::uint64_t>& face_loops, const Surface& surface)
{
    if (face_loops.size() < 2) return;
    std::vector<Box2> boxes;
    std::vector<double> areas;
    Box2 all;
    for (std::uint64_t li : face_loops) {
        const auto points = loop_uv_points(brep, brep.loops[static_cast<std::size_t>(li)], surface);
        if (!points || points->size() < 3) return;
        Box2 b;
        for (Vec2 p : *points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
            b.add(p);
            all.add(p);
        }
        boxes.push_back(b);
        areas.push_back(polygon_area(*points));
    }
    const double eps = 1e-9 * (1.0 + std::fabs(all.max.x - all.min.x) + std::fabs(all.max.y - all.min.y));
    const auto holds_all = [&](std::size_t i) {
        for (std::size_t j = 0; j < boxes.size(); ++j) {
            if (j == i) continue;
            if (boxes[i].min.x > boxes[j].min.x + eps || boxes[i].min.y > boxes[j].min.y + eps ||
                boxes[i].max.x < boxes[j].max.x - eps || boxes[i].max.y < boxes[j].max.y - eps) {
                return false;
            }
        }
        return true;
    };
    if (holds_all(0)) return;
    for (std::size_t i = 1; i < boxes.size(); ++i) {
        if (areas[i] > areas[0] && holds_all(i)) {
            std::swap(face_loops[0], face_loops[i]);
            return;
        }
    }
}

// Depth first over the (shape, placement) pairs under `start`, each once. A
// reference back to a shape on the current path is a cycle and is not
// followed. `visit(index, shape, placement, reversed)` says whether to go on
// into the shape's children. False when the walk stopped past the cap on
// placed shapes.
template <class Visit>
bool walk_placed_subtree(const OccBrepFile& file, std::uint64_t start, const Transform& placement, Visit&& visit)
{
    struct Item {
        Transform transform;
        std::uint64_t shape = 0;  // on a leaving item, the shape's entry in on_path
        bool reversed = false;
        bool leaving = false;  // marks the end of the shape's descendants
    };
    const std::uint64_t count = file.shapes.size();
    // How often each shape entered so far is on the path: one entry per shape
    // entered, not per shape of the file, as the walks under the many small
    // shapes of a large file would each pay for the whole file.
    FlatIndexMap<std::uint64_t, WordHash> entered;
    std::vector<std::uint32_t> on_path;
    FlatIndexMap<OccPlacementKey, OccPlacementKeyHash> visited;
    std::vector<Item> stack{{placement, start, false, false}};
    std::uint64_t placed = 0;
    while (!stack.empty()) {
        const Item item = stack.back();
        stack.pop_back();
        if (item.leaving) {
            --on_path[static_cast<std::size_t>(item.shape)];
            continue;
        }
        if (item.shape >= count) continue;
        if (const std::uint32_t e = entered.find(item.shape); e != entered.kAbsent && on_path[e] != 0) continue;
        // `placed` numbers the pairs met: a pair met before keeps its number.
        if (visited.insert(occ_placement_key(item.shape, item.transform), static_cast<std::uint32_t>(placed)) != placed) {
            continue;
        }
        if (++placed > kMaxPlacedShapes) return false;
        const OccShape& s = file.shapes[static_cast<std::size_t>(item.shape)];
        if (!visit(item.shape, s, item.transform, item.reversed)) continue;
        const auto fresh = static_cast<std::uint32_t>(on_path.size());
        const std::uint32_t e = entered.insert(item.shape, fresh);
        if (e == fresh) on_path.push_back(0);
        ++on_path[e];
        stack.push_back({Transform{}, e, false, true});
        for (const OccShapeRef& ref : s.children) {
            stack.push_back({placed_by(file, item.transform, ref.location), ref.shape,
                             item.reversed != (ref.orientation == OccOrientation::Reversed), false});
        }
    }
    return true;
}

}  // namespace

OccFaceCollection collect_subtree_faces(const OccBrepFile& file, std::uint64_t start)
{
    OccFaceCollection out;
    const auto visit = [&](std::uint64_t index, const OccShape& s, const Transform& placement, bool reversed) {
        if (s.kind != OccShapeKind::Face) return true;
        OccFaceUse use;
        use.placement = placement;
        use.surface_frame = placed_by(file, placement, s.surface_location);
        use.face = index;
        use.reversed = reversed;
        out.faces.push_back(use);
        return false;
    };
    out.truncated = !walk_placed_subtree(file, start, Transform{}, visit);
    return out;
}

TrimmedBrep convert_occ_shape_to_brep(const OccBrepFile& file, std::uint64_t start)
{
    TrimmedBrep brep;
    const OccFaceCollection collection = collect_subtree_faces(file, start);
    if (collection.truncated) add_brep_note(brep, truncation_note());
    // The lists grow to at most these sizes: one face, surface, loop, coedge
    // and trim for every face, bounding wire and edge of a face on a surface.
    std::size_t faces = 0, wires = 0, edges = 0;
    for (const OccFaceUse& use : collection.faces) {
        const OccShape& face = file.shapes[static_cast<std::size_t>(use.face)];
        if (!face.surface || *face.surface >= file.surfaces.size()) continue;
        ++faces;
        for (const OccShapeRef& wire_ref : face.children) {
            const OccShape* wire = shape_of_kind(file, wire_ref.shape, OccShapeKind::Wire);
            if (!wire || !bounds_material(wire_ref)) continue;
            ++wires;
            for (const OccShapeRef& edge_ref : wire->children) edges += bounds_material(edge_ref) ? 1 : 0;
        }
    }
    brep.faces.reserve(faces);
    brep.surfaces.reserve(faces);
    brep.loops.reserve(wires);
    brep.coedges.reserve(edges);
    brep.pcurves.reserve(edges);
    brep.coedge_ends.reserve(edges);
    EdgeIds ids(file.shapes.size());
    std::vector<EdgeUse> uses;  // of one wire at a time
    for (const OccFaceUse& use : collection.faces) {
        const OccShape& face = file.shapes[static_cast<std::size_t>(use.face)];
        if (!face.surface || *face.surface >= file.surfaces.size()) continue;
        std::optional<Surface> surface = convert_occ_surface(file.surfaces[static_cast<std::size_t>(*face.surface)], brep.notes);
        if (!surface) continue;
        std::optional<double> cone_angle;
        if (const auto* cone = surface->as<Surface::Cone>()) cone_angle = cone->semi_angle;
        // Elementary surfaces take their normal from the frame, which a mirror
        // maps along, so for them a left-handed frame and a mirroring placement
        // each turn the file's face sense over; the others keep the normal of
        // their parameters, as the file does.
        const bool elementary = surface->kind.index() <= 4;
        const bool mirrored = transform_determinant(use.surface_frame) < 0.0;
        const bool flip = elementary && (occ_frame_is_indirect(*surface) != mirrored);
        if (!is_near_identity(use.surface_frame)) {
            auto placed = transform_surface(std::move(*surface), use.surface_frame, mirrored);
            auto* done = std::get_if<TransformedSurface>(&placed);
            if (!done) continue;  // converted curves are never unsupported
            surface = std::move(done->surface);
        }

        const FaceContext context{file, *face.surface, use.surface_frame, cone_angle, brep.notes};
        std::vector<std::uint64_t> face_loops;
        for (const OccShapeRef& wire_ref : face.children) {
            const OccShape* wire = shape_of_kind(file, wire_ref.shape, OccShapeKind::Wire);
            if (!wire || !bounds_material(wire_ref)) continue;
            const Transform wire_transform = placed_by(file, use.placement, wire_ref.location);
            const bool wire_reversed = wire_ref.orientation == OccOrientation::Reversed;
            uses.clear();
            for (const OccShapeRef& edge_ref : wire->children) {
                if (!bounds_material(edge_ref)) continue;
                if (std::optional<EdgeUse> u = make_edge_use(context, edge_ref, wire_transform, wire_reversed, ids)) {
                    uses.push_back(std::move(*u));
                }
            }
            if (uses.empty()) continue;
            BrepLoop loop;
            for (std::size_t i : chain_edge_uses(uses)) loop.coedges.push_back(append_coedge(brep, std::move(uses[i])));
            face_loops.push_back(brep.loops.size());
            brep.loops.push_back(std::move(loop));
        }
        if (face_loops.empty()) continue;
        order_loops_by_geometry(brep, face_loops, *surface);
        for (std::size_t i = 0; i < face_loops.size(); ++i) brep.loops[static_cast<std::size_t>(face_loops[i])].is_hole = i != 0;
        BrepFace out;
        out.surface = brep.surfaces.size();
        out.loops = std::move(face_loops);
        out.reversed = use.reversed != flip;
        brep.surfaces.emplace_back(std::move(*surface));
        brep.faces.push_back(std::move(out));
    }
    return brep;
}

std::vector<CubicBezierSegment> occ_edge_curve_beziers(const OccBrepFile& file, std::uint64_t start)
{
    std::vector<CubicBezierSegment> out;
    std::vector<std::string> scratch;
    const OccFaceCollection collection = collect_subtree_faces(file, start);
    // Sized for every edge reference of the faces' wires, each a new placed
    // edge at most, up to a size past which growing costs little beside the walk.
    std::size_t edge_refs = 0;
    for (const OccFaceUse& use : collection.faces) {
        for (const OccShapeRef& wire_ref : file.shapes[static_cast<std::size_t>(use.face)].children) {
            if (const OccShape* wire = shape_of_kind(file, wire_ref.shape, OccShapeKind::Wire)) edge_refs += wire->children.size();
        }
    }
    FlatIndexMap<OccPlacementKey, OccPlacementKeyHash> visited(std::min<std::size_t>(edge_refs, std::size_t{1} << 16));
    for (const OccFaceUse& use : collection.faces) {
        const OccShape& face = file.shapes[static_cast<std::size_t>(use.face)];
        for (const OccShapeRef& wire_ref : face.children) {
            const OccShape* wire = shape_of_kind(file, wire_ref.shape, OccShapeKind::Wire);
            if (!wire) continue;
            const Transform wire_transform = placed_by(file, use.placement, wire_ref.location);
            for (const OccShapeRef& edge_ref : wire->children) {
                if (edge_ref.shape >= file.shapes.size()) continue;
                const Transform edge_placement = placed_by(file, wire_transform, edge_ref.location);
                const auto fresh = static_cast<std::uint32_t>(visited.size());
                if (visited.insert(occ_placement_key(edge_ref.shape, edge_placement), fresh) != fresh) continue;
                const OccEdgeCurve::Curve3d* c3 = first_curve_3d(file.shapes[static_cast<std::size_t>(edge_ref.shape)]);
                if (!c3 || c3->curve >= file.curves.size()) continue;
                const std::optional<Curve> curve = convert_occ_curve(file.curves[static_cast<std::size_t>(c3->curve)],
                                                                     std::pair{c3->first, c3->last}, scratch);
                if (!curve) continue;
                const Transform t = placed_by(file, edge_placement, c3->location);
                // The edge's segments go straight to the end of the list, then are placed there.
                const std::size_t from = out.size();
                if (const NurbsCurve* n = curve->as<Curve::Nurbs>()) {
                    for (const RangedCubicBezier& piece : nurbs_curve_to_cubic_beziers(*n)) {
                        const double a = piece.t0, b = piece.t1;
                        const double lo = std::fmax(a, c3->first), hi = std::fmin(b, c3->last);
                        if (!(lo + 1e-12 < hi)) continue;
                        if (std::fabs(lo - a) < 1e-9 && std::fabs(hi - b) < 1e-9) {
                            out.push_back(piece.bezier);
                        } else if (std::fabs(b - a) > 1e-12) {
                            out.push_back(cubic_bezier_subsegment(piece.bezier, (lo - a) / (b - a), (hi - a) / (b - a)));
                        }
                    }
                } else {
                    const std::vector<CubicBezierSegment> segments = curve_to_cubic_beziers(*curve, 0.001);
                    out.insert(out.end(), segments.begin(), segments.end());
                }
                for (std::size_t k = from; k < out.size(); ++k) {
                    CubicBezierSegment& s = out[k];
                    s.p0 = apply_point(t, s.p0);
                    s.p1 = apply_point(t, s.p1);
                    s.p2 = apply_point(t, s.p2);
                    s.p3 = apply_point(t, s.p3);
                }
            }
        }
    }
    return out;
}

Box3 occ_edge_curve_box(const OccBrepFile& file, std::uint64_t start, const Transform& placement)
{
    Box3 box;
    std::vector<std::string> scratch;
    const auto visit = [&](std::uint64_t, const OccShape& s, const Transform& at, bool) {
        if (s.kind == OccShapeKind::Edge) {
            const OccEdgeCurve::Curve3d* c3 = first_curve_3d(s);
            std::optional<Curve> curve;
            if (c3 && c3->curve < file.curves.size()) {
                curve = convert_occ_curve(file.curves[static_cast<std::size_t>(c3->curve)], std::pair{c3->first, c3->last},
                                          scratch);
            }
            if (curve) {
                const auto [t0, t1] = coedge_range(*curve, c3->first, c3->last);
                const Transform t = placed_by(file, at, c3->location);
                if (!is_near_identity(t)) {
                    auto moved = transform_curve(std::move(*curve), t);
                    curve.reset();
                    if (auto* done = std::get_if<Curve>(&moved)) curve = std::move(*done);
                }
                if (curve) {
                    const Box3 b = curve_box(*curve, t0, t1);
                    if (!b.empty()) {
                        box.add(b.min);
                        box.add(b.max);
                    }
                    return false;
                }
            }
        }
        if (s.kind == OccShapeKind::Vertex && s.point) {
            box.add(apply_point(at, *s.point));
            return false;
        }
        return true;
    };
    walk_placed_subtree(file, start, placement, visit);
    return box;
}

namespace {

// What bounds the points evaluate_surface_point can give for a NURBS surface:
// a point at (u, v) in knot spans (ku, kv) is a blend, with positive weights,
// of control points ku - p .. ku by kv - q .. kv alone (finite, non-decreasing
// knots), so it stays in their box, grown here by far more than the rounding
// of an evaluation. Absent for other surfaces, or when the net gives no such
// bound (an invalid record evaluates to its first control point).
// A control point times its weight, with the weight.
struct WeightedPoint {
    Vec3 point;
    double weight = 1.0;
};

// Along a direction of degree 1 a point blends the two control points of its
// span alone, so the points over [t0, t1] (in one span or a run of them) are
// blends of the net cut at t0 and t1: its first line is the blend of the first
// two at t0, its last the blend of the last two at t1 (positive weights stay
// positive). Its box, to the rounding of the cut, which the margin far
// exceeds, is much tighter than that of the uncut lines.
struct LinearCut {
    double at_first = 0.0, at_last = 0.0;  // t0, t1 as fractions of their spans

    static WeightedPoint blend(WeightedPoint a, WeightedPoint b, double f)
    {
        return {a.point * (1.0 - f) + b.point * f, a.weight * (1.0 - f) + b.weight * f};
    }
    WeightedPoint first(WeightedPoint a, WeightedPoint b) const { return blend(a, b, at_first); }
    WeightedPoint last(WeightedPoint a, WeightedPoint b) const { return blend(a, b, at_last); }
};

std::optional<LinearCut> linear_cut(std::uint64_t degree, std::span<const double> knots, std::uint64_t k0, std::uint64_t k1,
                                    double t0, double t1, double lo, double hi)
{
    if (degree != 1) return std::nullopt;
    const auto fraction = [&](std::uint64_t k, double t) -> std::optional<double> {
        const double a = knots[static_cast<std::size_t>(k)], b = knots[static_cast<std::size_t>(k) + 1];
        const double f = (clamp_value(t, lo, hi) - a) / (b - a);
        if (!(f >= 0.0 && f <= 1.0)) return std::nullopt;  // not in the span, or an empty span
        return f;
    };
    const std::optional<double> f0 = fraction(k0, t0), f1 = fraction(k1, t1);
    if (!f0 || !f1) return std::nullopt;
    return LinearCut{*f0, *f1};
}

struct NurbsNetBound {
    const NurbsSurface* surface = nullptr;
    std::array<double, 4> domain{};
    double margin = 0.0;
    Box3 whole;  // of the whole net, margin included

    static constexpr std::uint64_t kMostPartPoints = 64;

    // The bound of every evaluation in [u0, u1] x [v0, v1] (clamped as the
    // evaluation clamps them); the whole net's with the whole domain.
    Box3 over(double u0, double u1, double v0, double v1) const
    {
        const NurbsSurface& n = *surface;
        const auto span = [](const NurbsSurface& s, bool along_u, double t) {
            return along_u ? find_knot_span(s.count_u - 1, s.degree_u, s.knots_u, t)
                           : find_knot_span(s.count_v - 1, s.degree_v, s.knots_v, t);
        };
        const std::uint64_t ku0 = span(n, true, clamp_value(u0, domain[0], domain[1]));
        const std::uint64_t ku1 = span(n, true, clamp_value(u1, domain[0], domain[1]));
        const std::uint64_t kv0 = span(n, false, clamp_value(v0, domain[2], domain[3]));
        const std::uint64_t kv1 = span(n, false, clamp_value(v1, domain[2], domain[3]));
        // A wide part of the net costs more to box than it is likely to save.
        if ((ku1 - ku0 + n.degree_u + 1) * (kv1 - kv0 + n.degree_v + 1) > kMostPartPoints) return whole;
        // The control points are finite: plain comparisons make their box.
        Vec3 lo{}, hi{};
        bool first = true;
        const auto add = [&](Vec3 p) {
            if (first) {
                lo = hi = p;
                first = false;
                return;
            }
            lo = {p.x < lo.x ? p.x : lo.x, p.y < lo.y ? p.y : lo.y, p.z < lo.z ? p.z : lo.z};
            hi = {p.x > hi.x ? p.x : hi.x, p.y > hi.y ? p.y : hi.y, p.z > hi.z ? p.z : hi.z};
        };
        const std::optional<LinearCut> cut_u = linear_cut(n.degree_u, n.knots_u, ku0, ku1, u0, u1, domain[0], domain[1]);
        const std::optional<LinearCut> cut_v = linear_cut(n.degree_v, n.knots_v, kv0, kv1, v0, v1, domain[2], domain[3]);
        if (!cut_u && !cut_v) {
            for (std::uint64_t i = ku0 - n.degree_u; i <= ku1; ++i) {
                const Vec3* row = n.control_points.data() + i * n.count_v;
                for (std::uint64_t j = kv0 - n.degree_v; j <= kv1; ++j) add(row[j]);
            }
        } else {
            const auto at = [&n](std::uint64_t i, std::uint64_t j) {
                const std::size_t k = static_cast<std::size_t>(i * n.count_v + j);
                return WeightedPoint{n.control_points[k] * n.weights[k], n.weights[k]};
            };
            const auto row_point = [&](std::uint64_t i, std::uint64_t j) {
                if (cut_u && i == ku0 - 1) return cut_u->first(at(i, j), at(i + 1, j));
                if (cut_u && i == ku1) return cut_u->last(at(i - 1, j), at(i, j));
                return at(i, j);
            };
            for (std::uint64_t i = ku0 - n.degree_u; i <= ku1; ++i) {
                for (std::uint64_t j = kv0 - n.degree_v; j <= kv1; ++j) {
                    WeightedPoint h = row_point(i, j);
                    if (cut_v && j == kv0 - 1) h = cut_v->first(h, row_point(i, j + 1));
                    if (cut_v && j == kv1) h = cut_v->last(row_point(i, j - 1), h);
                    add(h.point / h.weight);
                }
            }
        }
        Box3 box;
        box.min = lo - Vec3{margin, margin, margin};
        box.max = hi + Vec3{margin, margin, margin};
        return box;
    }
};

std::optional<NurbsNetBound> nurbs_net_bound(const Surface& surface)
{
    const auto* n = surface.as<Surface::Nurbs>();
    if (!n || n->control_points.empty()) return std::nullopt;
    const std::optional<std::array<double, 4>> domain = nurbs_surface_ordered_domain(*n);
    if (!domain || n->control_points.size() != n->count_u * n->count_v) return std::nullopt;
    if (!knots_finite_and_ordered(n->knots_u) || !knots_finite_and_ordered(n->knots_v)) return std::nullopt;
    if (n->weights.size() != n->control_points.size()) return std::nullopt;
    double lightest = 1.0, heaviest = 1.0;
    for (std::size_t i = 0; i < n->weights.size(); ++i) {
        const double w = n->weights[i];
        if (!(w > 0.0) || !std::isfinite(w)) return std::nullopt;
        lightest = i == 0 ? w : std::min(lightest, w);
        heaviest = i == 0 ? w : std::max(heaviest, w);
    }
    double largest = 0.0;
    Box3 whole;
    for (const Vec3& p : n->control_points) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) return std::nullopt;
        largest = std::max({largest, std::fabs(p.x), std::fabs(p.y), std::fabs(p.z)});
        whole.add(p);
    }
    const double margin = 1e-9 * largest * (heaviest / lightest);
    if (!std::isfinite(margin)) return std::nullopt;
    whole.min = whole.min - Vec3{margin, margin, margin};
    whole.max = whole.max + Vec3{margin, margin, margin};
    return NurbsNetBound{n, *domain, margin, whole};
}

// The same for a cylinder or a cone: a point is O + rho radial(u) + v z with
// |radial(u)| at most |x| + |y| per coordinate and rho = r + v tan(a) (r on a
// cylinder) between its values at the ends of the v range; the margin again
// far exceeds the rounding of an evaluation.
struct RoundBound {
    Frame frame;
    double radius = 0.0;
    double slope = 0.0;  // tan(a); 0 on a cylinder

    std::optional<Box3> over(double v0, double v1) const
    {
        const double rho = std::max(std::fabs(radius + v0 * slope), std::fabs(radius + v1 * slope));
        const double vmax = std::max(std::fabs(v0), std::fabs(v1));
        const Vec3 o = frame.origin, x = frame.x_axis, y = frame.y_axis, z = frame.z_axis;
        const double reach[3] = {rho * (std::fabs(x.x) + std::fabs(y.x)), rho * (std::fabs(x.y) + std::fabs(y.y)),
                                 rho * (std::fabs(x.z) + std::fabs(y.z))};
        const double size = std::max({std::fabs(o.x), std::fabs(o.y), std::fabs(o.z)}) +
                            std::max({reach[0], reach[1], reach[2]}) +
                            vmax * std::max({std::fabs(z.x), std::fabs(z.y), std::fabs(z.z)});
        const double margin = 1e-9 * size;
        if (!std::isfinite(margin)) return std::nullopt;
        Box3 box;
        for (const double v : {v0, v1}) box.add(o + v * z);
        const Vec3 grow{reach[0] + margin, reach[1] + margin, reach[2] + margin};
        box.min = box.min - grow;
        box.max = box.max + grow;
        return box;
    }
};

std::optional<RoundBound> round_bound(const Surface& surface)
{
    if (const auto* c = surface.as<Surface::Cylinder>()) return RoundBound{c->frame, c->radius, 0.0};
    if (const auto* c = surface.as<Surface::Cone>()) return RoundBound{c->frame, c->radius, std::tan(c->semi_angle)};
    return std::nullopt;
}

// The axes whose side could still be the largest, and so must come out exact.
struct LiveAxes {
    bool x = true, y = true, z = true;
};

bool holds(const Box3& outer, const Box3& inner, LiveAxes live) noexcept
{
    return (!live.x || (outer.min.x <= inner.min.x && inner.max.x <= outer.max.x)) &&
           (!live.y || (outer.min.y <= inner.min.y && inner.max.y <= outer.max.y)) &&
           (!live.z || (outer.min.z <= inner.min.z && inner.max.z <= outer.max.z));
}

// An axis whose side can grow no longer than `reach` (the box of every point
// still to come together with those so far) while another side is already
// longer can never give the largest side: the points beyond it along that
// axis alone need not be evaluated. The largest side is never passed over,
// as its reach is at least its final length, so it comes out exact, and
// every other side no longer than it was.
LiveAxes live_axes(const Box3& box, const std::optional<Box3>& reach) noexcept
{
    if (!reach || box.empty()) return {};
    const Vec3 now = box.extent();
    const double longest = std::max({now.x, now.y, now.z});
    const Vec3 most = reach->max - reach->min;
    return {!(most.x < longest), !(most.y < longest), !(most.z < longest)};
}

}  // namespace

double occ_brep_boundary_size(const TrimmedBrep& brep)
{
    Box3 box;
    const auto add_finite = [&box](Vec3 p) {
        if (std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) box.add(p);
    };
    for (const std::vector<Vec3>& line : brep.polylines) {
        for (const Vec3& p : line) add_finite(p);
    }
    // The box of finite points does not depend on the order they come in (but
    // for the sign of a zero bound, which no side length shows), so the faces
    // whose points are cheap go first: the box they make lets more trims of
    // NURBS faces, whose points are dear, be passed over whole.
    // Known once the cheap faces are in: how far the NURBS faces can reach.
    std::optional<Box3> reach;
    const auto add_face = [&](const BrepFace& face, const Surface& surface, const NurbsNetBound* net) {
        const std::optional<RoundBound> round = round_bound(surface);
        // A NURBS surface's record is checked once for all its points.
        std::optional<NurbsSurfacePoints> nurbs_points;
        if (const auto* nurbs = surface.as<Surface::Nurbs>()) nurbs_points.emplace(*nurbs);
        const auto surface_point = [&](double u, double v) {
            return nurbs_points ? nurbs_points->point(u, v) : evaluate_surface_point(surface, u, v);
        };
        for (std::uint64_t li : face.loops) {
            const BrepLoop* loop = brep_loop_at(brep, li);
            if (!loop) continue;
            for (std::uint64_t ci : loop->coedges) {
                const BrepCoedge* c = brep_coedge_at(brep, ci);
                const Curve* p = c ? brep_pcurve_at(brep, c->pcurve) : nullptr;
                if (!p) continue;
                // A straight trim samples to its two ends, which on a closed
                // surface may be one point (the seams of a whole torus): the
                // quarters between the samples carry it round the surface.
                const std::vector<Vec3> uvs = sample_curve_points(*p, c->pcurve_t0, c->pcurve_t1);
                // The points of a run of samples, the quarters between them
                // too, lie in the (u, v) box of its samples, and so in the
                // surface's bound over that box: where the box so far holds
                // that bound they are passed over, the whole trim at once or
                // (on a NURBS surface, whose points are dear) a step at a time.
                const auto held = [&](std::size_t first, std::size_t last) {
                    Box3 uv_box;
                    for (std::size_t k = first; k <= last; ++k) {
                        if (!std::isfinite(uvs[k].x) || !std::isfinite(uvs[k].y)) return false;
                        uv_box.add(uvs[k]);
                    }
                    if (net) {
                        return holds(box, net->over(uv_box.min.x, uv_box.max.x, uv_box.min.y, uv_box.max.y),
                                     live_axes(box, reach));
                    }
                    const std::optional<Box3> b = round->over(uv_box.min.y, uv_box.max.y);
                    return b && holds(box, *b, LiveAxes{});
                };
                if ((net || round) && !uvs.empty() && held(0, uvs.size() - 1)) continue;
                // Steps are tried while they are passed over now and then:
                // on a trim along the outside, every test would be lost.
                int misses = 0;
                for (std::size_t i = 0; i < uvs.size(); ++i) {
                    if (net && misses < 3) {
                        if (held(i, std::min(i + 1, uvs.size() - 1))) {
                            misses = 0;
                            continue;
                        }
                        ++misses;
                    }
                    add_finite(surface_point(uvs[i].x, uvs[i].y));
                    if (i + 1 == uvs.size()) break;
                    for (const double f : {0.25, 0.5, 0.75}) {
                        const Vec3 uv = uvs[i] + (uvs[i + 1] - uvs[i]) * f;
                        add_finite(surface_point(uv.x, uv.y));
                    }
                }
            }
        }
    };
    std::vector<std::pair<const BrepFace*, const Surface*>> nurbs_faces;
    for (const BrepFace& face : brep.faces) {
        const Surface* surface = brep_surface_at(brep, face.surface);
        if (!surface) continue;
        if (surface->as<Surface::Nurbs>()) {
            nurbs_faces.emplace_back(&face, surface);
            continue;
        }
        add_face(face, *surface, nullptr);
    }
    std::vector<std::optional<NurbsNetBound>> nets;
    nets.reserve(nurbs_faces.size());
    reach = box;
    for (const auto& [face, surface] : nurbs_faces) {
        nets.push_back(nurbs_net_bound(*surface));
        if (!nets.back()) {
            reach.reset();
        } else if (reach) {
            reach->add(nets.back()->whole.min);
            reach->add(nets.back()->whole.max);
        }
    }
    for (std::size_t i = 0; i < nurbs_faces.size(); ++i) {
        const auto& [face, surface] = nurbs_faces[i];
        const std::optional<NurbsNetBound>& net = nets[i];
        // Its boundary cannot reach beyond the box so far: nothing to sample.
        if (net && holds(box, net->whole, live_axes(box, reach))) continue;
        add_face(*face, *surface, net ? &*net : nullptr);
    }
    const double size = box.largest_extent();
    return (size > 0.0 && std::isfinite(size)) ? size : 1.0;
}

}  // namespace morvalden
