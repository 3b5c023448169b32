#pragma once
// Representation items as flat face lists: solids, shells, face sets, single
// faces, geometric sets and MAPPED_ITEMs with their composed placements; and
// wireframe representations as curve segments for drawing.

#include <cstdint>
#include <vector>

#include "core/nurbs/cubic_bezier.h"
#include "core/transform.h"
#include "step_file/step_model.h"
#include "step_geometry/placed_face.h"

namespace morvalden {

// MAPPED_ITEM levels followed; an item met deeper contributes nothing.
inline constexpr std::uint32_t kMaxMappedItemDepth = 7;
// One item never yields more placed faces than this (mapped items repeat
// their representation's faces, and a file can nest that multiplication).
inline constexpr std::size_t kMaxPlacedFaces = std::size_t{1} << 22;

// Appends the item's faces with `transform` (and the mapped items' placements)
// composed. Start with the identity, depth 0 and an empty list.
void collect_representation_faces(const StepModel& model, std::uint64_t item_id, const Transform& transform,
                                  std::uint32_t depth, std::vector<PlacedFace>& out);

// The face #ids under a topological item, in order; each container is entered
// once per walk, which ends reference cycles.
std::vector<std::uint64_t> collect_topology_faces(const StepModel& model, std::uint64_t item_id);

struct WireframeCurve {
    std::uint64_t curve_id = 0;
    std::vector<CubicBezierSegment> segments;  // never empty
    friend bool operator==(const WireframeCurve&, const WireframeCurve&) = default;
};

// The curves of a wireframe representation's items (and of its geometric
// sets' elements), trimmed, as rational cubic Bezier segments.
std::vector<WireframeCurve> collect_wireframe_curves(const StepModel& model, std::uint64_t representation_id);

}  // namespace morvalden
