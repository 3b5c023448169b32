/*
 * Finds the faces of a closed mesh that run against their neighbours and reverses them in place.
 * Welded edges give votes per face pair; pairs that also share a B-rep edge id go on, and the
 * clear majorities among them become constraints, joined strongest first by a union-find with
 * parity. Each joined group falls into two parity classes, and the one with fewer triangles is
 * marked for reversal. Marks that the neighbours' votes do not back are withdrawn before indices
 * and normals are touched. Faces are numbered by their position in the runs, and face_indices
 * serves only to look up edge ids.
 */
#include "brep_tessellation/face_orientation.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <span>
#include <tuple>

#include "brep_tessellation/directed_edges.h"
#include "core/error.h"
#include "core/flat_index_map.h"

namespace morvalden {
namespace {

bool listed(std::span<const std::uint32_t> group, std::uint32_t entry) noexcept
{
    return std::find(group.begin(), group.end(), entry) != group.end();
}

// The edge ids on each face's loops, sorted and unique, face k's in
// ids[offsets[k], offsets[k + 1]).
struct FaceEdgeIds {
    std::vector<std::size_t> offsets;
    std::vector<std::uint64_t> ids;

    std::span<const std::uint64_t> of(std::uint32_t k) const noexcept
    {
        return {ids.data() + offsets[k], offsets[k + 1] - offsets[k]};
    }
};

FaceEdgeIds edge_ids_of_faces(const TrimmedBrep& brep, std::span<const std::uint64_t> face_indices)
{
    FaceEdgeIds out;
    out.offsets.reserve(face_indices.size() + 1);
    out.offsets.push_back(0);
    for (std::uint64_t face_index : face_indices) {
        const std::size_t first = out.ids.size();
        // A face index beyond the B-rep still gets its offset below, as an empty range. Positions
        // stay aligned with the runs, and such a face shares an edge id with no other.
        if (face_index < brep.faces.size()) {
            for (std::uint64_t l : brep.faces[face_index].loops) {
                const BrepLoop* loop = brep_loop_at(brep, l);
                if (!loop) continue;
                for (std::uint64_t c : loop->coedges) {
                    const BrepCoedge* coedge = brep_coedge_at(brep, c);
                    if (coedge && coedge->edge) out.ids.push_back(*coedge->edge);
                }
            }
        }
        // Taken only after the pushes, which may reallocate ids. Sorting starts at this face's
        // first id, so the ranges of earlier faces stay as they are.
        const auto begin = out.ids.begin() + static_cast<std::ptrdiff_t>(first);
        std::sort(begin, out.ids.end());
        out.ids.erase(std::unique(begin, out.ids.end()), out.ids.end());
        out.offsets.push_back(out.ids.size());
    }
    return out;
}

// Merges the two ranges, which works only because each is sorted. For {2, 5, 9} and {3, 5}, 2 is
// passed, then 3, and 5 meets 5.
bool faces_share_edge_id(const FaceEdgeIds& ids, std::uint32_t j, std::uint32_t r)
{
    const std::span<const std::uint64_t> a = ids.of(j);
    const std::span<const std::uint64_t> b = ids.of(r);
    for (std::size_t x = 0, y = 0; x < a.size() && y < b.size();) {
        if (a[x] == b[y]) return true;
        if (a[x] < b[y]) {
            ++x;
        } else {
            ++y;
        }
    }
    return false;
}

// One accepted pair: weight is the margin between its two vote counts, and flip says that exactly
// one of j and r has to be reversed for them to agree.
struct Constraint {
    std::uint64_t weight;
    std::uint32_t j;
    std::uint32_t r;
    bool flip;
};

struct Neighbour {
    std::uint32_t face;
    std::uint64_t opposite;
    std::uint64_t same;
};

}  // namespace

bool brep_edges_all_paired(std::span<const BrepCoedge> coedges)
{
    std::vector<std::uint64_t> ids;
    ids.reserve(coedges.size());
    for (const BrepCoedge& c : coedges) {
        if (c.edge) ids.push_back(*c.edge);
    }
    // A B-rep without any edge ids gives no evidence of being closed, so it counts as open.
    if (ids.empty()) return false;
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 0; i < ids.size();) {
        std::size_t run = i + 1;
        while (run < ids.size() && ids[run] == ids[i]) ++run;
        // With ids {4, 4, 7} the run of 7 has length 1 and the answer is false; three coedges on
        // one edge fail in the same way.
        if (run - i != 2) return false;
        i = run;
    }
    return true;
}

std::pair<std::uint32_t, std::uint8_t> find_with_parity(std::vector<std::uint32_t>& parents,
                                                        std::vector<std::uint8_t>& parities, std::uint32_t i)
{
    check_index(i, parents.size(), "find_with_parity: element");
    std::uint32_t root = i;
    std::uint8_t parity = 0;
    for (std::size_t steps = 0; parents[root] != root; ++steps) {
        // A path to a root cannot take more steps than there are elements, so a longer walk has to
        // be going round a cycle.
        if (steps > parents.size()) fail("find_with_parity: cycle in the forest");
        parity ^= parities[root];
        root = parents[root];
        check_index(root, parents.size(), "find_with_parity: parent");
    }
    // Second walk: point everything at the root, with its parity relative to it.
    std::uint32_t node = i;
    std::uint8_t node_parity = parity;
    // Take 3 -> 2 -> 1 -> 0 with parities 1, 0, 1 for elements 3, 2, 1. The first walk gives 3 the
    // parity 0; here 3 is stored as 0, 2 as 0 ^ 1 = 1, and 1 already hangs on the root with its
    // right parity.
    while (parents[node] != root && node != root) {
        const std::uint32_t next = parents[node];
        // Has to be worked out before parities[node] is overwritten: taking the node's old step
        // out of its total leaves the total of its parent.
        const std::uint8_t next_parity = node_parity ^ parities[node];
        parents[node] = root;
        parities[node] = node_parity;
        node = next;
        node_parity = next_parity;
    }
    return {root, parity};
}

std::vector<FacePairVotes> face_pair_votes(std::span<const std::uint32_t> indices, std::span<const std::uint32_t> counts,
                                           std::span<const std::uint32_t> vertex, std::uint32_t vertex_count)
{
    const SideGroups groups = group_sides_between_faces(indices, counts, vertex, vertex_count);
    // Votes are tallied per face pair in a flat table (about three pairs per
    // face: sized for that up front).
    using PairIndex = FlatIndexMap<std::uint64_t, WordHash>;
    PairIndex pair_index(3 * counts.size());
    std::vector<FacePairVotes> tallied;
    // Neighbouring edges mostly lie between the same two faces: the last
    // pair's place is kept.
    std::uint32_t last = PairIndex::kAbsent;
    const auto vote = [&](std::uint32_t j, std::uint32_t r) -> FacePairVotes& {
        if (last != PairIndex::kAbsent && tallied[last].j == j && tallied[last].r == r) return tallied[last];
        if (tallied.size() >= PairIndex::kAbsent) fail("face orientation: too many face pairs");
        // The value offered is the next free place in tallied. Getting that number back means the
        // pair is new and needs an entry; a smaller one is the place of a known pair.
        last = pair_index.insert((std::uint64_t{j} << 32) | r, static_cast<std::uint32_t>(tallied.size()));
        if (last == tallied.size()) tallied.push_back({j, r, 0, 0});
        return tallied[last];
    };
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::span<const std::uint32_t> group = groups.group(g);
        if (group.size() == 2) {
            // Most edges have one side of each of two faces: one vote.
            const std::uint32_t a = SideGroups::face_of(group[0]), b = SideGroups::face_of(group[1]);
            // Both sides belong to one face, so the edge says nothing about a pair.
            if (a == b) continue;
            FacePairVotes& votes = vote(std::min(a, b), std::max(a, b));
            // The lowest bit of a side is its direction along the edge. Bits 0 and 1 differ and
            // count as opposite; equal bits count as same.
            ++(((group[0] ^ group[1]) & 1) != 0 ? votes.opposite : votes.same);
            continue;
        }
        for (const std::uint32_t along : group) {
            // A side whose reverse the same face also runs lies inside that
            // face's own triangles.
            if (listed(group, along ^ 1)) continue;
            const std::uint32_t j = SideGroups::face_of(along);
            for (const std::uint32_t other : group) {
                const std::uint32_t r = SideGroups::face_of(other);
                // Votes are cast from the lower face only, so a pair is not also counted from its
                // other end, and its key has one form.
                if (j >= r) continue;
                if (((other ^ along) & 1) == 0) {
                    ++vote(j, r).same;
                } else if (!listed(group, other ^ 1)) {
                    ++vote(j, r).opposite;
                }
            }
        }
    }
    return tallied;
}

void harmonise_face_orientations(const TrimmedBrep& brep, TriangleMesh& mesh, std::span<const std::uint32_t> counts,
                                 std::span<const std::uint64_t> face_indices, std::span<const std::uint32_t> exact_weld,
                                 std::span<const std::uint64_t> point_hashes)
{
    const std::size_t n = std::min(counts.size(), face_indices.size());
    if (n < 2 || !brep_edges_all_paired(brep.coedges)) return;
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < n; ++k) total += counts[k];
    // The runs must cover the index list exactly, since the triangle ranges built from counts are
    // used to index it later.
    if (3 * total != mesh.indices.size()) return;
    if (n >= std::numeric_limits<std::uint32_t>::max()) fail("face orientation: too many faces");

    // Faces meshed apart repeat the positions along their shared edges; once
    // welded to numbers, an edge and its reverse are found by integer keys.
    std::vector<std::uint32_t> own_weld;
    if (exact_weld.size() != mesh.positions.size()) {
        own_weld = point_hashes.size() == mesh.positions.size() ? weld_positions_exactly(mesh.positions, point_hashes)
                                                                : weld_positions_exactly(mesh.positions);
        // The span now views own_weld, which is declared outside this block so that it lives as
        // long as the span is read.
        exact_weld = own_weld;
    }
    const std::span<const std::uint32_t> vertex = exact_weld;
    const std::uint32_t vertex_count = vertex.empty() ? 0 : *std::max_element(vertex.begin(), vertex.end()) + 1;
    std::vector<std::size_t> first_triangle(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) first_triangle[k + 1] = first_triangle[k] + counts[k];

    // Whether a pair shares an edge id depends on the pair alone, so it is
    // asked once per pair after the votes.
    const FaceEdgeIds edge_ids = edge_ids_of_faces(brep, face_indices.first(n));
    std::vector<FacePairVotes> pairs;
    for (const FacePairVotes& votes : face_pair_votes(mesh.indices, counts.first(n), vertex, vertex_count)) {
        if (faces_share_edge_id(edge_ids, votes.j, votes.r)) pairs.push_back(votes);
    }

    std::vector<Constraint> constraints;
    for (const FacePairVotes& votes : pairs) {
        const std::uint64_t most = std::max(votes.opposite, votes.same);
        const std::uint64_t least = std::min(votes.opposite, votes.same);
        // A constraint needs at least three votes and a ten to one majority. 20 against 2 passes
        // with weight 18, 19 against 2 does not, and below ten votes a single dissenting one is
        // enough to drop the pair.
        if (most >= 3 && 10 * least <= most) {
            constraints.push_back({most - least, votes.j, votes.r, votes.same > votes.opposite});
        }
    }
    // Heaviest first, then by j and r. The votes come in no promised order, so the tie-break is
    // what makes the joins below repeatable.
    std::sort(constraints.begin(), constraints.end(), [](const Constraint& a, const Constraint& b) {
        return std::tuple{b.weight, a.j, a.r} < std::tuple{a.weight, b.j, b.r};
    });

    std::vector<std::uint32_t> parents(n);
    std::vector<std::uint8_t> parities(n, 0);
    std::vector<std::uint64_t> sizes(n, 1);
    for (std::uint32_t i = 0; i < n; ++i) parents[i] = i;
    for (const Constraint& c : constraints) {
        const auto [ra, pa] = find_with_parity(parents, parities, c.j);
        const auto [rb, pb] = find_with_parity(parents, parities, c.r);
        // The two faces are already related through constraints at least as heavy, so this one is
        // ignored, even where it contradicts them.
        if (ra == rb) continue;
        const bool b_under_a = sizes[rb] <= sizes[ra];
        const std::uint32_t attached = b_under_a ? rb : ra;
        const std::uint32_t receiving = b_under_a ? ra : rb;
        parents[attached] = receiving;
        // Chosen so that the parities of j and r relative to the new root differ exactly when flip
        // is set. With pa = 1, pb = 0 and flip set the link gets 0: j stays at 1, r at 0, and they
        // differ.
        parities[attached] = static_cast<std::uint8_t>(pa ^ pb ^ (c.flip ? 1 : 0));
        sizes[receiving] += sizes[attached];
    }

    std::vector<std::uint64_t> tally(2 * n, 0);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> classes(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        classes[i] = find_with_parity(parents, parities, i);
        // Two slots per root, one for each parity, weighed in triangles rather than faces.
        tally[2 * classes[i].first + classes[i].second] += counts[i];
    }
    std::vector<bool> flip(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto [root, parity] = classes[i];
        // With 900 triangles at parity 0 and 100 at parity 1 this is true and parity 1 is
        // reversed; with the numbers exchanged, parity 0 is. A face without constraints is its own
        // root at parity 0 and is left alone.
        const bool reverse_class_one = !(tally[2 * root] < tally[2 * root + 1]);
        // The class with fewer triangles is reversed; a tie reverses parity 1.
        flip[i] = (parity == 1) == reverse_class_one;
    }

    std::vector<std::vector<Neighbour>> adjacency(n);
    // All pairs that share an edge id take part here, including those too weak or too divided to
    // become constraints.
    for (const FacePairVotes& votes : pairs) {
        adjacency[votes.j].push_back({votes.r, votes.opposite, votes.same});
        adjacency[votes.r].push_back({votes.j, votes.opposite, votes.same});
    }

    // A face is reversed only with the support of its neighbours as they stand.
    for (std::size_t pass = 0; pass < n; ++pass) {
        bool changed = false;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!flip[i]) continue;
            std::uint64_t support = 0;
            std::uint64_t against = 0;
            for (const Neighbour& k : adjacency[i]) {
                // Reversing this face turns its same votes into opposite ones if the neighbour
                // stays as it is. If the neighbour is reversed too, the votes keep their kind, and
                // the opposite ones speak for it.
                support += flip[k.face] ? k.opposite : k.same;
                against += flip[k.face] ? k.same : k.opposite;
            }
            // Support of 9 with 3 against keeps the mark; 8 with 3 against loses it.
            if (adjacency[i].empty() || !(support >= 3 && support >= 3 * against)) {
                flip[i] = false;
                changed = true;
            }
        }
        if (!changed) break;
    }

    // Most meshes reverse no face: the table below is not even cleared for them.
    if (std::find(flip.begin(), flip.end(), true) == flip.end()) return;
    const bool has_normals = mesh.normals.size() == mesh.positions.size();
    // Each vertex's normal is negated once per reversed face that uses it.
    constexpr std::uint32_t kNoFace = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> negated_for(has_normals ? mesh.positions.size() : 0, kNoFace);
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!flip[i]) continue;
        for (std::size_t t = first_triangle[i]; t < first_triangle[i + 1]; ++t) {
            // Exchanging two corners reverses the winding while the first corner stays in place.
            std::swap(mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]);
            if (!has_normals) continue;
            for (int corner = 0; corner < 3; ++corner) {
                const std::uint32_t v = mesh.indices[3 * t + corner];
                // Triangles of one face share vertices, and a second negation would undo the
                // first. One stamp per vertex is enough because the faces are handled one after
                // another.
                if (negated_for[v] == i) continue;
                negated_for[v] = i;
                mesh.normals[v] = -mesh.normals[v];
            }
        }
    }
}

}  // namespace morvalden
