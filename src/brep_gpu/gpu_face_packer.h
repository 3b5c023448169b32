#pragma once
// A B-rep's faces packed for exact drawing (the GpuFace records of
// core/gpu_surface/gpu_face.h): per face its surface in analytic or NURBS
// form, its trimming loops in (u, v), their bounding rectangle, the edge runs
// along the loops and the orientation flag.
//
// All or nothing per B-rep: a face without a readable surface, a NURBS surface
// above degree 7 either way, or loops that cannot be built leave the whole
// B-rep without a list. A face whose loops enclose no (u, v) area is only left
// out. With MORVALDEN_SURFACE_WHY set (to valid UTF-8, empty included) every
// refusal and every face left out is traced to standard error, one line per
// write, beginning "[surface-why]" or "[surface-skip]".

#include <optional>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/gpu_surface/gpu_face.h"

namespace morvalden {

inline constexpr unsigned kGpuNurbsMaxDegree = 7;

// One slot per B-rep face in face order, empty for a face left out for zero
// area; none when a face was refused. tolerance: model units; the loops are
// built with a tenth of it and the faces keep it unchanged.
std::optional<std::vector<std::optional<GpuFace>>> pack_face_slots(const TrimmedBrep& brep, double tolerance);

// The slots with the empty ones dropped.
std::optional<std::vector<GpuFace>> pack_brep_surfaces(const TrimmedBrep& brep, double tolerance);

}  // namespace morvalden
