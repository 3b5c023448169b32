#include "uv_meshing/boundary/face_preparation.h"

namespace morvalden {

FacePreparation::FacePreparation(const TrimmedBrep& brep) : loops_(build_brep_trim_loops(brep, cache_))
{
    // Sized once: the prepared faces point at the adaptors.
    adaptors_.reserve(loops_.faces.size());
    for (const FaceTrimLoops& f : loops_.faces) adaptors_.emplace_back(*f.surface.surface, brep.refine_nurbs_only, f.surface.closed);
    faces_.reserve(loops_.faces.size());
    for (std::size_t i = 0; i < loops_.faces.size(); ++i) {
        const FaceTrimLoops& f = loops_.faces[i];
        PreparedFace face;
        face.surface = &adaptors_[i];
        face.reversed = brep.faces[static_cast<std::size_t>(f.face)].reversed;
        face.loops.reserve(f.loops.size());
        for (const TrimLoop& l : f.loops) {
            PreparedLoop loop;
            loop.is_hole = l.is_hole;
            loop.sources.reserve(l.sources.size());
            for (const std::size_t s : l.sources) loop.sources.push_back(&loops_.sources[s]);
            face.loops.push_back(std::move(loop));
        }
        faces_.push_back(std::move(face));
    }
}

}  // namespace morvalden
