/*
 * Builds the hierarchy level by level: the newest level's meshlets are grouped by box centre,
 * positions used by several groups are recorded, and each group of two or more is welded,
 * simplified and split again into parents. The parents collect in a separate list, because the
 * groups are read through a view of the main list that appending could invalidate. Once the level
 * is done they are appended and become the next level to group. Meshlet numbers are local to a
 * level while grouping and become list positions when stored as children.
 */
#include "meshlet/meshlet_dag.h"

#include <algorithm>

#include "core/flat_index_map.h"
#include "core/index_room.h"
#include "core/point_hash.h"
#include "lod/simplifier.h"
#include "meshlet/meshlet_split.h"
#include "meshlet/spatial_runs.h"

namespace morvalden {
namespace {

constexpr std::size_t kGroupSize = 16;

using PositionMap = FlatIndexMap<PointKey, PointKeyHash>;

// Which positions of a level occur in more than one group, by exact bits.
class SharedPositions {
public:
    void enter(Vec3 p, std::uint32_t group)
    {
        // One past the last entry: getting this number back from insert means the position is new,
        // and a smaller one is the entry made earlier.
        const auto fresh = static_cast<std::uint32_t>(entries_.size());
        const std::uint32_t at = index_.insert(point_key(p), fresh);
        if (at == fresh) {
            check_index_room(entries_.size(), 1, "shared position count");
            entries_.push_back({group, false});
        } else if (entries_[at].group != group) {
            // The mark is never taken back. A position entered from groups 0, 0 and 2 is still
            // unshared after the second call and shared after the third.
            entries_[at].shared = true;
        }
    }

    bool shared(Vec3 p) const noexcept
    {
        const std::uint32_t at = index_.find(point_key(p));
        return at != PositionMap::kAbsent && entries_[at].shared;
    }

private:
    struct Entry {
        std::uint32_t group;
        bool shared;
    };
    PositionMap index_;
    std::vector<Entry> entries_;
};

using Group = std::vector<std::uint32_t>;  // meshlet numbers local to a level

std::vector<Group> group_meshlets(std::span<const Meshlet> level)
{
    std::vector<SpatialEntry> centres(level.size());
    for (std::size_t i = 0; i < level.size(); ++i) {
        // The id travels with the centre because spatial_runs reorders the entries.
        centres[i] = {(level[i].bounds_min + level[i].bounds_max) / 2.0, static_cast<std::uint32_t>(i)};
    }
    std::vector<Group> groups;
    for (const auto& [start, end] : spatial_runs(centres, kGroupSize)) {
        Group& g = groups.emplace_back();
        for (std::size_t i = start; i < end; ++i) g.push_back(centres[i].id);
    }
    return groups;
}

SharedPositions shared_positions(std::span<const Meshlet> level, std::span<const Group> groups)
{
    // Groups of one meshlet are entered too, so the border towards a meshlet that stays unreplaced
    // is locked as well.
    SharedPositions shared;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        for (const std::uint32_t member : groups[g]) {
            for (const Vec3 p : level[member].mesh.positions) shared.enter(p, static_cast<std::uint32_t>(g));
        }
    }
    return shared;
}

struct WeldedGroup {
    TriangleMesh mesh;
    std::vector<std::uint8_t> locks;
};

// One mesh of the group's meshlets, equal position bits made one vertex; the
// first member's normal of a vertex wins.
WeldedGroup weld_group(std::span<const Meshlet> level, const Group& group, const SharedPositions& shared)
{
    WeldedGroup out;
    PositionMap welded;
    std::vector<std::uint32_t> remap;
    for (const std::uint32_t member : group) {
        const TriangleMesh& m = level[member].mesh;
        remap.resize(m.positions.size());
        for (std::size_t i = 0; i < m.positions.size(); ++i) {
            const Vec3 p = m.positions[i];
            const auto fresh = static_cast<std::uint32_t>(out.mesh.positions.size());
            // Members that touch get the same number for a common position, so the simplifier sees
            // one connected surface instead of separate patches.
            remap[i] = welded.insert(point_key(p), fresh);
            if (remap[i] != fresh) continue;
            check_vertex_index_room(out.mesh.positions.size(), 1);
            out.mesh.positions.push_back(p);
            out.mesh.normals.push_back(i < m.normals.size() ? m.normals[i] : Vec3{0.0, 0.0, 1.0});
            out.locks.push_back(shared.shared(p) ? 1 : 0);
        }
        for (const std::uint32_t local : m.indices) {
            check_index(local, remap.size(), "meshlet vertex");
            out.mesh.indices.push_back(remap[local]);
        }
    }
    return out;
}

// The meshlets that replace one group, or none when simplifying removed no
// triangle. `first` is the number of the level's first meshlet.
bool replace_group(std::span<const Meshlet> level, std::size_t first, const Group& group, const SharedPositions& shared,
                   std::uint32_t max_triangles, std::uint32_t max_vertices, std::uint32_t level_number,
                   std::uint32_t group_number, std::vector<Meshlet>& out)
{
    WeldedGroup welded = weld_group(level, group, shared);
    const std::size_t triangles = welded.mesh.triangle_count();
    // The target is half, but at least one triangle: 250 gives 125, and 1 gives 1 rather than 0.
    const SimplifiedMesh simplified = simplify_mesh(welded.mesh, std::max<std::size_t>(triangles / 2, 1), welded.locks);
    // Decided before out is touched, so a refused group leaves no trace and its meshlets simply
    // have no parent.
    if (simplified.indices.size() / 3 >= triangles) return false;
    double error = 0.0;
    for (const std::uint32_t member : group) {
        const double e = level[member].error;
        if (e > error) error = e;  // NaN passed over
    }
    // Added to the worst child, so errors accumulate upwards: children at 0.1 and 0.3 with a
    // simplification error of 0.05 give 0.35.
    error += simplified.error;
    // The new indices still name welded vertices. Those no longer used need no removal, since the
    // split copies only vertices that its triangles name.
    welded.mesh.indices = simplified.indices;
    std::vector<Meshlet> parents = split_into_meshlets(welded.mesh, max_triangles, max_vertices);
    Group children(group);
    for (std::uint32_t& c : children) {
        // Widened to 64 bits so that c + 1 cannot wrap before it is checked.
        check_index_room(first, c + std::uint64_t{1}, "meshlet count");
        c += static_cast<std::uint32_t>(first);
    }
    for (Meshlet& p : parents) {
        p.level = level_number;
        p.group = group_number;
        p.error = error;
        // Each parent gets the full list, because the parents replace the group only together.
        p.children = children;
        out.push_back(std::move(p));
    }
    return true;
}

}  // namespace

std::vector<Meshlet> build_meshlet_dag(const TriangleMesh& mesh, std::uint32_t max_triangles,
                                       std::uint32_t max_vertices)
{
    std::vector<Meshlet> list = split_into_meshlets(mesh, max_triangles, max_vertices);
    if (list.size() < 2) return list;
    std::size_t first = 0;
    std::uint32_t level_number = 0;
    for (;;) {
        const std::span<const Meshlet> level = std::span<const Meshlet>(list).subspan(first);
        const std::vector<Group> groups = group_meshlets(level);
        const SharedPositions shared = shared_positions(level, groups);
        std::vector<Meshlet> next;
        std::uint32_t group_number = 0;
        for (const Group& group : groups) {
            // With 33 meshlets the groups hold 16, 16 and 1; the last has nothing to merge with
            // and is passed over.
            if (group.size() < 2) continue;
            if (replace_group(level, first, group, shared, max_triangles, max_vertices, level_number + 1, group_number,
                              next)) {
                ++group_number;
            }
        }
        if (group_number == 0) break;
        // Taken before the insertion, so it is the number of the new level's first meshlet: after
        // 40 meshlets at level 0 it becomes 40.
        first = list.size();
        ++level_number;
        list.insert(list.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
        // Moving the elements out left the size of next unchanged. A single meshlet could not form
        // a group of two.
        if (next.size() < 2) break;
    }
    return list;
}

}  // namespace morvalden
