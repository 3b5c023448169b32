#pragma once
// Surface queries along B-rep edges: the (u, v) of a point from a nearby
// guess, unit normals that are absent where a surface has none (a cone apex,
// a revolution axis, a collapsed NURBS side), the projection of an edge
// polyline, and the footprints of an edge point on every surface at the edge.
//
// The general inversion (surface_parameters_of_point) always answers, so every
// query here yields a (u, v); callers test its distance when they need a point
// on the surface.

#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "core/nurbs/surface.h"
#include "core/nurbs/surface_tangents.h"
#include "core/vec.h"
#include "core/numeric.h"

namespace morvalden {

class SurfaceInverter;
class SurfaceInverterPool;

// The (u, v) of an edge point on one surface with the unit normal there, when
// the surface has one (flag first, as the record is laid out).
struct EdgeFootprint {
    bool has_normal = false;
    Vec2 uv;
    Vec3 normal;
};

// A sample of a partner coedge's pcurve on its own (neighbour) surface.
struct PartnerSample {
    Vec3 point;
    EdgeFootprint footprint;
};

// Analytic kinds, or no guess: the general inversion. Other kinds: at most 12
// damped Newton steps on central differences from the guess clamped into the
// domain, kept when the point lies within d of p, else the general inversion.
// Throws InternalError for a domain with a NaN bound (and where surface_domain does).
Vec2 surface_parameters_near_guess(const Surface& s, Vec3 p, std::optional<Vec2> guess, double d);

// What the Newton steps work out of the surface alone, for a caller that asks
// about one surface again and again: filled on first use and read after. A
// memo belongs to one surface; the answers are those a fresh search gives.
struct GuessSearchMemo {
    std::optional<SurfaceDomain> domain;
    std::optional<Vec3> corner;  // the surface point at the domain's lowest u and v
    // The latest Newton step's place with its point and tangents: a search
    // from the previous answer (a walk along an edge) starts where the last
    // one stopped, and its first step reads them here.
    struct Step {
        Vec2 x;
        SurfacePointTangents at;
    };
    std::optional<Step> last_step;
    // The rectangle of the steps and the latest search's first step: the
    // general search that takes over from steps that miss starts there too.
    NewtonRectangle box;
    std::optional<Step> first_step;
    // The points of an extrusion's profile lie between low and high along
    // the unit axis of its direction (length long), and within size of the
    // origin together with it: steps toward a target farther beyond the
    // extruded heights than they may land cannot succeed. Filled on first
    // use; none where no bound is known, and then every step is taken.
    struct Heights {
        Vec3 axis;
        double low = 0.0;
        double high = 0.0;
        double length = 0.0;
        double size = 0.0;
    };
    std::optional<std::optional<Heights>> extrusion_heights;
    // A NURBS surface's domain and crease tests, which every step reads.
    std::optional<NurbsStepKnots> knots;
};

// A (u, v) with the surface point there (evaluate_surface_point, bit for bit).
struct SurfacePlace {
    Vec2 uv;
    Vec3 point;
};

// surface_parameters_near_guess through the surface's memo, and through an
// inverter of s borrowed from the pool (made without closedness) where the
// general inversion answers, when a pool is given.
Vec2 surface_parameters_near_guess(const Surface& s, Vec3 p, std::optional<Vec2> guess, double d,
                                   GuessSearchMemo& memo, SurfaceInverterPool* inverters = nullptr);
// The same with the surface point at the answer, which Newton steps that
// succeed have evaluated already.
SurfacePlace surface_place_near_guess(const Surface& s, Vec3 p, std::optional<Vec2> guess, double d,
                                      GuessSearchMemo& memo, SurfaceInverterPool* inverters = nullptr);

std::optional<Vec3> surface_unit_normal(const Surface& s, double u, double v);

// evaluate_surface_point and surface_unit_normal at (u, v), the same bits as
// the two calls; a NURBS surface gives both from one pass over its net.
struct SurfacePointNormal {
    Vec3 point;
    std::optional<Vec3> normal;
};
SurfacePointNormal surface_point_and_unit_normal(const Surface& s, double u, double v);

// One question put to an inverter of a surface (a point and a hint) with its
// answer, and the surface point at the answer where the search or the asker
// evaluated it (evaluate_surface_point's bits). An inverter's answer depends on the
// surface, the question and the closedness it was told, never on earlier
// questions; every inverter of a face's own surface is told
// surface_closed_uv's, or reads it itself, so any of them answers the
// question with these bits.
struct KnownInversion {
    Vec3 target;
    std::optional<Vec2> hint;
    Vec2 uv;
    std::optional<Vec3> point;

    // Whether this is the question (p, hint), to the bit.
    bool asks(Vec3 p, const std::optional<Vec2>& h) const noexcept;
};

// The (u, v) of every point in order, each inversion started from the previous
// answer (the hint, read and left holding the last answer). An answer whose
// point misses by more than tol 1e-3 is retried from the linear extrapolation
// of the last two answers and replaced when that lands more than twice closer.
std::vector<Vec2> project_polyline_to_surface(const Surface& s, std::span<const Vec3> points, double tol,
                                              std::optional<Vec2>& hint);
// The same through an inverter of s that the caller keeps for several polylines.
// With at, also the surface point at each answer where the test of its miss
// evaluated it (from the third point on) or where the answer came with it (the
// first two), one entry per point. known[i], where
// present, may hold the answer to the first question about points[i] (asked
// of an inverter of s, as KnownInversion says): it is taken where it asks
// that very question.
std::vector<Vec2> project_polyline_to_surface(SurfaceInverter& invert, const Surface& s, std::span<const Vec3> points,
                                              double tol, std::optional<Vec2>& hint,
                                              std::vector<std::optional<Vec3>>* at = nullptr,
                                              std::span<const KnownInversion> known = {});

// The central-difference tangents and the point of a surface at one (u, v),
// as the bend across a chord is measured from a chord's start: kept for the
// latest few places, because the refinement of an edge measures the chords
// that start at one point again and again. A place is the surface (by
// address; the surfaces of a run do not change) and the bits of u and v, so
// a kept value is the one a fresh evaluation gives.
class SurfaceTangentMemo {
public:
    struct Tangents {
        Vec3 su;
        Vec3 sv;
        Vec3 point;
    };

    const Tangents* find(const Surface* s, Vec2 uv) const noexcept
    {
        for (std::size_t k = 0; k < used_; ++k) {
            const Entry& e = entries_[k];
            if (e.surface == s && same_bits(e.uv.x, uv.x) && same_bits(e.uv.y, uv.y)) return &e.value;
        }
        return nullptr;
    }
    void keep(const Surface* s, Vec2 uv, const Tangents& value) noexcept
    {
        Entry& e = used_ < kEntries ? entries_[used_++] : entries_[next_++ % kEntries];
        e = {s, uv, value};
    }

private:
    struct Entry {
        const Surface* surface = nullptr;
        Vec2 uv;
        Tangents value;
    };
    static constexpr std::size_t kEntries = 8;
    Entry entries_[kEntries];
    std::size_t used_ = 0;
    std::size_t next_ = 0;
};

// The surfaces at one edge, the face's own first, with what the footprint
// search carries from point to point. The lists run in parallel: a surface
// beyond the end of hints gets no footprint; partners[i] (when given) holds the
// partner samples of surface i, walked by cursors[i].
struct EdgeFootprintContext {
    std::vector<const Surface*> surfaces;
    std::vector<std::optional<Vec2>> hints;
    std::vector<const std::vector<PartnerSample>*> partners;
    std::vector<std::size_t> cursors;
    double reach = 0.0;
    // Filled by the measures of chords between footprints; changes no answer.
    mutable SurfaceTangentMemo tangents;
    // One per surface once a search from a hint needs it; changes no answer.
    std::vector<GuessSearchMemo> searches;
    // Lends the general inversions' inverters when given; changes no answer.
    SurfaceInverterPool* inverters = nullptr;
};

// One footprint per surface (as many as there are both surfaces and hints): none
// on planes; on the own surface the normal at the given (u, v); on a neighbour
// the nearest partner sample within reach, walking from its cursor, or else the
// hinted projection when it lands within reach.
std::vector<EdgeFootprint> face_normals_at_edge_point(EdgeFootprintContext& context, Vec3 p, Vec2 uv);
// How many footprints the context gives a point.
std::size_t edge_footprint_count(const EdgeFootprintContext& context) noexcept;
// The same into out (edge_footprint_count entries). A given own footprint is
// taken for the own surface, as one that the caller has computed already
// (at the same (u, v)) for a curved surface.
void face_normals_at_edge_point(EdgeFootprintContext& context, Vec3 p, Vec2 uv, std::span<EdgeFootprint> out,
                                const EdgeFootprint* own = nullptr);

}  // namespace morvalden
