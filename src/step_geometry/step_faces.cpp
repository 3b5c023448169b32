#include "step_geometry/step_faces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "brep_model/transform/brep_transform.h"
#include "brep_model/trimmed_brep/edge_beziers.h"
#include "codec/utf8_text.h"
#include "core/error.h"
#include "core/flatten/curve_flatten.h"
#include "core/nurbs/closest_parameter.h"
#include "core/nurbs/surface.h"
#include "core/point_hash.h"
#include "core/work_pool.h"
#include "step_file/instance_queries.h"
#include "step_geometry/cone_nappe.h"
#include "step_geometry/step_placement.h"
#include "step_geometry/step_surface.h"
#include "step_geometry/step_values.h"

namespace morvalden {

namespace {

// The closest searches of the NURBS curves of the last few edges read, by
// the curve's bits: some writers split a curve into edges that each carry a
// copy of the whole curve, one after another along a loop, and those edges
// then share its samples and the answer at each vertex two of them meet at.
// Most curves belong to one edge, so a curve is copied only where that pays:
// the first edge's search, on the curve it brought, is kept with a copy
// where it took the samples (the vertex two edges meet at is then not
// searched again), and a curve is otherwise copied when a second edge brings
// it. Only the last few are kept, each holding its samples.
class EdgeCurveSearches {
public:
    NurbsCurveVertexSearch* for_curve(const Curve& curve)
    {
        const auto* nurbs = innermost_curve(curve).curve->as<Curve::Nurbs>();
        settle_lent(false);
        if (!nurbs || !nurbs_curve_is_valid(*nurbs)) return nullptr;
        const Mark mark = mark_of(*nurbs);
        for (Slot& slot : slots_) {
            if (slot.mark != mark) continue;
            if (slot.search && slot.search->searches_copy_of(*nurbs)) return &*slot.search;
            if (!slot.search) return &slot.search.emplace(*nurbs);
        }
        // The first edge searches the curve it brought, which goes with the
        // edge: keep() copies it where the search has taken its samples.
        Slot& slot = slots_[next_];
        next_ = (next_ + 1) % slots_.size();
        slot.mark = mark;
        slot.search.reset();
        lent_ = &slot.search.emplace(*nurbs, NurbsCurveVertexSearch::Borrowed{});
        return lent_;
    }

    // After the edge for_curve() last answered: a search on a curve lent by
    // that edge keeps a copy of it where the samples are taken, else leaves
    // only its mark, as copying would cost more than a second edge saves.
    void keep() { settle_lent(true); }

private:
    // A search still lent when the next edge comes belongs to an edge whose
    // read threw: its curve is gone, and only the mark stays.
    void settle_lent(bool copy)
    {
        if (!lent_) return;
        for (Slot& slot : slots_) {
            if (!slot.search || &*slot.search != lent_) continue;
            if (copy && slot.search->sampled()) {
                slot.search->keep_copy();
            } else {
                slot.search.reset();
            }
        }
        lent_ = nullptr;
    }

    // What tells curves apart cheaply: their sizes and their first and last
    // control points, to the bit.
    struct Mark {
        std::uint64_t degree = 0, points = 0;
        PointKey first, last;
        friend bool operator==(const Mark&, const Mark&) = default;
    };
    static Mark mark_of(const NurbsCurve& c)
    {
        return {c.degree, c.control_points.size(), point_key(c.control_points.front()),
                point_key(c.control_points.back())};
    }
    struct Slot {
        Mark mark;
        std::optional<NurbsCurveVertexSearch> search;
    };
    std::array<Slot, 8> slots_;
    std::size_t next_ = 0;
    NurbsCurveVertexSearch* lent_ = nullptr;  // searching a curve its edge owns
};

}  // namespace

CurveReadResult<EdgeRead> read_edge_curve(InstanceRef edge, PlaneAngleFactor& angle, EdgeCurveSearches* searches);

namespace {

// An edge read once for the faces that share it, with how many of its uses
// still wait for their copy (see SharedCoedge).
struct CachedEdge {
    CurveReadResult<EdgeRead> read;
    std::uint32_t waiting = 0;
};

// The innermost curve kept_edge_curve would copy; null where it keeps none.
const Curve* kept_curve_of(const Curve& curve)
{
    const Curve& inner = *innermost_curve(curve).curve;
    if (inner.as<Curve::Line>() || inner.as<Curve::Circle>() || inner.as<Curve::Ellipse>()) return &inner;
    if (const auto* nurbs = inner.as<Curve::Nurbs>()) {
        if (nurbs_curve_is_valid(*nurbs)) return &inner;
    }
    return nullptr;
}

// One edge of a loop before it is written into the record: its own points
// and curve, or, unplaced, a cached edge whose points and curve are written
// into the record's slots once every face is read.
struct LoopEdge {
    std::vector<Vec3> polyline;
    std::optional<Curve> curve;
    std::optional<std::uint64_t> edge_id;
    std::vector<CurvePointParameter> curve_parameters;  // of `curve`, as the record keeps them
    CachedEdge* shared = nullptr;
    bool shared_reversed = false;  // the shared edge's points run backwards here
};

// A coedge whose slots wait for a cached edge's polyline, curve and vertex
// parameters. The last use of an edge takes them from the cache and the
// others copy them, where every use copied them before: an edge shared by
// two faces is copied once instead of twice, its NURBS curve with it.
struct SharedCoedge {
    CachedEdge* edge;
    std::uint64_t polyline;
    std::optional<std::uint64_t> curve;
    bool reversed;
};

// Looked up again for every face, so that a host may switch it between reads.
bool surface_why_enabled()
{
    const char* value = std::getenv("MORVALDEN_SURFACE_WHY");
    return value && is_valid_utf8(value);
}

void trace_surface_failure(const SurfaceReadError& error)
{
    if (error.kind == SurfaceReadErrorKind::Missing || !surface_why_enabled()) return;
    // One write per line, so that lines of threads converting other items never interleave.
    std::string line = "[surface-why] face surface not a shape: ";
    line.append(error.text);
    line.push_back('\n');
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

class Placement {
public:
    explicit Placement(const Transform& t) : t_(t), identity_(is_identity_transform(t)) {}
    bool identity() const noexcept { return identity_; }
    Vec3 point(Vec3 p) const noexcept { return identity_ ? p : apply_point(t_, p); }
    void polyline(std::vector<Vec3>& points) const noexcept
    {
        if (identity_) return;
        for (Vec3& p : points) p = apply_point(t_, p);
    }
    std::optional<Curve> curve(std::optional<Curve> c) const
    {
        if (!c || identity_) return c;
        auto placed = transform_curve(std::move(*c), t_);
        if (auto* curve = std::get_if<Curve>(&placed)) return std::move(*curve);
        return std::nullopt;
    }

private:
    Transform t_;
    bool identity_;
};

std::optional<Vec3> vertex_point(InstanceRef vertex)
{
    const auto point = attribute_instance(vertex, "vertex_geometry");
    if (!point) return std::nullopt;
    return read_point_coordinates(*point, "coordinates");
}

std::optional<Vec3> edge_vertex_point(InstanceRef edge, std::string_view attribute)
{
    const auto vertex = attribute_instance(edge, attribute);
    return vertex ? vertex_point(*vertex) : std::nullopt;
}

bool is_outer_bound(std::string_view name) noexcept
{
    return name == "FACE_OUTER_BOUND" || ascii_iequal(name, "OUTER_BOUNDARY_CURVE");
}

void append_vertex_loop_edge(InstanceRef loop, std::vector<LoopEdge>& edges)
{
    const auto vertex = attribute_instance(loop, "loop_vertex");
    const auto point = vertex ? vertex_point(*vertex) : std::nullopt;
    if (point) edges.push_back({{*point}, std::nullopt, std::nullopt, {}});
}

void append_poly_loop_edges(InstanceRef loop, const Placement& place, std::vector<LoopEdge>& edges)
{
    const StepModel& model = *loop.model;
    const StepValue polygon = attribute_by_name(loop, "polygon");
    if (!polygon.is(StepValueTag::List)) return;
    std::vector<Vec3> points;
    for (const StepValue& v : list_values(model, polygon)) {
        const auto target = value_instance(model, v);
        if (!target) continue;
        const auto p = read_point_coordinates(*target, "coordinates");
        if (p) points.push_back(place.point(*p));
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3 a = points[i];
        const Vec3 b = points[(i + 1) % points.size()];
        if (length_squared(b - a) > 0.0) edges.push_back({{a, b}, std::nullopt, std::nullopt, {}});
    }
}

// Edges read so far in one B-rep, by EDGE_CURVE: the two faces that share an
// edge read and flatten it once, and get the same points. Edges read ahead on
// a pool whose read threw keep the failure, thrown again when a face first
// uses the edge: where the read in face order would have thrown it.
struct EdgeCache {
    std::unordered_map<std::uint32_t, CachedEdge> reads;
    std::unordered_map<std::uint32_t, std::exception_ptr> failures;
    EdgeCurveSearches searches;
    std::vector<SharedCoedge> waiting;  // in the order the record lists them

    CachedEdge& at(InstanceRef element, PlaneAngleFactor& angle)
    {
        auto cached = reads.find(element.index);
        if (cached != reads.end()) return cached->second;
        if (const auto failed = failures.find(element.index); failed != failures.end())
            std::rethrow_exception(failed->second);
        return reads.emplace(element.index, CachedEdge{read_edge_curve(element, angle, &searches)}).first->second;
    }

    // Fills the slots of every waiting coedge: the nodes of `reads` never
    // move, and the last use of each edge empties its entry.
    void write_waiting(TrimmedBrep& brep)
    {
        for (const SharedCoedge& use : waiting) {
            EdgeRead& read = std::get<EdgeRead>(use.edge->read);
            const bool last = --use.edge->waiting == 0;
            std::vector<Vec3>& polyline = brep.polylines[use.polyline];
            polyline = last ? std::move(read.polyline) : read.polyline;
            if (use.reversed) std::reverse(polyline.begin(), polyline.end());
            if (!use.curve) continue;
            // The curve kept_curve_of found when the use was listed: the innermost.
            Curve* kept = &*read.curve;
            while (Curve::Trimmed* t = kept->as<Curve::Trimmed>()) kept = &*t->inner;
            brep.curves[*use.curve] = last ? std::move(*kept) : *kept;
            brep.curve_point_parameters[*use.curve] = last ? std::move(read.vertex_parameters) : read.vertex_parameters;
        }
        waiting.clear();
    }
};

// An EDGE_LOOP's list of oriented edges; empty when it has none.
std::span<const StepValue> loop_edge_list(InstanceRef loop)
{
    const StepValue list = attribute_by_name(loop, "edge_list");
    if (!list.is(StepValueTag::List)) return {};
    return list_values(*loop.model, list);
}

// The EDGE_CURVEs of the oriented edges of a loop's list, in list order.
template <class Visit>
void for_each_listed_edge(const StepModel& model, std::span<const StepValue> list, Visit&& visit)
{
    for (const StepValue& v : list) {
        const auto oriented = value_instance(model, v);
        if (!oriented) continue;
        const auto element = attribute_instance(*oriented, "edge_element");
        if (!element) continue;
        visit(*oriented, *element);
    }
}

template <class Visit>
void for_each_loop_edge(InstanceRef loop, Visit&& visit)
{
    for_each_listed_edge(*loop.model, loop_edge_list(loop), visit);
}

void append_edge_list_edges(InstanceRef loop, const Placement& place, PlaneAngleFactor& angle, EdgeCache& cache,
                            std::vector<LoopEdge>& edges)
{
    const std::span<const StepValue> list = loop_edge_list(loop);
    edges.reserve(edges.size() + list.size());
    for_each_listed_edge(*loop.model, list, [&](InstanceRef oriented, InstanceRef element) {
        CachedEdge& cached = cache.at(element, angle);
        const auto* read = std::get_if<EdgeRead>(&cached.read);
        if (!read || read->polyline.empty()) return;
        const bool reversed = is_logical_false(attribute_by_name(oriented, "orientation"));
        if (place.identity() && read->polyline.size() >= 2) {
            ++cached.waiting;
            edges.push_back({{}, std::nullopt, instance_step_id(element), {}, &cached, reversed});
            return;
        }
        std::vector<Vec3> polyline = read->polyline;
        if (reversed) std::reverse(polyline.begin(), polyline.end());
        place.polyline(polyline);
        if (polyline.size() == 1) {
            edges.push_back({std::move(polyline), std::nullopt, std::nullopt, {}});
            return;
        }
        std::optional<Curve> kept = read->curve ? kept_edge_curve(*read->curve) : std::nullopt;
        std::vector<CurvePointParameter> parameters;
        if (kept && place.identity()) parameters = read->vertex_parameters;
        edges.push_back(
            {std::move(polyline), place.curve(std::move(kept)), instance_step_id(element), std::move(parameters)});
    });
}

void write_loop(StepBrep& read, BrepFace& face, std::vector<LoopEdge>& edges, bool outer,
                std::vector<SharedCoedge>* waiting = nullptr)
{
    TrimmedBrep& brep = read.brep;
    BrepLoop loop;
    loop.is_hole = !outer;
    loop.coedges.reserve(edges.size());
    for (LoopEdge& edge : edges) {
        BrepCoedge coedge;
        if (edge.shared) {
            // Empty slots for now, in the places the edge's own would take.
            const EdgeRead& shared = std::get<EdgeRead>(edge.shared->read);
            if (shared.curve && kept_curve_of(*shared.curve)) {
                coedge.curve = brep.curves.size();
                brep.curves.emplace_back();
                brep.curve_point_parameters.emplace_back();
            }
            coedge.polyline = brep.polylines.size();
            brep.polylines.emplace_back();
            coedge.edge = edge.edge_id;
            if (!waiting) fail("step faces: a shared edge outside an edge loop");
            waiting->push_back({edge.shared, *coedge.polyline, coedge.curve, edge.shared_reversed});
            loop.coedges.push_back(brep.coedges.size());
            brep.coedges.push_back(coedge);
            continue;
        }
        if (edge.curve) {
            coedge.curve = brep.curves.size();
            brep.curves.push_back(std::move(*edge.curve));
            brep.curve_point_parameters.push_back(std::move(edge.curve_parameters));
        }
        coedge.polyline = brep.polylines.size();
        brep.polylines.push_back(std::move(edge.polyline));
        coedge.edge = edge.edge_id;
        loop.coedges.push_back(brep.coedges.size());
        brep.coedges.push_back(coedge);
    }
    face.loops.push_back(brep.loops.size());
    brep.loops.push_back(std::move(loop));
}

// A surface collected where a face was expected is bounded by its parameter domain.
void write_domain_loop(StepBrep& read, BrepFace& face, const Surface& surface)
{
    const SurfaceDomain d = surface_domain(surface);
    if (!(std::isfinite(d.u0) && std::isfinite(d.u1) && std::isfinite(d.v0) && std::isfinite(d.v1)) || !(d.u0 < d.u1) ||
        !(d.v0 < d.v1)) {
        return;
    }
    struct Side {
        bool along_u;
        double fixed, a, b;
    };
    const Side sides[4] = {{true, d.v0, d.u0, d.u1}, {false, d.u1, d.v0, d.v1}, {true, d.v1, d.u1, d.u0}, {false, d.u0, d.v1, d.v0}};
    std::vector<LoopEdge> edges;
    for (const Side& side : sides) {
        std::vector<Vec3> points;
        points.reserve(25);
        for (int k = 0; k <= 24; ++k) {
            const double s = side.a + k * (side.b - side.a) / 24.0;
            points.push_back(side.along_u ? evaluate_surface_point(surface, s, side.fixed)
                                          : evaluate_surface_point(surface, side.fixed, s));
        }
        edges.push_back({std::move(points), std::nullopt, std::nullopt, {}});
    }
    write_loop(read, face, edges, true);
}

void read_bounds(InstanceRef face_ref, const Placement& place, PlaneAngleFactor& angle, EdgeCache& cache, StepBrep& read,
                 BrepFace& face)
{
    const StepModel& model = *face_ref.model;
    const bool curve_bounded = ascii_iequal(instance_entity_name(face_ref), "CURVE_BOUNDED_SURFACE");
    const StepValue bounds = attribute_by_name(face_ref, curve_bounded ? "boundaries" : "bounds");
    if (!bounds.is(StepValueTag::List)) return;
    for (const StepValue& v : list_values(model, bounds)) {
        const auto bound = value_instance(model, v);
        if (!bound) continue;
        const std::string_view bound_name = instance_entity_name(*bound);
        const bool outer = is_outer_bound(bound_name);
        std::vector<LoopEdge> edges;
        if (curve_bounded) {
            for (CompositeSegment& segment : read_composite_segments(*bound, angle)) {
                place.polyline(segment.polyline);
                edges.push_back(
                    {std::move(segment.polyline), place.curve(kept_edge_curve(segment.curve)), std::nullopt, {}});
            }
            write_loop(read, face, edges, outer);
            continue;
        }
        const bool reversed = is_logical_false(attribute_by_name(*bound, "orientation"));
        const auto loop = attribute_instance(*bound, "bound");
        if (!loop) continue;
        const std::string_view loop_name = instance_entity_name(*loop);
        if (ascii_iequal(loop_name, "VERTEX_LOOP")) {
            append_vertex_loop_edge(*loop, edges);
            if (!edges.empty()) place.polyline(edges.back().polyline);
        }
        if (ascii_iequal(loop_name, "POLY_LOOP")) append_poly_loop_edges(*loop, place, edges);
        append_edge_list_edges(*loop, place, angle, cache, edges);
        if (reversed) {
            std::reverse(edges.begin(), edges.end());
            for (LoopEdge& edge : edges) {
                std::reverse(edge.polyline.begin(), edge.polyline.end());
                edge.shared_reversed = !edge.shared_reversed;
            }
        }
        write_loop(read, face, edges, outer, &cache.waiting);
    }
}

// A cone face bounded wholly past the apex gets the positive-radius cone
// through the same points; its bounds, read in world coordinates, stay.
void settle_cone_nappe(TrimmedBrep& brep, const BrepFace& face)
{
    auto* cone = brep.surfaces[*face.surface]->as<Surface::Cone>();
    if (!cone) return;
    std::vector<const std::vector<Vec3>*> boundary;
    for (std::size_t loop : face.loops) {
        for (std::size_t coedge : brep.loops[loop].coedges) {
            if (const auto* polyline = brep_polyline_at(brep, brep.coedges[coedge].polyline)) boundary.push_back(polyline);
        }
    }
    if (cone_face_on_far_nappe(*cone, boundary)) *cone = far_nappe_cone(*cone);
}

double model_size(const TrimmedBrep& brep)
{
    const double inf = std::numeric_limits<double>::infinity();
    Vec3 lo{inf, inf, inf};
    Vec3 hi{-inf, -inf, -inf};
    const auto add = [&](Vec3 p) {
        // A NaN coordinate is skipped on its own axis.
        if (p.x == p.x) lo.x = std::min(lo.x, p.x), hi.x = std::max(hi.x, p.x);
        if (p.y == p.y) lo.y = std::min(lo.y, p.y), hi.y = std::max(hi.y, p.y);
        if (p.z == p.z) lo.z = std::min(lo.z, p.z), hi.z = std::max(hi.z, p.z);
    };
    const auto largest_side = [&] { return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}); };
    for (const auto& polyline : brep.polylines) {
        for (Vec3 p : polyline) add(p);
    }
    // Without any point every side is -infinity.
    const double size = largest_side();
    if (std::isfinite(size) && size > 0.0) return size;
    lo = {inf, inf, inf};
    hi = {-inf, -inf, -inf};
    for (const auto& surface : brep.surfaces) {
        if (!surface) continue;
        const SurfaceDomain d = surface_domain(*surface);
        for (int i = 0; i <= 3; ++i) {
            for (int j = 0; j <= 3; ++j) {
                add(evaluate_surface_point(*surface, d.u0 + i * (d.u1 - d.u0) / 3.0, d.v0 + j * (d.v1 - d.v0) / 3.0));
            }
        }
    }
    const double sampled = largest_side();
    if (std::isfinite(sampled) && sampled > 0.0) return sampled;
    return size;
}

// Returns whether the face's cone needs settle_cone_nappe once its bounds' points are written.
bool read_face(const StepModel& model, const PlacedFace& entry, PlaneAngleFactor& angle, EdgeCache& cache, StepBrep& read)
{
    TrimmedBrep& brep = read.brep;
    BrepFace face;
    const auto resolved = resolve_oriented_face(model, entry.face_id);
    if (!resolved) {
        brep.faces.push_back(std::move(face));
        return false;
    }
    const InstanceRef face_ref = resolved->face;
    std::optional<InstanceRef> surface_ref = attribute_instance(face_ref, "face_geometry");
    if (!surface_ref) surface_ref = attribute_instance(face_ref, "basis_surface");
    const bool bare = !surface_ref;
    if (bare) surface_ref = face_ref;
    SurfaceReadResult surface = read_face_surface(*surface_ref, entry.transform, angle);
    if (const auto* error = std::get_if<SurfaceReadError>(&surface)) {
        trace_surface_failure(*error);
        brep.faces.push_back(std::move(face));
        return false;
    }
    face.surface = brep.surfaces.size();
    brep.surfaces.push_back(std::move(std::get<Surface>(surface)));
    const bool same_sense = !is_logical_false(attribute_by_name(face_ref, "same_sense"));
    face.reversed = (!same_sense) != resolved->reversed;
    const Placement place(entry.transform);
    if (bare) {
        write_domain_loop(read, face, *brep.surfaces.back());
    } else {
        read_bounds(face_ref, place, angle, cache, read, face);
    }
    brep.faces.push_back(std::move(face));
    return !bare;
}

// The EDGE_CURVEs of the faces' edge loops, each once, in the order the pass
// over the faces first meets them.
std::vector<InstanceRef> loop_edges_of(const StepModel& model, std::span<const PlacedFace> faces)
{
    std::vector<InstanceRef> out;
    std::unordered_set<std::uint32_t> seen;
    for (const PlacedFace& entry : faces) {
        const auto resolved = resolve_oriented_face(model, entry.face_id);
        if (!resolved) continue;
        const InstanceRef face_ref = resolved->face;
        if (!attribute_instance(face_ref, "face_geometry") && !attribute_instance(face_ref, "basis_surface")) continue;
        if (ascii_iequal(instance_entity_name(face_ref), "CURVE_BOUNDED_SURFACE")) continue;
        const StepValue bounds = attribute_by_name(face_ref, "bounds");
        if (!bounds.is(StepValueTag::List)) continue;
        for (const StepValue& v : list_values(model, bounds)) {
            const auto bound = value_instance(model, v);
            const auto loop = bound ? attribute_instance(*bound, "bound") : std::nullopt;
            if (!loop) continue;
            for_each_loop_edge(*loop, [&](InstanceRef, InstanceRef element) {
                if (seen.insert(element.index).second) out.push_back(element);
            });
        }
    }
    return out;
}

// Flattening an edge costs about as much as handing a few to another thread.
constexpr std::size_t kEdgesPerTask = 4;

// Reads every loop edge on the pool into the cache, failures kept for the
// face that first uses the edge. Each task searches the angle unit on its own
// first conic: the factor is the same for all.
void read_edges_ahead(const StepModel& model, std::span<const PlacedFace> faces, WorkPool& pool, EdgeCache& cache)
{
    const std::vector<InstanceRef> edges = loop_edges_of(model, faces);
    const std::size_t tasks = (edges.size() + kEdgesPerTask - 1) / kEdgesPerTask;
    if (tasks < 2) return;
    std::vector<std::optional<CurveReadResult<EdgeRead>>> reads(edges.size());
    std::vector<std::exception_ptr> failures(edges.size());
    pool.for_each_index(tasks, [&](std::size_t t) {
        PlaneAngleFactor angle(model);
        EdgeCurveSearches searches;
        const std::size_t end = std::min(edges.size(), (t + 1) * kEdgesPerTask);
        for (std::size_t i = t * kEdgesPerTask; i < end; ++i) {
            try {
                reads[i].emplace(read_edge_curve(edges[i], angle, &searches));
            } catch (...) {
                failures[i] = std::current_exception();
            }
        }
    });
    cache.reads.reserve(edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        if (reads[i]) cache.reads.emplace(edges[i].index, CachedEdge{std::move(*reads[i])});
        else cache.failures.emplace(edges[i].index, failures[i]);
    }
}

}  // namespace

std::optional<Curve> kept_edge_curve(const Curve& curve)
{
    if (const Curve* kept = kept_curve_of(curve)) return *kept;
    return std::nullopt;
}

std::optional<OrientedFace> resolve_oriented_face(const StepModel& model, std::uint64_t face_id)
{
    auto current = instance_by_id(model, face_id);
    if (!current) return std::nullopt;
    bool reversed = false;
    for (std::uint32_t wrappers = 0; instance_entity_name(*current) == "ORIENTED_FACE"; ++wrappers) {
        if (wrappers == kMaxOrientedFaceWrappers) return std::nullopt;
        if (is_logical_false(attribute_by_name(*current, "orientation"))) reversed = !reversed;
        current = attribute_instance(*current, "face_element");
        if (!current) return std::nullopt;
    }
    return OrientedFace{*current, reversed};
}

CurveReadResult<EdgeRead> read_edge_curve(InstanceRef edge, PlaneAngleFactor& angle, EdgeCurveSearches* searches)
{
    const auto start = edge_vertex_point(edge, "edge_start");
    const auto end = edge_vertex_point(edge, "edge_end");
    if (!start || !end) return CurveReadError{"edge vertex"};
    const auto geometry = attribute_instance(edge, "edge_geometry");
    if (!geometry) return EdgeRead{{*start, *end}, std::nullopt, {}};
    auto read = read_step_curve(*geometry, angle);
    if (auto* error = std::get_if<CurveReadError>(&read)) return *error;
    Curve& curve = std::get<Curve>(read);
    const bool same_sense = !is_logical_false(attribute_by_name(edge, "same_sense"));
    VertexParameters found;
    NurbsCurveVertexSearch* shared = searches ? searches->for_curve(curve) : nullptr;
    EdgeRead result{flatten_curve(curve, *start, *end, same_sense, found, shared), {}, {}};
    if (searches) searches->keep();
    result.curve = std::move(curve);
    result.vertex_parameters.reserve((found.a ? 1 : 0) + (found.b ? 1 : 0));
    if (found.a) result.vertex_parameters.push_back({*start, *found.a});
    if (found.b) result.vertex_parameters.push_back({*end, *found.b});
    // Vertices that meet take the whole domain, unsearched; meshing and the
    // edge's Bezier segments then each look for the polyline's range on the
    // curve, searching for its ends and the points beside them (a closed
    // curve's seam side) and sampling the curve again each time. Those points
    // are searched here once and kept with the vertices'. (Distinct vertices
    // are known already; the range needs more only on closed curves, too
    // rarely to pay for the closedness test here.)
    if (!found.a && !found.b && result.polyline.size() >= 2) {
        const auto* nurbs = innermost_curve(*result.curve).curve->as<Curve::Nurbs>();
        if (nurbs && nurbs_curve_is_valid(*nurbs))
            nurbs_edge_parameter_range(*nurbs, result.polyline, {}, &result.vertex_parameters);
    }
    return result;
}

CurveReadResult<EdgeRead> read_oriented_edge(InstanceRef oriented_edge, PlaneAngleFactor& angle)
{
    const auto edge = attribute_instance(oriented_edge, "edge_element");
    if (!edge) return CurveReadError{"oriented edge has no element"};
    auto read = read_edge_curve(*edge, angle, nullptr);
    // Traversed from its end: the same points backwards, so that both uses of
    // an edge lie on one polyline.
    if (auto* e = std::get_if<EdgeRead>(&read); e && is_logical_false(attribute_by_name(oriented_edge, "orientation"))) {
        std::reverse(e->polyline.begin(), e->polyline.end());
    }
    return read;
}

StepBrep read_step_faces_into_brep(const StepModel& model, std::span<const PlacedFace> faces, WorkPool* pool)
{
    StepBrep result;
    PlaneAngleFactor angle(model);
    EdgeCache cache;
    if (pool && pool->threads() >= 2) read_edges_ahead(model, faces, *pool, cache);
    std::vector<std::size_t> cones;  // faces whose nappe waits for their bounds' points
    for (const PlacedFace& entry : faces) {
        if (read_face(model, entry, angle, cache, result)) cones.push_back(result.brep.faces.size() - 1);
    }
    cache.write_waiting(result.brep);
    for (std::size_t f : cones) settle_cone_nappe(result.brep, result.brep.faces[f]);
    result.brep.refine_nurbs_only = true;
    result.brep.trim_flag = true;
    result.model_size = model_size(result.brep);
    return result;
}

}  // namespace morvalden
