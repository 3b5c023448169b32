#pragma once
// The trimmed B-rep record: flat tables that refer to each other by index.
// Edges are the coedges sharing an edge id; vertices are coedge end points.
//
// Builders keep every index in range, but a record read from a file may not:
// consumers look indices up through the brep_*_at helpers below, which treat an
// index beyond its list (or naming an empty pcurve or surface slot) as absent.
// Copying a record copies everything; records never share geometry.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/nurbs/curve.h"
#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

struct BrepBox {
    Vec3 min;
    Vec3 max;

    friend bool operator==(const BrepBox&, const BrepBox&) = default;
};

struct BrepCoedge {
    std::optional<std::uint64_t> pcurve;    // index into pcurves
    std::optional<std::uint64_t> polyline;  // index into polylines
    std::optional<std::uint64_t> edge;      // edge id shared by the uses of one edge
    std::optional<std::uint64_t> curve;     // index into curves
    double pcurve_t0 = 0.0;
    double pcurve_t1 = 0.0;
    bool reversed = false;  // runs against its polyline's order and from t1 to t0

    friend bool operator==(const BrepCoedge&, const BrepCoedge&) = default;
};

struct BrepLoop {
    std::vector<std::uint64_t> coedges;  // traversal order; the last joins the first
    bool is_hole = false;

    friend bool operator==(const BrepLoop&, const BrepLoop&) = default;
};

struct BrepFace {
    std::optional<std::uint64_t> surface;  // index into surfaces
    std::vector<std::uint64_t> loops;      // no loops: bounded by the surface's domain
    bool reversed = false;                 // outward normal opposite to the surface normal

    friend bool operator==(const BrepFace&, const BrepFace&) = default;
};

// A point and its nearest parameter (nurbs_curve_closest_parameter) on a NURBS curve.
struct CurvePointParameter {
    Vec3 point;
    double t = 0.0;

    friend bool operator==(const CurvePointParameter&, const CurvePointParameter&) = default;
};

// An empty (value-initialised) record has no box, empty tables and both flags 0.
struct TrimmedBrep {
    std::optional<BrepBox> bounding_box;
    std::vector<std::optional<Curve>> pcurves;  // (u, v) in x, y; z is 0
    std::vector<std::vector<Vec3>> polylines;
    std::vector<Curve> curves;
    std::vector<std::optional<Surface>> surfaces;
    std::vector<BrepCoedge> coedges;
    std::vector<BrepLoop> loops;
    std::vector<BrepFace> faces;
    std::vector<std::string> notes;  // each text at most once
    std::unordered_map<std::uint64_t, double> edge_tolerances;             // edge id -> tolerance
    std::unordered_map<std::uint64_t, std::pair<Vec3, Vec3>> coedge_ends;  // coedge index -> (start, end)
    std::unordered_set<std::uint64_t> marked_edges;                        // edge ids
    // Per entry of curves (a shorter list leaves the rest with none): points,
    // such as the edge's vertices, whose nearest parameters on that NURBS curve
    // a reader has searched for already. Each search runs over the whole curve;
    // later searches for the same point (the same bits) take the listed answer.
    // Whatever changes a curve must drop its list.
    std::vector<std::vector<CurvePointParameter>> curve_point_parameters;
    bool refine_nurbs_only = false;
    bool trim_flag = false;

    friend bool operator==(const TrimmedBrep&, const TrimmedBrep&) = default;
};

// Adds a note unless the same text is already listed.
void add_brep_note(TrimmedBrep& brep, std::string note);

// Checked look-ups: null when the index is absent, beyond its list, or names an
// empty slot. The pointers borrow the record.
const Curve* brep_pcurve_at(const TrimmedBrep& brep, std::optional<std::uint64_t> index) noexcept;
const Surface* brep_surface_at(const TrimmedBrep& brep, std::optional<std::uint64_t> index) noexcept;
const Curve* brep_curve_at(const TrimmedBrep& brep, std::optional<std::uint64_t> index) noexcept;
const std::vector<Vec3>* brep_polyline_at(const TrimmedBrep& brep, std::optional<std::uint64_t> index) noexcept;
const BrepCoedge* brep_coedge_at(const TrimmedBrep& brep, std::uint64_t index) noexcept;
const BrepLoop* brep_loop_at(const TrimmedBrep& brep, std::uint64_t index) noexcept;
// The known point parameters of a curve; empty when there are none or the index is absent.
std::span<const CurvePointParameter> brep_curve_point_parameters(const TrimmedBrep& brep,
                                                                 std::optional<std::uint64_t> curve) noexcept;

// The parameter listed for exactly this point (every coordinate the same bits,
// so -0 and 0 differ), or none.
std::optional<double> known_curve_parameter(std::span<const CurvePointParameter> known, Vec3 point) noexcept;

}  // namespace morvalden
