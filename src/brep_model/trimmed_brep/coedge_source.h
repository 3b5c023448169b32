#pragma once
// The B-rep's trim loop sources: one record per coedge of a face loop, built
// once per tessellation run, sharing one TrimSampleCache. A coedge with an
// edge polyline is traced by projecting that polyline onto the face (refined
// against the edge curve first); one without is traced by its pcurve. Both
// kinds know the other surfaces that meet at their edge, so that a boundary
// is sampled finely enough for every face on both sides.
//
// The records borrow the B-rep and the cache: both must outlive them. A run
// belongs to one thread; the records are not to be shared across threads.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <variant>
#include <vector>

#include "brep_model/trimmed_brep/edge_surface_queries.h"
#include "brep_model/trimmed_brep/surface_inverter_pool.h"
#include "brep_model/trimmed_brep/surface_poles.h"
#include "brep_model/trimmed_brep/trim_loop_source.h"
#include "brep_model/trimmed_brep/trim_sample_cache.h"
#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/nurbs/curve.h"
#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

class WorkPool;

// A surface of the B-rep by index, with the surface itself.
struct SurfaceRef {
    std::uint64_t index = 0;
    const Surface* surface = nullptr;
    // surface_closed_uv of the surface, sampled once per run: set for the
    // faces' own surfaces, false for neighbours, which nothing asks.
    std::pair<bool, bool> closed{false, false};
    // find_surface_poles of the surface, likewise once per run for the own surfaces.
    SurfacePoles poles{};
};

// The pcurve of the first pcurve-traced coedge of the same edge on a neighbour
// surface (none when that coedge has none, or the neighbour has no such coedge).
struct PartnerPcurve {
    const Curve* pcurve = nullptr;
    double t0 = 0.0;
    double t1 = 0.0;
};

struct PcurveCoedge {
    std::optional<std::pair<Vec3, Vec3>> end_points;  // the B-rep's coedge_ends entry
    std::vector<PartnerPcurve> partners;              // one per neighbour surface
    const Curve* pcurve = nullptr;                    // (u, v) in x, y
    double t0 = 0.0;
    double t1 = 0.0;
    // This coedge is the edge's first pcurve-traced coedge on its surface:
    // its pcurve is the PartnerPcurve of the edge's coedges on other faces.
    bool is_partner = false;
};

struct PolylineCoedge {
    std::span<const Vec3> polyline;     // empty when the index is out of range
    const Curve* edge_curve = nullptr;  // optional
    std::span<const CurvePointParameter> curve_parameters;  // the B-rep's known points of edge_curve
    // The tolerance of the first sampling request (0 until then): the
    // deviation records of the edge are computed with it, once per run.
    mutable double first_tolerance = 0.0;
    bool trim_flag = false;
    bool marked = false;
};

class CoedgeSource final : public TrimLoopSource {
public:
    std::uint64_t coedge = 0;           // the coedge's index in the B-rep
    std::optional<std::uint64_t> edge;  // the coedge's edge id
    double edge_tol = 0.0;              // from the B-rep's edge tolerances, 0 when absent
    SurfaceRef own;                     // the face's surface
    std::span<const SurfaceRef> neighbours; // other surfaces of faces using the edge, in the records' list
    TrimSampleCache* cache = nullptr;
    bool reversed = false;
    // One hint per surface (own first) for chord_leaves_surfaces, kept between
    // calls, and what its searches from the hints keep of each surface.
    mutable std::vector<std::optional<Vec2>> surface_hints;
    mutable std::vector<GuessSearchMemo> surface_searches;
    // The inverters lent to the chord tests of a polyline's points, one per
    // surface, held from the first test until end_chord_tests.
    mutable HeldInverterLoans chord_loans;
    std::variant<PcurveCoedge, PolylineCoedge> kind;

    std::vector<TrimSample> sample_trim(std::optional<Vec2>& previous_end, double tolerance) const override;
    std::optional<std::uint64_t> edge_id() const override { return edge; }
    double edge_tolerance() const override { return edge_tol; }
    bool trim_flag() const override;
    std::vector<TrimSample> sample_trim_fine(std::optional<Vec2>& previous_end, double tolerance) const override
    {
        return sample_trim(previous_end, tolerance);
    }
    std::optional<std::vector<TrimSample>> place_edge_points(std::span<const Vec3> points,
                                                             std::optional<Vec2>& previous_end, double tolerance,
                                                             double reach) const override;
    bool chord_leaves_surfaces(Vec3 a, Vec3 b, double tolerance) const override;
    void end_chord_tests() const noexcept override { chord_loans.release(); }
    bool is_straight() const override;
    void append_known_normals(std::vector<KnownNormal>& out) const override;

    // The inverter of the i-th surface for the chord tests, borrowed by the
    // first and held until end_chord_tests; none without a cache.
    SurfaceInverter* chord_test_inverter(std::size_t i) const;

    // The own surface followed by the neighbours.
    std::size_t surface_count() const noexcept { return 1 + neighbours.size(); }
    const SurfaceRef& surface_at(std::size_t i) const noexcept { return i == 0 ? own : neighbours[i - 1]; }
};

// A loop of a face: its sources in coedge order (indices into
// BrepTrimLoops::sources) and whether it is a hole.
struct TrimLoop {
    std::span<const std::size_t> sources;  // in the records' list
    bool is_hole = false;
};

struct FaceTrimLoops {
    std::uint64_t face = 0;
    SurfaceRef surface;
    std::span<const TrimLoop> loops;  // in the records' list
};

// The faces' loop lists, the loops' source lists and the sources' neighbour
// lists are spans into lists kept here, one each for the whole B-rep rather
// than one per face, loop and coedge: the records move, but are never copied.
struct BrepTrimLoops {
    std::vector<CoedgeSource> sources;
    std::vector<FaceTrimLoops> faces;  // faces on a present surface, in face order
    std::vector<TrimLoop> loops;
    std::vector<std::size_t> loop_sources;
    std::vector<SurfaceRef> neighbours;

    BrepTrimLoops() = default;
    BrepTrimLoops(BrepTrimLoops&&) = default;
    BrepTrimLoops& operator=(BrepTrimLoops&&) = default;
    BrepTrimLoops(const BrepTrimLoops&) = delete;
    BrepTrimLoops& operator=(const BrepTrimLoops&) = delete;

    const TrimLoopSource& source(std::size_t i) const { return sources.at(i); }
};

// One source per coedge of every loop of every face whose surface is present.
// Indices from the B-rep are checked: a face on a missing surface, a loop or
// coedge index beyond its list is left out; a polyline index beyond its list
// gives an empty polyline; curve and pcurve indices beyond their lists, or
// naming empty slots, count as absent. On a pool of several threads the
// faces' surfaces are sampled in parallel; the records and any failure are
// those of the plain pass.
BrepTrimLoops build_brep_trim_loops(const TrimmedBrep& brep, TrimSampleCache& cache, WorkPool* pool = nullptr);

}  // namespace morvalden
