#include "uv_meshing/boundary/face_preparation.h"

#include <algorithm>
#include <span>
#include <unordered_set>
#include <variant>

#include "core/error.h"

namespace morvalden {
namespace {

bool is_plane(const SurfaceRef& ref) noexcept { return ref.surface && ref.surface->as<Surface::Plane>(); }

// The surfaces whose vertex parameters in the sample cache some coedge starts
// an inversion from: the curved surfaces a polyline is projected onto, and
// the curved neighbours of a pcurve-traced coedge that has no partner pcurve
// on them. A pcurve-traced coedge reads every surface's parameters but uses
// none other (its own surface is inverted through the pcurve, a partner's
// samples stand for the neighbour), and a plane is inverted without a guess:
// on every other surface the parameters only pass from record to record.
std::unordered_set<std::uint64_t> surfaces_read_as_guesses(const std::vector<CoedgeSource>& sources)
{
    std::unordered_set<std::uint64_t> read;
    for (const CoedgeSource& source : sources) {
        const auto* pcurve = std::get_if<PcurveCoedge>(&source.kind);
        for (std::size_t i = 0; i < source.surface_count(); ++i) {
            const SurfaceRef& ref = source.surface_at(i);
            if (is_plane(ref)) continue;
            if (!pcurve || (i > 0 && !(i - 1 < pcurve->partners.size() && pcurve->partners[i - 1].pcurve)))
                read.insert(ref.index);
        }
    }
    return read;
}

void sort_unique(std::vector<std::uint64_t>& keys)
{
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
}

SharedSamplingKeys shared_sampling_keys(const FaceTrimLoops& face, const std::vector<CoedgeSource>& sources,
                                        const std::unordered_set<std::uint64_t>& read_as_guesses)
{
    SharedSamplingKeys keys;
    // Counted first, so that each list is made once.
    std::size_t coedges = 0, surfaces = 0;
    for (const TrimLoop& loop : face.loops) {
        coedges += loop.sources.size();
        for (const std::size_t s : loop.sources) surfaces += sources[s].surface_count();
    }
    keys.surfaces.reserve(surfaces);
    keys.edges.reserve(coedges);
    for (const TrimLoop& loop : face.loops) {
        for (const std::size_t s : loop.sources) {
            const CoedgeSource& source = sources[s];
            for (std::size_t i = 0; i < source.surface_count(); ++i) {
                const std::uint64_t surface = source.surface_at(i).index;
                if (read_as_guesses.contains(surface)) keys.surfaces.push_back(surface);
            }
            if (source.edge) keys.edges.push_back(*source.edge);
        }
    }
    sort_unique(keys.surfaces);
    sort_unique(keys.edges);
    return keys;
}

}  // namespace

FacePreparation::FacePreparation(const TrimmedBrep& brep, WorkPool* pool)
    : loops_(build_brep_trim_loops(brep, cache_, pool))
{
    // Sized once: the prepared faces point at the adaptors.
    adaptors_.reserve(loops_.faces.size());
    for (const FaceTrimLoops& f : loops_.faces) adaptors_.emplace_back(*f.surface.surface, brep.refine_nurbs_only, f.surface.closed);
    faces_.reserve(loops_.faces.size());
    loop_sources_.reserve(loops_.loop_sources.size());
    const std::unordered_set<std::uint64_t> read_as_guesses = surfaces_read_as_guesses(loops_.sources);
    for (std::size_t i = 0; i < loops_.faces.size(); ++i) {
        const FaceTrimLoops& f = loops_.faces[i];
        PreparedFace face;
        face.surface = &adaptors_[i];
        face.reversed = brep.faces[static_cast<std::size_t>(f.face)].reversed;
        face.loops.reserve(f.loops.size());
        for (const TrimLoop& l : f.loops) {
            PreparedLoop loop;
            loop.is_hole = l.is_hole;
            const std::size_t first = loop_sources_.size();
            if (loop_sources_.capacity() - first < l.sources.size()) fail("prepared loop sources outgrew their room");
            for (const std::size_t s : l.sources) loop_sources_.push_back(&loops_.sources[s]);
            loop.sources = std::span<const TrimLoopSource* const>(loop_sources_).subspan(first);
            face.loops.push_back(std::move(loop));
        }
        face.shared = shared_sampling_keys(f, loops_.sources, read_as_guesses);
        faces_.push_back(std::move(face));
    }
}

}  // namespace morvalden
