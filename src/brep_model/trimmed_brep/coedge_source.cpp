#include "brep_model/trimmed_brep/coedge_source.h"

#include <unordered_map>
#include <unordered_set>

#include "brep_model/trimmed_brep/edge_refinement_measure.h"
#include "brep_model/trimmed_brep/edge_surface_queries.h"
#include "brep_model/trimmed_brep/own_surface_refs.h"
#include "brep_model/trimmed_brep/pcurve_coedge_sampler.h"
#include "brep_model/trimmed_brep/polyline_coedge_sampler.h"
#include "core/nurbs/surface_inversion.h"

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
    // edge id -> surfaces of the faces using it, in order of first appearance
    std::unordered_map<std::uint64_t, std::vector<std::uint64_t>> surfaces;
    // (edge id, surface) -> the first pcurve-traced coedge of the edge on that surface
    std::unordered_map<EdgeSurfaceKey, std::uint64_t, EdgeSurfaceKeyHash> pcurve_coedge;
};

EdgeUses collect_edge_uses(const TrimmedBrep& brep)
{
    EdgeUses uses;
    std::unordered_set<EdgeSurfaceKey, EdgeSurfaceKeyHash> listed;
    for_each_face_coedge(brep, [&](std::size_t, std::uint64_t surface, const BrepLoop&, std::uint64_t ci) {
        const BrepCoedge& c = brep.coedges[ci];
        if (!c.edge) return;
        const EdgeSurfaceKey key{*c.edge, surface};
        if (listed.insert(key).second) uses.surfaces[*c.edge].push_back(surface);
        if (!c.polyline) uses.pcurve_coedge.try_emplace(key, ci);
    });
    return uses;
}

CoedgeSource make_source(const TrimmedBrep& brep, const EdgeUses& uses, TrimSampleCache& cache,
                         const SurfaceRef& own, std::uint64_t ci)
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
        if (const auto it = uses.surfaces.find(*c.edge); it != uses.surfaces.end()) {
            for (const std::uint64_t other : it->second) {
                if (other != surface_index) s.neighbours.push_back({other, brep_surface_at(brep, other)});
            }
        }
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
        const auto it = uses.pcurve_coedge.find({*c.edge, surface_index});
        k.is_partner = it != uses.pcurve_coedge.end() && it->second == ci;
    }
    for (const SurfaceRef& n : s.neighbours) {
        PartnerPcurve partner;
        if (const auto it = uses.pcurve_coedge.find({*c.edge, n.index}); it != uses.pcurve_coedge.end()) {
            const BrepCoedge& p = brep.coedges[it->second];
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

bool CoedgeSource::chord_leaves_surfaces(Vec3 a, Vec3 b, double tolerance) const
{
    const std::size_t count = surface_count();
    if (surface_hints.size() != count) surface_hints.assign(count, std::nullopt);
    if (surface_searches.size() != count) surface_searches.assign(count, GuessSearchMemo{});
    const double reach = 2.0 * edge_tol + 2.0 * tolerance;
    const bool by_polyline = std::holds_alternative<PolylineCoedge>(kind);
    SurfaceInverterPool* inverters = cache ? &cache->inverters() : nullptr;

    // The (u, v) and normal of q on s, starting from and updating the hint.
    const auto place = [&](const Surface& s, std::optional<Vec2>& hint, GuessSearchMemo& memo,
                           Vec3 q) -> std::optional<Vec3> {
        if (by_polyline) {
            const Vec2 uv = inverters ? inverters->borrow(s)(q, hint) : surface_parameters_of_point(s, q, hint);
            hint = uv;
            const SurfacePointNormal at = surface_point_and_unit_normal(s, uv.x, uv.y);
            if (!(distance(at.point, q) <= reach)) return std::nullopt;
            return at.normal;
        }
        const SurfacePlace found = surface_place_near_guess(s, q, hint, reach, memo, inverters);
        const Vec2 uv = found.uv;
        hint = uv;
        if (!(distance(found.point, q) <= reach)) return std::nullopt;
        return surface_unit_normal(s, uv.x, uv.y);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const Surface& s = *surface_at(i).surface;
        if (s.as<Surface::Plane>()) continue;
        std::optional<Vec2>& hint = surface_hints[i];
        const std::optional<Vec3> na = place(s, hint, surface_searches[i], a);
        const std::optional<Vec2> a_uv = hint;
        const std::optional<Vec3> nb = place(s, hint, surface_searches[i], b);
        if (na && nb && segment_refinement_ratio(s, a_uv, a, b, *na, *nb, tolerance) > 1.0) return true;
    }
    return false;
}

BrepTrimLoops build_brep_trim_loops(const TrimmedBrep& brep, TrimSampleCache& cache, WorkPool* pool)
{
    const EdgeUses uses = collect_edge_uses(brep);
    OwnSurfaceRefs own_surfaces(brep, pool);
    BrepTrimLoops out;
    for (std::size_t fi = 0; fi < brep.faces.size(); ++fi) {
        const BrepFace& face = brep.faces[fi];
        const Surface* surface = brep_surface_at(brep, face.surface);
        if (!surface) continue;
        FaceTrimLoops f{fi, own_surfaces.at(*face.surface, *surface), {}};
        cache.inverters().know_closedness(*surface, f.surface.closed);
        for (const std::uint64_t li : face.loops) {
            const BrepLoop* loop = brep_loop_at(brep, li);
            if (!loop) continue;
            TrimLoop t;
            t.is_hole = loop->is_hole;
            for (const std::uint64_t ci : loop->coedges) {
                if (!brep_coedge_at(brep, ci)) continue;
                t.sources.push_back(out.sources.size());
                out.sources.push_back(make_source(brep, uses, cache, f.surface, ci));
            }
            f.loops.push_back(std::move(t));
        }
        out.faces.push_back(std::move(f));
    }
    return out;
}

}  // namespace morvalden
