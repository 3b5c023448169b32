/*
 * Fetches trim loops from the face boundary builder for faces that cannot give them through
 * pcurves. A scan over all faces comes first, and when it flags none the preparation is skipped
 * altogether. Otherwise the prepared faces are walked, and the flagged ones are built with one
 * common tolerance and a shared edge map and segment set.
 */
#include "brep_tessellation/isocurve/isocurve_face_loops.h"

#include <algorithm>
#include <cstddef>

#include "uv_meshing/period/face_boundary_builder.h"
#include "uv_meshing/boundary/boundary_tables.h"
#include "uv_meshing/boundary/edge_polyline_map.h"
#include "uv_meshing/boundary/face_preparation.h"
#include "brep_tessellation/mesh_settings.h"

namespace morvalden {
namespace {

// The builder's tolerance as a share of the model size.
constexpr double kModelSizeShare = 1.0 / 217.0;

}  // namespace

bool isocurve_face_needs_boundary(const TrimmedBrep& brep, const BrepFace& face) noexcept
{
    if (face.loops.empty()) return true;
    for (const std::uint64_t l : face.loops) {
        const BrepLoop* loop = brep_loop_at(brep, l);
        if (!loop) continue;
        for (const std::uint64_t c : loop->coedges) {
            const BrepCoedge* coedge = brep_coedge_at(brep, c);
            if (coedge && coedge->polyline && !coedge->pcurve) return true;
        }
    }
    return false;
}

std::vector<std::optional<IsocurveLoops>> isocurve_face_loops(const TrimmedBrep& brep)
{
    // The positions match brep.faces from the start, so an entry left empty means that the face
    // got no loops here.
    std::vector<std::optional<IsocurveLoops>> out(brep.faces.size());
    const bool any = std::any_of(brep.faces.begin(), brep.faces.end(),
                                 [&](const BrepFace& f) { return isocurve_face_needs_boundary(brep, f); });
    if (!any) return out;

    const FacePreparation prep(brep);
    // A model of size 434 gives a tolerance of 2; the floor keeps it above zero for a model
    // without extent.
    const double tolerance = std::max(brep_model_size(brep) * kModelSizeShare, 1e-9);
    EdgePolylineMap edges;
    SegmentSet segments;
    for (std::size_t k = 0; k < prep.faces().size(); ++k) {
        // Preparation may leave faces out, so k counts prepared faces and must be mapped back
        // before it indexes the B-rep or the result.
        const std::uint64_t index = prep.face_index(k);
        if (index >= brep.faces.size() || !isocurve_face_needs_boundary(brep, brep.faces[index])) continue;
        const PreparedFace& face = prep.faces()[k];
        std::optional<FaceBoundary> boundary = build_face_boundary(face, *face.surface, edges, segments, tolerance);
        if (!boundary) continue;
        out[index] = IsocurveLoops{std::move(boundary->outer_uv), std::move(boundary->holes_uv)};
    }
    return out;
}

}  // namespace morvalden
