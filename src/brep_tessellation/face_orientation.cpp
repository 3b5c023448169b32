#include "brep_tessellation/face_orientation.h"

#include <algorithm>
#include <cstddef>
#include <span>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/error.h"
#include "core/flat_index_map.h"
#include "core/point_hash.h"

namespace morvalden {
namespace {

struct DirectedEdge {
    PointKey from;
    PointKey to;
    friend constexpr bool operator==(const DirectedEdge&, const DirectedEdge&) = default;
};

struct DirectedEdgeHash {
    std::size_t operator()(const DirectedEdge& e) const noexcept
    {
        const std::uint64_t words[6] = {e.from.x, e.from.y, e.from.z, e.to.x, e.to.y, e.to.z};
        return static_cast<std::size_t>(hash_words(words, 6));
    }
};

using EdgeMap = FlatIndexMap<DirectedEdge, DirectedEdgeHash>;

// Directed mesh edge -> the face positions whose triangles run along it, one
// entry per occurrence, in the order they were added. The occurrences are
// gathered flat and grouped by edge once at the end (a stable counting sort),
// so no edge holds an allocation of its own: nearly every edge has one face.
struct EdgeTable {
    EdgeMap index;
    std::vector<DirectedEdge> keys;
    std::vector<std::uint32_t> added_edges;  // per occurrence while adding
    std::vector<std::uint32_t> added_faces;
    std::vector<std::size_t> offsets;        // edge e's faces: faces[offsets[e], offsets[e + 1])
    std::vector<std::uint32_t> faces;

    // The faces along e; empty when e is not in the table.
    std::span<const std::uint32_t> find(const DirectedEdge& e) const noexcept
    {
        const std::uint32_t i = index.find(e);
        return i == EdgeMap::kAbsent ? std::span<const std::uint32_t>() : along(i);
    }

    std::span<const std::uint32_t> along(std::size_t e) const noexcept
    {
        return std::span<const std::uint32_t>(faces.data() + offsets[e], offsets[e + 1] - offsets[e]);
    }

    void add(const DirectedEdge& e, std::uint32_t face)
    {
        if (keys.size() >= EdgeMap::kAbsent) fail("face orientation: too many mesh edges");
        const std::uint32_t i = index.insert(e, static_cast<std::uint32_t>(keys.size()));
        if (i == keys.size()) keys.push_back(e);
        added_edges.push_back(i);
        added_faces.push_back(face);
    }

    void group()
    {
        offsets.assign(keys.size() + 1, 0);
        for (std::uint32_t e : added_edges) ++offsets[e + 1];
        for (std::size_t e = 0; e < keys.size(); ++e) offsets[e + 1] += offsets[e];
        faces.resize(added_faces.size());
        std::vector<std::size_t> next(offsets.begin(), offsets.end() - 1);
        for (std::size_t k = 0; k < added_edges.size(); ++k) faces[next[added_edges[k]]++] = added_faces[k];
        added_edges = {};
        added_faces = {};
    }
};

bool listed(std::span<const std::uint32_t> list, std::uint32_t face) noexcept
{
    return std::find(list.begin(), list.end(), face) != list.end();
}

// False only when the reversed edge is in the table and face j runs along it:
// then the edge lies inside face j's own triangles.
bool is_face_boundary_edge(const EdgeTable& table, std::uint32_t j, const DirectedEdge& e)
{
    return !listed(table.find({e.to, e.from}), j);
}

using EdgeIdSet = std::unordered_set<std::uint64_t>;

bool faces_share_edge_id(const std::vector<EdgeIdSet>& ids, std::uint32_t j, std::uint32_t r)
{
    const EdgeIdSet& a = ids[j].size() <= ids[r].size() ? ids[j] : ids[r];
    const EdgeIdSet& b = ids[j].size() <= ids[r].size() ? ids[r] : ids[j];
    for (std::uint64_t id : a) {
        if (b.contains(id)) return true;
    }
    return false;
}

EdgeIdSet edge_ids_of_face(const TrimmedBrep& brep, std::uint64_t face_index)
{
    EdgeIdSet ids;
    if (face_index >= brep.faces.size()) return ids;
    for (std::uint64_t l : brep.faces[face_index].loops) {
        const BrepLoop* loop = brep_loop_at(brep, l);
        if (!loop) continue;
        for (std::uint64_t c : loop->coedges) {
            const BrepCoedge* coedge = brep_coedge_at(brep, c);
            if (coedge && coedge->edge) ids.insert(*coedge->edge);
        }
    }
    return ids;
}

struct Votes {
    std::uint64_t opposite = 0;
    std::uint64_t same = 0;
};

std::uint64_t pair_key(std::uint32_t j, std::uint32_t r) noexcept { return (std::uint64_t{j} << 32) | r; }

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
    std::unordered_map<std::uint64_t, std::uint64_t> uses;
    for (const BrepCoedge& c : coedges) {
        if (c.edge) ++uses[*c.edge];
    }
    if (uses.empty()) return false;
    return std::all_of(uses.begin(), uses.end(), [](const auto& entry) { return entry.second == 2; });
}

std::pair<std::uint32_t, std::uint8_t> find_with_parity(std::vector<std::uint32_t>& parents,
                                                        std::vector<std::uint8_t>& parities, std::uint32_t i)
{
    check_index(i, parents.size(), "find_with_parity: element");
    std::uint32_t root = i;
    std::uint8_t parity = 0;
    for (std::size_t steps = 0; parents[root] != root; ++steps) {
        if (steps > parents.size()) fail("find_with_parity: cycle in the forest");
        parity ^= parities[root];
        root = parents[root];
        check_index(root, parents.size(), "find_with_parity: parent");
    }
    // Second walk: point everything at the root, with its parity relative to it.
    std::uint32_t node = i;
    std::uint8_t node_parity = parity;
    while (parents[node] != root && node != root) {
        const std::uint32_t next = parents[node];
        const std::uint8_t next_parity = node_parity ^ parities[node];
        parents[node] = root;
        parities[node] = node_parity;
        node = next;
        node_parity = next_parity;
    }
    return {root, parity};
}

void harmonise_face_orientations(const TrimmedBrep& brep, TriangleMesh& mesh, std::span<const std::uint32_t> counts,
                                 std::span<const std::uint64_t> face_indices)
{
    const std::size_t n = std::min(counts.size(), face_indices.size());
    if (n < 2 || !brep_edges_all_paired(brep.coedges)) return;
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < n; ++k) total += counts[k];
    if (3 * total != mesh.indices.size()) return;
    if (n >= EdgeMap::kAbsent) fail("face orientation: too many faces");

    const auto position = [&](std::uint32_t index) {
        check_index(index, mesh.positions.size(), "face orientation: vertex");
        return mesh.positions[index];
    };

    // Every directed edge of a triangle is listed once; sizing the table for
    // them all up front saves the regrowths.
    EdgeTable table{EdgeMap(mesh.indices.size()), {}, {}, {}, {}, {}};
    table.keys.reserve(mesh.indices.size());
    table.added_edges.reserve(mesh.indices.size());
    table.added_faces.reserve(mesh.indices.size());
    std::vector<std::size_t> first_triangle(n + 1, 0);
    for (std::size_t k = 0; k < n; ++k) first_triangle[k + 1] = first_triangle[k] + counts[k];
    for (std::uint32_t j = 0; j < n; ++j) {
        for (std::size_t t = first_triangle[j]; t < first_triangle[j + 1]; ++t) {
            for (int corner = 0; corner < 3; ++corner) {
                const PointKey a = point_key(position(mesh.indices[3 * t + corner]));
                const PointKey b = point_key(position(mesh.indices[3 * t + (corner + 1) % 3]));
                if (a != b) table.add({a, b}, j);
            }
        }
    }
    table.group();

    std::vector<EdgeIdSet> edge_ids(n);
    for (std::size_t k = 0; k < n; ++k) edge_ids[k] = edge_ids_of_face(brep, face_indices[k]);

    std::unordered_map<std::uint64_t, Votes> pairs;
    for (std::size_t e = 0; e < table.keys.size(); ++e) {
        const DirectedEdge& key = table.keys[e];
        const std::span<const std::uint32_t> along = table.along(e);
        const std::span<const std::uint32_t> against = table.find({key.to, key.from});
        for (std::uint32_t j : along) {
            if (!is_face_boundary_edge(table, j, key)) continue;
            for (std::uint32_t r : against) {
                if (j < r && faces_share_edge_id(edge_ids, j, r) && !listed(along, r)) ++pairs[pair_key(j, r)].opposite;
            }
            for (std::uint32_t r : along) {
                if (j < r && faces_share_edge_id(edge_ids, j, r)) ++pairs[pair_key(j, r)].same;
            }
        }
    }

    std::vector<Constraint> constraints;
    for (const auto& [key, votes] : pairs) {
        const std::uint64_t most = std::max(votes.opposite, votes.same);
        const std::uint64_t least = std::min(votes.opposite, votes.same);
        if (most >= 3 && 10 * least <= most) {
            constraints.push_back({most - least, static_cast<std::uint32_t>(key >> 32), static_cast<std::uint32_t>(key),
                                   votes.same > votes.opposite});
        }
    }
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
        if (ra == rb) continue;
        const bool b_under_a = sizes[rb] <= sizes[ra];
        const std::uint32_t attached = b_under_a ? rb : ra;
        const std::uint32_t receiving = b_under_a ? ra : rb;
        parents[attached] = receiving;
        parities[attached] = static_cast<std::uint8_t>(pa ^ pb ^ (c.flip ? 1 : 0));
        sizes[receiving] += sizes[attached];
    }

    std::vector<std::uint64_t> tally(2 * n, 0);
    std::vector<std::pair<std::uint32_t, std::uint8_t>> classes(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        classes[i] = find_with_parity(parents, parities, i);
        tally[2 * classes[i].first + classes[i].second] += counts[i];
    }
    std::vector<bool> flip(n);
    for (std::uint32_t i = 0; i < n; ++i) {
        const auto [root, parity] = classes[i];
        const bool reverse_class_one = !(tally[2 * root] < tally[2 * root + 1]);
        // The class with fewer triangles is reversed; a tie reverses parity 1.
        flip[i] = (parity == 1) == reverse_class_one;
    }

    std::vector<std::vector<Neighbour>> adjacency(n);
    for (const auto& [key, votes] : pairs) {
        const auto j = static_cast<std::uint32_t>(key >> 32);
        const auto r = static_cast<std::uint32_t>(key);
        adjacency[j].push_back({r, votes.opposite, votes.same});
        adjacency[r].push_back({j, votes.opposite, votes.same});
    }

    // A face is reversed only with the support of its neighbours as they stand.
    for (std::size_t pass = 0; pass < n; ++pass) {
        bool changed = false;
        for (std::uint32_t i = 0; i < n; ++i) {
            if (!flip[i]) continue;
            std::uint64_t support = 0;
            std::uint64_t against = 0;
            for (const Neighbour& k : adjacency[i]) {
                support += flip[k.face] ? k.opposite : k.same;
                against += flip[k.face] ? k.same : k.opposite;
            }
            if (adjacency[i].empty() || !(support >= 3 && support >= 3 * against)) {
                flip[i] = false;
                changed = true;
            }
        }
        if (!changed) break;
    }

    const bool has_normals = mesh.normals.size() == mesh.positions.size();
    for (std::uint32_t i = 0; i < n; ++i) {
        if (!flip[i]) continue;
        std::unordered_set<std::uint32_t> vertices;
        for (std::size_t t = first_triangle[i]; t < first_triangle[i + 1]; ++t) {
            std::swap(mesh.indices[3 * t + 1], mesh.indices[3 * t + 2]);
            for (int corner = 0; corner < 3; ++corner) vertices.insert(mesh.indices[3 * t + corner]);
        }
        if (!has_normals) continue;
        for (std::uint32_t v : vertices) mesh.normals[v] = -mesh.normals[v];
    }
}

}  // namespace morvalden
