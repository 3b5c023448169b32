#pragma once
// The nearest point where a segment meets one of a list of packed faces, found
// on the exact surfaces, not on a mesh. Each face is searched only along the
// part of the segment inside its (enlarged) box: the segment is walked in
// steps, the signed distance from the surface is watched for a change of sign,
// the change is bisected, and the root is kept when it lies on the surface and
// passes the face's trimming test. Faces are searched only up to the best hit
// so far.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/bounds.h"
#include "core/gpu_surface/gpu_face.h"
#include "core/vec.h"

namespace morvalden {

struct GpuFacePick {
    Vec3 point;               // on the face's surface
    double t = 0.0;           // a + t (b - a), t in [0, 1]
    std::uint64_t face = 0;   // position in the list

    friend constexpr bool operator==(const GpuFacePick&, const GpuFacePick&) = default;
};

// The hit with the smallest t over all faces (per face the first root found
// along the segment); none for a = b, a segment of infinite or NaN length, an
// empty list, or no accepted root.
std::optional<GpuFacePick> pick_gpu_faces(std::span<const GpuFace> faces, Vec3 a, Vec3 b);

// The faces' boxes as the picker clips by them (identity transform), for
// callers that pick one list many times.
std::vector<Box3> gpu_face_pick_boxes(std::span<const GpuFace> faces);

// The same pick with those boxes (one per face, in order) computed beforehand.
// Throws InternalError when the counts differ.
std::optional<GpuFacePick> pick_gpu_faces(std::span<const GpuFace> faces, std::span<const Box3> boxes, Vec3 a, Vec3 b);

}  // namespace morvalden
