#pragma once
// Making the faces of a closed B-rep's mesh agree on their orientation. Faces
// are meshed one by one, and one of them can come out turned inward while its
// neighbours face outward. Along the mesh edges that neighbouring faces share,
// consistently oriented faces run in opposite directions; whole faces that
// disagree with the weight of that evidence are reversed.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "brep_model/trimmed_brep/trimmed_brep.h"
#include "core/mesh/triangle_mesh.h"

namespace morvalden {

// True when some coedge carries an edge id and every edge id that occurs occurs
// on exactly two coedges: the closedness test of the tessellation.
bool brep_edges_all_paired(std::span<const BrepCoedge> coedges);

// The evidence between faces j < r (positions in the face runs): how often
// a side of one lies on a welded edge that the other runs the other way, as
// faces that agree do, and how often the same way. Sides where a face runs
// both ways count for neither.
struct FacePairVotes {
    std::uint32_t j = 0;
    std::uint32_t r = 0;
    std::uint64_t opposite = 0;
    std::uint64_t same = 0;

    bool operator==(const FacePairVotes&) const = default;
};

// The votes of every pair with some, in no promised order; the input and its
// checks are those of group_sides_between_faces (brep_tessellation/directed_edges.h).
std::vector<FacePairVotes> face_pair_votes(std::span<const std::uint32_t> indices, std::span<const std::uint32_t> counts,
                                           std::span<const std::uint32_t> vertex, std::uint32_t vertex_count);

// The mesh holds one run of triangles per meshed face, counts[k] triangles for
// the face at position k, which is B-rep face face_indices[k]. Reverses (and
// negates the normals of) the faces that disagree with their neighbours.
// Leaves the mesh alone for an open B-rep, fewer than two faces, or counts
// that do not match the mesh. An index beyond the positions throws InternalError.
// `exact_weld`, when it holds one number per position, must be
// weld_positions_exactly of the positions, which is then not worked out again;
// else `point_hashes`, when it holds one per position, must be hashes of
// their point keys (equal keys, equal hashes), which the weld then takes.
void harmonise_face_orientations(const TrimmedBrep& brep, TriangleMesh& mesh, std::span<const std::uint32_t> counts,
                                 std::span<const std::uint64_t> face_indices,
                                 std::span<const std::uint32_t> exact_weld = {},
                                 std::span<const std::uint64_t> point_hashes = {});

// Union-find with the parity of each element relative to its parent: the root
// of i and i's parity relative to it. Compresses the path, keeping parities.
std::pair<std::uint32_t, std::uint8_t> find_with_parity(std::vector<std::uint32_t>& parents,
                                                        std::vector<std::uint8_t>& parities, std::uint32_t i);

}  // namespace morvalden
