#include "brep_model/trimmed_brep/coedge_source.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "brep_model/trimmed_brep/edge_refinement_measure.h"
#include "brep_model/trimmed_brep/edge_surface_queries.h"
#include "brep_model/trimmed_brep/own_surface_refs.h"
#include "brep_model/trimmed_brep/pcurve_coedge_sampler.h"
#include "brep_model/trimmed_brep/polyline_coedge_sampler.h"
#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/numeric.h"
#include "core/nurbs/surface_inversion.h"
#include "core/vector_room.h"

namespace morvalden {
namespace {

// Calls f(face index, surface index, loop, coedge index) for every coedge of
// every loop of every face on a present surface, skipping indices out of range.
template <class F>
void for_each_face_coedge(const TrimmedBrep& brep, F&& f)
{
    for (std::size_t fi = 0; fi < brep.faces.size(); ++fi) {
        const BrepFace& face = brep.faces[fi];
        if (!brep_surface_at(brep, face.surface)) continue;
        for (const std::uint64_t li : face.loops) {
            const BrepLoop* loop = brep_loop_at(brep, li);
            if (!loop) continue;
            for (const std::uint64_t ci : loop->coedges) {
                if (brep_coedge_at(brep, ci)) f(fi, *face.surface, *loop, ci);
            }
        }
    }
}

// What the records of one coedge need to know about the other uses of its edge.
struct EdgeUses {
    // edge id -> its slot; the surfaces of the faces using the edge of slot k,
    // in order of first appearance, are surfaces[first[k] .. first[k + 1]).
    FlatIndexMap<std::uint64_t, WordHash> edge_slot;
    std::vector<std::size_t> first;
    std::vector<std::uint64_t> surfaces;
    // (edge id, surface) -> the first pcurve-traced coedge of the edge on that surface
    FlatIndexMap<EdgeSurfaceKey, EdgeSurfaceKeyHash, std::uint64_t> pcurve_coedge;

    std::span<const std::uint64_t> surfaces_of(std::uint64_t edge) const noexcept
    {
        const std::uint32_t k = edge_slot.find(edge);
        if (k == edge_slot.kAbsent) return {};
        return std::span(surfaces).subspan(first[k], first[k + 1] - first[k]);
    }
};

EdgeUses collect_edge_uses(const TrimmedBrep& brep)
{
    EdgeUses uses;
    // The (edge slot, surface) pairs in order of first appearance, then
    // grouped by slot with that order kept.
    FlatIndexMap<EdgeSurfaceKey, EdgeSurfaceKeyHash> listed;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> pairs;
    for_each_face_coedge(brep, [&](std::size_t, std::uint64_t surface, const BrepLoop&, std::uint64_t ci) {
        const BrepCoedge& c = brep.coedges[ci];
        if (!c.edge) return;
        const EdgeSurfaceKey key{*c.edge, surface};
        const auto fresh = static_cast<std::uint32_t>(pairs.size());
        if (listed.insert(key, fresh) == fresh) {
            const auto new_slot = static_cast<std::uint32_t>(uses.first.size());
            const std::uint32_t slot = uses.edge_slot.insert(*c.edge, new_slot);
            if (slot == new_slot) uses.first.push_back(0);
            ++uses.first[slot];
            pairs.emplace_back(slot, surface);
        }
        if (!c.polyline) uses.pcurve_coedge.insert(key, ci);
    });
    // Counts to starts, then each pair at its slot's next place.
    std::size_t start = 0;
    for (std::size_t& f : uses.first) {
        const std::size_t n = f;
        f = start;
        start += n;
    }
    uses.first.push_back(start);
    uses.surfaces.resize(start);
    std::vector<std::size_t> next(uses.first.begin(), uses.first.end() - 1);
    for (const auto& [slot, surface] : pairs) uses.surfaces[next[slot]++] = surface;
    return uses;
}

// The neighbours go to the end of `neighbours`, whose room the caller made.
CoedgeSource make_source(const TrimmedBrep& brep, const EdgeUses& uses, TrimSampleCache& cache,
                         const SurfaceRef& own, std::uint64_t ci, std::vector<SurfaceRef>& neighbours)
{
    const BrepCoedge& c = brep.coedges[ci];
    const std::uint64_t surface_index = own.index;
    CoedgeSource s;
    s.coedge = ci;
    s.edge = c.edge;
    s.own = own;
    s.cache = &cache;
    s.reversed = c.reversed;
    if (c.edge) {
        if (const auto it = brep.edge_tolerances.find(*c.edge); it != brep.edge_tolerances.end()) s.edge_tol = it->second;
        const std::span<const std::uint64_t> surfaces = uses.surfaces_of(*c.edge);
        if (neighbours.capacity() - neighbours.size() < surfaces.size()) fail("coedge neighbour list outgrew its room");
        const std::size_t first = neighbours.size();
        for (const std::uint64_t other : surfaces) {
            if (other != surface_index) neighbours.push_back({other, brep_surface_at(brep, other)});
        }
        s.neighbours = std::span<const SurfaceRef>(neighbours).subspan(first);
    }
    if (c.polyline) {
        PolylineCoedge k;
        if (const std::vector<Vec3>* p = brep_polyline_at(brep, c.polyline)) k.polyline = *p;
        k.edge_curve = brep_curve_at(brep, c.curve);
        k.curve_parameters = brep_curve_point_parameters(brep, c.curve);
        k.trim_flag = brep.trim_flag;
        k.marked = c.edge && brep.marked_edges.contains(*c.edge);
        s.kind = k;
        return s;
    }
    PcurveCoedge k;
    k.pcurve = brep_pcurve_at(brep, c.pcurve);
    k.t0 = c.pcurve_t0;
    k.t1 = c.pcurve_t1;
    if (const auto it = brep.coedge_ends.find(ci); it != brep.coedge_ends.end()) k.end_points = it->second;
    if (c.edge) {
        const std::uint64_t first = uses.pcurve_coedge.find({*c.edge, surface_index});
        k.is_partner = first != uses.pcurve_coedge.kAbsent && first == ci;
    }
    k.partners.reserve(s.neighbours.size());
    for (const SurfaceRef& n : s.neighbours) {
        PartnerPcurve partner;
        if (const std::uint64_t pi = uses.pcurve_coedge.find({*c.edge, n.index}); pi != uses.pcurve_coedge.kAbsent) {
            const BrepCoedge& p = brep.coedges[pi];
            partner = {brep_pcurve_at(brep, p.pcurve), p.pcurve_t0, p.pcurve_t1};
        }
        k.partners.push_back(partner);
    }
    s.kind = std::move(k);
    return s;
}

bool is_line_inside(const Curve* c) noexcept { return c && innermost_curve(*c).curve->as<Curve::Line>(); }

}  // namespace

std::vector<TrimSample> CoedgeSource::sample_trim(std::optional<Vec2>& previous_end, double tolerance) const
{
    if (std::holds_alternative<PolylineCoedge>(kind)) return sample_polyline_coedge(*this, previous_end, tolerance);
    return sample_pcurve_coedge(*this, previous_end, tolerance);
}

std::optional<std::vector<TrimSample>> CoedgeSource::place_edge_points(std::span<const Vec3> points,
                                                                       std::optional<Vec2>& previous_end,
                                                                       double tolerance, double reach) const
{
    if (!std::holds_alternative<PolylineCoedge>(kind)) return std::nullopt;
    return place_points_on_polyline_coedge(*this, points, previous_end, tolerance, reach);
}

void CoedgeSource::append_known_normals(std::vector<KnownNormal>& out) const
{
    // Only a NURBS surface's normal is the meshers' bit for bit: theirs of the
    // analytic kinds come from the angles without a division by the length.
    if (!edge || !std::holds_alternative<PolylineCoedge>(kind) || !own.surface->as<Surface::Nurbs>()) return;
    const std::shared_ptr<const EdgeProjection> record = cache->find_edge_projection({*edge, own.index});
    if (!record) return;
    const std::size_t n = std::min(record->uv.size(), record->normals.size());
    if (n == 0) return;
    // An adaptor of a closed surface evaluates a (u, v) outside the domain at
    // its wrapped place: only one within the domain, which it takes as it
    // is, can pass on.
    const SurfaceDomain d = surface_domain(*own.surface);
    const double u_min = min_first_on_nan(d.u0, d.u1), u_max = max_first_on_nan(d.u0, d.u1);
    const double v_min = min_first_on_nan(d.v0, d.v1), v_max = max_first_on_nan(d.v0, d.v1);
    // A face's loops append their coedges' normals into one list: room for a
    // run at once, not a growth every few points.
    make_room(out, n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!record->uv[i] || !record->normals[i]) continue;
        const Vec2 q = *record->uv[i];
        if (!(u_min <= q.x && q.x <= u_max && v_min <= q.y && q.y <= v_max)) continue;
        out.push_back({q, *record->normals[i]});
    }
}

bool CoedgeSource::trim_flag() const
{
    const auto* p = std::get_if<PolylineCoedge>(&kind);
    return p && p->trim_flag;
}

bool CoedgeSource::is_straight() const
{
    if (const auto* p = std::get_if<PolylineCoedge>(&kind)) return is_line_inside(p->edge_curve);
    const auto& k = std::get<PcurveCoedge>(kind);
    return own.surface->as<Surface::Plane>() && is_line_inside(k.pcurve);
}

SurfaceInverter* CoedgeSource::chord_test_inverter(std::size_t i) const
{
    if (!cache) return nullptr;
    return &chord_loans.inverter(cache->inverters(), surface_count(), i,
                                 [this](std::size_t j) { return surface_at(j).surface; });
}

bool CoedgeSource::chord_leaves_surfaces(Vec3 a, Vec3 b, double tolerance) const
{
    const std::size_t count = surface_count();
    if (surface_hints.size() != count) surface_hints.assign(count, std::nullopt);
    if (surface_searches.size() != count) surface_searches.assign(count, GuessSearchMemo{});
    const double reach = 2.0 * edge_tol + 2.0 * tolerance;
    const bool by_polyline = std::holds_alternative<PolylineCoedge>(kind);
    SurfaceInverterPool* inverters = cache ? &cache->inverters() : nullptr;

    // The (u, v) and normal of q on s, starting from and updating the hint,
    // with the surface point at the (u, v), which the bend across a chord
    // from there reads too. A polyline's points go to the inverter lent to
    // the chord tests until end_chord_tests: nothing else borrows it between
    // two tests, and a loan per test would hand back the same inverter, for
    // the cost of the pool's lock and look-ups.
    const auto place = [&](const Surface& s, std::optional<Vec2>& hint, GuessSearchMemo& memo,
                           SurfaceInverter* invert, Vec3 q) -> std::optional<SurfacePointNormal> {
        if (by_polyline) {
            const Vec2 uv = invert ? (*invert)(q, hint) : surface_parameters_of_point(s, q, hint);
            hint = uv;
            const SurfacePointNormal at = surface_point_and_unit_normal(s, uv.x, uv.y);
            if (!(distance(at.point, q) <= reach) || !at.normal) return std::nullopt;
            return at;
        }
        const SurfacePlace found = surface_place_near_guess(s, q, hint, reach, memo, inverters);
        const Vec2 uv = found.uv;
        hint = uv;
        if (!(distance(found.point, q) <= reach)) return std::nullopt;
        const std::optional<Vec3> normal = surface_unit_normal(s, uv.x, uv.y);
        if (!normal) return std::nullopt;
        return SurfacePointNormal{found.point, normal};
    };
    for (std::size_t i = 0; i < count; ++i) {
        const Surface& s = *surface_at(i).surface;
        if (s.as<Surface::Plane>()) continue;
        std::optional<Vec2>& hint = surface_hints[i];
        SurfaceInverter* invert = by_polyline ? chord_test_inverter(i) : nullptr;
        const std::optional<SurfacePointNormal> at_a = place(s, hint, surface_searches[i], invert, a);
        const std::optional<Vec2> a_uv = hint;
        const std::optional<SurfacePointNormal> at_b = place(s, hint, surface_searches[i], invert, b);
        if (at_a && at_b &&
            segment_ratio_exceeds_one(s, a_uv, a, b, *at_a->normal, *at_b->normal, tolerance, nullptr, &at_a->point)) {
            return true;
        }
    }
    return false;
}

BrepTrimLoops build_brep_trim_loops(const TrimmedBrep& brep, TrimSampleCache& cache, WorkPool* pool)
{
    const EdgeUses uses = collect_edge_uses(brep);
    OwnSurfaceRefs own_surfaces(brep, pool);
    BrepTrimLoops out;
    std::size_t source_count = 0, face_count = 0, loop_count = 0, neighbour_room = 0;
    for_each_face_coedge(brep, [&](std::size_t, std::uint64_t, const BrepLoop&, std::uint64_t ci) {
        ++source_count;
        if (const std::optional<std::uint64_t> edge = brep.coedges[ci].edge) neighbour_room += uses.surfaces_of(*edge).size();
    });
    for (const BrepFace& face : brep.faces) {
        if (!brep_surface_at(brep, face.surface)) continue;
        ++face_count;
        for (const std::uint64_t li : face.loops) loop_count += brep_loop_at(brep, li) ? 1 : 0;
    }
    // Sized once: the loops and sources hold spans into these lists.
    out.sources.reserve(source_count);
    out.loops.reserve(loop_count);
    out.loop_sources.reserve(source_count);
    out.neighbours.reserve(neighbour_room);
    out.faces.reserve(face_count);
    for (std::size_t fi = 0; fi < brep.faces.size(); ++fi) {
        const BrepFace& face = brep.faces[fi];
        const Surface* surface = brep_surface_at(brep, face.surface);
        if (!surface) continue;
        FaceTrimLoops f{fi, own_surfaces.at(*face.surface, *surface), {}};
        cache.inverters().know_closedness(*surface, f.surface.closed);
        const std::size_t first_loop = out.loops.size();
        for (const std::uint64_t li : face.loops) {
            const BrepLoop* loop = brep_loop_at(brep, li);
            if (!loop) continue;
            TrimLoop t;
            t.is_hole = loop->is_hole;
            const std::size_t first = out.loop_sources.size();
            for (const std::uint64_t ci : loop->coedges) {
                if (!brep_coedge_at(brep, ci)) continue;
                if (out.loop_sources.size() == out.loop_sources.capacity()) fail("loop source list outgrew its room");
                out.loop_sources.push_back(out.sources.size());
                out.sources.push_back(make_source(brep, uses, cache, f.surface, ci, out.neighbours));
            }
            t.sources = std::span<const std::size_t>(out.loop_sources).subspan(first);
            if (out.loops.size() == out.loops.capacity()) fail("trim loop list outgrew its room");
            out.loops.push_back(t);
        }
        f.loops = std::span<const TrimLoop>(out.loops).subspan(first_loop);
        out.faces.push_back(std::move(f));
    }
    return out;
}

}  // namespace morvalden
