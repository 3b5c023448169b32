// The quadric simplifier against a literal second reading of its rules (a map
// of edges, a linear search for the cheapest candidate, full path
// compression), and the properties a level-of-detail user relies on.

#include "lod/simplifier.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <random>

#include "support/mesh_fixtures.h"

namespace morvalden {
namespace {

// The rules written out plainly and slowly: the order in which candidates come
// out is found by scanning for the smallest, so no heap is needed.
class ReferenceSimplifier {
public:
    // The order of the stages matters: push reads the quadrics, so the plane and border terms of
    // all triangles must be summed before the first edge is proposed.
    ReferenceSimplifier(const TriangleMesh& mesh, std::span<const std::uint8_t> locks) : pos_(mesh.positions)
    {
        const std::size_t n = pos_.size();
        for (std::size_t t = 0; t + 3 <= mesh.indices.size(); t += 3) {
            const std::array<std::uint32_t, 3> tri{mesh.indices[t], mesh.indices[t + 1], mesh.indices[t + 2]};
            // The range check comes first because normal reads the positions without checking. The
            // bound t + 3 in the loop drops one or two trailing indices.
            if (tri[0] >= n || tri[1] >= n || tri[2] >= n) continue;
            if (tri[0] == tri[1] || tri[1] == tri[2] || tri[0] == tri[2]) continue;
            if (length_squared(normal(tri)) == 0.0) continue;
            tris_.push_back(tri);
        }
        alive_.assign(tris_.size(), true);
        live_ = tris_.size();
        lists_.resize(n);
        for (std::uint32_t t = 0; t < tris_.size(); ++t)
            for (const std::uint32_t v : tris_[t]) lists_[v].push_back(t);
        locked_.assign(n, false);
        // The lock list may be shorter or longer than the positions: vertices it doesn't reach
        // stay unlocked, and surplus entries are ignored.
        for (std::size_t v = 0; v < std::min(n, locks.size()); ++v) locked_[v] = locks[v] != 0;
        q_.assign(n, Quadric{});
        parent_.resize(n);
        for (std::uint32_t v = 0; v < n; ++v) parent_[v] = v;
        version_.assign(n, 0);
        for (const auto& tri : tris_) {
            const Vec3 nn = normal(tri);
            const double l = length(nn);
            const Vec3 u = nn / l;
            // The cross product is twice as long as the triangle's area, so l / 2 weights each
            // plane by area.
            for (const std::uint32_t v : tri) q_[v] += plane_quadric(u, -dot(u, pos_[tri[0]]), l / 2.0);
        }
        std::map<std::pair<std::uint32_t, std::uint32_t>, int> count;
        for (const auto& tri : tris_)
            for (int j = 0; j < 3; ++j) ++count[key(tri[j], tri[(j + 1) % 3])];
        for (const auto& tri : tris_) {
            const Vec3 nn = normal(tri);
            const double l = length(nn);
            for (int j = 0; j < 3; ++j) {
                const std::uint32_t i = tri[j], k = tri[(j + 1) % 3];
                // An edge counted once belongs to a single triangle and so lies on the border.
                // Edges shared by two or more triangles get no extra term.
                if (count[key(i, k)] != 1) continue;
                // The vector m lies in the triangle's plane at right angles to the edge, so the
                // added plane stands upright along the border. Its weight of a thousand triangle
                // areas makes leaving the border line dear.
                const Vec3 m = cross(pos_[k] - pos_[i], nn / l);
                if (length_squared(m) == 0.0) continue;
                const Vec3 u = m / length(m);
                const Quadric b = plane_quadric(u, -dot(u, pos_[i]), 1000.0 * (l / 2.0));
                q_[i] += b;
                q_[k] += b;
            }
        }
        std::map<std::pair<std::uint32_t, std::uint32_t>, bool> proposed;
        for (const auto& tri : tris_) {
            for (int j = 0; j < 3; ++j) {
                // Each edge is proposed once, in the direction in which it is first met. That
                // direction matters, since push keeps the second end when costs are equal.
                if (proposed[key(tri[j], tri[(j + 1) % 3])]) continue;
                proposed[key(tri[j], tri[(j + 1) % 3])] = true;
                push(tri[j], tri[(j + 1) % 3]);
            }
        }
    }

    void simplify_to(std::size_t target)
    {
        while (live_ > target) {
            if (candidates_.empty()) return;
            const auto top = std::min_element(candidates_.begin(), candidates_.end(), [](const auto& a, const auto& b) {
                return std::tie(a.cost, a.removed, a.kept) < std::tie(b.cost, b.removed, b.kept);
            });
            const Candidate c = *top;
            candidates_.erase(top);
            // A collapse raises the version of both its ends, so candidates priced before it no
            // longer match and are dropped here. Fresh ones with the new cost were pushed by that
            // collapse.
            if (version_[c.removed] != c.removed_version || version_[c.kept] != c.kept_version ||
                parent_[c.removed] != c.removed || parent_[c.kept] != c.kept)
                continue;
            const std::uint32_t r = c.removed, k = c.kept;
            // Triangles that died through another vertex may still be listed here, and would
            // otherwise be able to veto the collapse.
            std::erase_if(lists_[r], [&](std::uint32_t t) { return !alive_[t]; });
            bool flips = false;
            for (const std::uint32_t t : lists_[r]) {
                std::array<std::uint32_t, 3> tri = tris_[t];
                // A triangle holding both ends disappears in the collapse, so it can't flip.
                if (std::find(tri.begin(), tri.end(), k) != tri.end()) continue;
                const Vec3 before = normal(tri);
                std::replace(tri.begin(), tri.end(), r, k);
                // Zero counts as a flip too, which also refuses a collapse that would flatten a
                // triangle to no area.
                flips = flips || dot(before, normal(tri)) <= 0.0;
            }
            // The refused candidate is already erased, and the error is untouched. The edge is
            // proposed again only after one of its ends has taken in another vertex.
            if (flips) continue;
            if (!std::isnan(c.normalised)) largest_ = std::max(largest_, c.normalised);
            std::vector<std::uint32_t> moved;
            for (const std::uint32_t t : std::exchange(lists_[r], {})) {
                if (!alive_[t]) continue;
                auto& tri = tris_[t];
                if (std::find(tri.begin(), tri.end(), k) != tri.end()) {
                    alive_[t] = false;
                    --live_;
                } else {
                    std::replace(tri.begin(), tri.end(), r, k);
                    moved.push_back(t);
                }
            }
            // The merged quadric, the parent and the new versions must all be in place before the
            // pushes below, which read them for the cost and record the versions.
            q_[k] += q_[r];
            parent_[r] = k;
            ++version_[r];
            ++version_[k];
            lists_[k].insert(lists_[k].end(), moved.begin(), moved.end());
            std::erase_if(lists_[k], [&](std::uint32_t t) { return !alive_[t]; });
            std::vector<std::uint32_t> around;
            for (const std::uint32_t t : lists_[k])
                for (const std::uint32_t v : tris_[t])
                    if (v != k) around.push_back(v);
            std::sort(around.begin(), around.end());
            // A neighbour usually appears in two triangles around k, so without this its edge
            // would be queued twice.
            around.erase(std::unique(around.begin(), around.end()), around.end());
            // Passing k first means that at equal cost the neighbour stays and k is the one
            // removed.
            for (const std::uint32_t n : around) push(k, n);
        }
    }

    SimplifiedMesh result()
    {
        SimplifiedMesh out;
        for (std::size_t t = 0; t < tris_.size(); ++t) {
            if (!alive_[t]) continue;
            const std::uint32_t a = find(tris_[t][0]), b = find(tris_[t][1]), c = find(tris_[t][2]);
            if (a == b || b == c || a == c) continue;
            out.indices.insert(out.indices.end(), {a, b, c});
        }
        // The largest value is a cost divided by weight, a mean squared distance, so the root
        // makes it a length: cost 1 over weight 4 gives 0.25 and an error of 0.5.
        out.error = std::sqrt(largest_);
        return out;
    }

private:
    static std::pair<std::uint32_t, std::uint32_t> key(std::uint32_t a, std::uint32_t b) { return {std::min(a, b), std::max(a, b)}; }
    // Not normalised: its length is twice the area, and it is zero for corners on one line.
    Vec3 normal(const std::array<std::uint32_t, 3>& t) const { return cross(pos_[t[1]] - pos_[t[0]], pos_[t[2]] - pos_[t[0]]); }

    // The first loop finds the root, the second points each vertex on the path straight at it.
    // Roots don't change, only the length of later walks.
    std::uint32_t find(std::uint32_t v)
    {
        std::uint32_t root = v;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[v] != root) v = std::exchange(parent_[v], root);
        return root;
    }

    // Queues the collapse of one edge, choosing which end stays. An edge whose ends have already
    // merged, or are both locked, gives no candidate.
    void push(std::uint32_t a, std::uint32_t b)
    {
        const std::uint32_t ra = find(a), rb = find(b);
        if (ra == rb || (locked_[ra] && locked_[rb])) return;
        const Quadric q = q_[ra] + q_[rb];
        const auto cost = [&](std::uint32_t v) {
            const double c = quadric_value(q, pos_[v]);
            // Rounding can push a cost slightly below zero, and a NaN would break the ordering of
            // candidates, so both become 0.
            return std::isnan(c) ? 0.0 : std::max(0.0, c);
        };
        std::uint32_t kept = rb, removed = ra;
        // A locked end is the one kept, whatever the costs. Otherwise the first end stays only if
        // strictly cheaper, so a tie keeps the second.
        if (locked_[ra] || (!locked_[rb] && cost(ra) < cost(rb))) std::swap(kept, removed);
        const double w = q_[ra].weight + q_[rb].weight;
        const double c = cost(kept);
        candidates_.push_back({c, version_[removed], version_[kept], removed, kept, w > 0 ? c / w : 0.0});
    }

    std::vector<Vec3> pos_;
    // Corners are rewritten in place as vertices merge, while dead triangles keep their slot so
    // that indices in the lists stay valid.
    std::vector<std::array<std::uint32_t, 3>> tris_;
    std::vector<bool> alive_;
    // Equals the number of true entries in alive_, and must be lowered whenever one is cleared.
    std::size_t live_ = 0;
    std::vector<std::vector<std::uint32_t>> lists_;
    std::vector<bool> locked_;
    std::vector<Quadric> q_;
    std::vector<std::uint32_t> parent_, version_;
    struct Candidate {
        double cost;
        std::uint32_t removed_version, kept_version, removed, kept;
        // Used only for the reported error. The choice of the next collapse goes by the undivided
        // cost.
        double normalised;
    };
    std::vector<Candidate> candidates_;
    double largest_ = 0.0;
};

SimplifiedMesh reference(const TriangleMesh& mesh, std::size_t target, std::span<const std::uint8_t> locks = {})
{
    ReferenceSimplifier r(mesh, locks);
    r.simplify_to(target);
    return r.result();
}

// A bumpy grid: heights from a fixed generator, some vertices shared at equal
// height so that costs tie.
TriangleMesh bumpy_grid(std::uint32_t cells, unsigned seed)
{
    TriangleMesh mesh = fixtures::flat_grid(cells, cells);
    std::mt19937 random(seed);
    for (Vec3& p : mesh.positions) p.z = static_cast<double>(random() % 4) * 0.25;
    return mesh;
}

struct Case {
    const char* name;
    TriangleMesh mesh;
    std::vector<std::uint8_t> locks;
};

std::vector<Case> cases()
{
    std::vector<Case> out;
    out.push_back({"flat 4x4 grid", fixtures::flat_grid(4, 4), {}});
    out.push_back({"flat 6x3 grid, left column locked", fixtures::flat_grid(6, 3), {}});
    // Six cells make seven vertices a row, so steps of 7 walk the left column. The list ends at
    // vertex 21 of 28, which also tries locks shorter than the mesh.
    for (std::size_t v = 0; v < out.back().mesh.positions.size(); v += 7) out.back().locks.resize(v + 1, 0), out.back().locks[v] = 1;
    out.push_back({"bumpy 5x5 grid", bumpy_grid(5, 1), {}});
    out.push_back({"bumpy 8x8 grid", bumpy_grid(8, 7), {}});
    out.push_back({"sphere", fixtures::closed_sphere(6, 10), {}});
    out.push_back({"cylinder", fixtures::closed_cylinder(12, 1.0, 5.0), {}});
    out.push_back({"wavy sheet", fixtures::wavy_sheet(7), {}});
    TriangleMesh broken = fixtures::flat_grid(3, 3);
    // The triple 0, 1, 2 runs along one grid row and so has no area either; the lone 5 completes
    // no triangle.
    broken.indices.insert(broken.indices.end(), {0, 0, 1, 2, 99, 3, 0, 1, 2, 5});  // repeat, past the end, trailing
    broken.positions.push_back({5, 5, 0});
    broken.positions.push_back({6, 6, 0});
    broken.positions.push_back({7, 7, 0});
    const auto k = static_cast<std::uint32_t>(broken.positions.size());
    // Inserting at the front puts an invalid triangle before the valid ones, so triangle numbers
    // in the input and after filtering differ.
    broken.indices.insert(broken.indices.begin(), {k - 3, k - 2, k - 1});  // zero area
    out.push_back({"grid with broken triangles", broken, {}});
    return out;
}

TEST(Simplifier, GivesTheExactTrianglesOfTheRulesOnSmallMeshes)
{
    for (const Case& c : cases()) {
        // No mesh has more than SIZE_MAX triangles, so nothing collapses and the result counts the
        // valid ones.
        const std::size_t valid = reference(c.mesh, SIZE_MAX).indices.size() / 3;
        for (const std::size_t target : {valid, valid * 3 / 4, valid / 2, valid / 4, std::size_t{3}, std::size_t{0}}) {
            // Indices and error must match exactly, so a change to a tie rule or to the order of
            // candidates in either implementation can fail here.
            EXPECT_EQ(simplify_mesh(c.mesh, target, c.locks), reference(c.mesh, target, c.locks))
                << c.name << ", target " << target;
        }
    }
}

TEST(Simplifier, RunInStepsEqualsOneRun)
{
    for (const Case& c : cases()) {
        Simplifier s = build_simplifier(c.mesh, c.locks);
        const std::size_t valid = s.live_count;
        std::vector<std::uint32_t> last;
        for (const std::size_t target : {valid - 1, valid / 2, valid / 3, valid / 8}) {
            simplify_to(s, target);
            last = extract_indices(s);  // between steps: changes nothing but path lengths
        }
        // The last step's target is also valid / 8, so the stepped run and the single run end at
        // the same goal.
        EXPECT_EQ((SimplifiedMesh{last, simplifier_error(s)}), simplify_mesh(c.mesh, valid / 8, c.locks)) << c.name;
    }
}

TEST(Simplifier, TargetAtOrAboveTheValidTrianglesKeepsThemInOrderWithErrorZero)
{
    // Relies on the broken grid being the last entry of cases(); new cases belong before it.
    const Case broken = cases().back();
    const SimplifiedMesh all = simplify_mesh(broken.mesh, 1000, {});
    const TriangleMesh grid = fixtures::flat_grid(3, 3);
    // The extra positions were appended, so the grid's own vertex numbers are unchanged and its
    // indices can be compared directly.
    EXPECT_EQ(all.indices, grid.indices);
    EXPECT_EQ(all.error, 0.0);
    EXPECT_EQ(simplify_mesh(TriangleMesh{}, 0, {}), SimplifiedMesh{});
    // Nothing valid at all.
    TriangleMesh junk;
    junk.positions = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    // One triangle with its corners on a line, one with a repeated corner and one past the end.
    junk.indices = {0, 1, 2, 0, 0, 1, 0, 1, 7};
    EXPECT_EQ(simplify_mesh(junk, 0, {}), SimplifiedMesh{});
}

TEST(Simplifier, LockedVerticesStay)
{
    const TriangleMesh mesh = bumpy_grid(6, 3);
    std::vector<std::uint8_t> locks(mesh.positions.size(), 0);
    for (std::size_t v = 0; v < locks.size(); v += 3) locks[v] = 1;
    Simplifier s = build_simplifier(mesh, locks);
    simplify_to(s, 0);
    std::size_t merged = 0;
    for (std::size_t v = 0; v < locks.size(); ++v) {
        // Never merged into another vertex.
        if (locks[v]) {
            // A locked vertex may take in others, but must remain its own root.
            EXPECT_TRUE(s.parent.is_root(v)) << v;
        } else {
            merged += !s.parent.is_root(v);
        }
    }
    // Without this the test would also pass if the simplifier never collapsed anything.
    EXPECT_GT(merged, 0u);
    // All locked: nothing moves.
    const std::vector<std::uint8_t> all(mesh.positions.size(), 1);
    // With both ends of each edge locked there are no candidates, so even target 0 ends at once
    // with the input unchanged.
    EXPECT_EQ(simplify_mesh(mesh, 0, all).indices, mesh.indices);
    EXPECT_EQ(simplify_mesh(mesh, 0, all).error, 0.0);
}

TEST(Simplifier, FlatPatchKeepsItsOutlineAndFacing)
{
    // On a flat open patch every collapse along the border or inside costs
    // nothing, corners cost a thousandfold: the result still covers the
    // rectangle, faces up, at error 0.
    const TriangleMesh mesh = fixtures::flat_grid(6, 4);
    const SimplifiedMesh s = simplify_mesh(mesh, 2, {});
    EXPECT_EQ(s.error, 0.0);
    ASSERT_FALSE(s.indices.empty());
    double area = 0.0;
    for (std::size_t t = 0; t < s.indices.size(); t += 3) {
        // All positions have z = 0, so the normal's z alone gives the facing by its sign and twice
        // the area by its size. The halves must add up to 6 x 4 = 24.
        const Vec3 n = cross(mesh.positions[s.indices[t + 1]] - mesh.positions[s.indices[t]],
                             mesh.positions[s.indices[t + 2]] - mesh.positions[s.indices[t]]);
        EXPECT_GT(n.z, 0.0);
        area += n.z / 2;
    }
    EXPECT_DOUBLE_EQ(area, 24.0);
    EXPECT_EQ(s.indices.size(), 6u);  // the four corners, two triangles
}

TEST(Simplifier, OfTwoEqualEndsTheSecondGivenStays)
{
    // Vertices 6 and 7 of a flat 4 x 4 grid are inside it: keeping either end
    // costs 0. Their edge is first met in triangle (1, 7, 6), as 7 to 6, so 6 stays.
    const TriangleMesh grid = fixtures::flat_grid(4, 4);
    const Simplifier s = build_simplifier(grid, {});
    const std::vector<CollapseCandidate> pending = s.heap.items();
    // Either direction is accepted here, so a wrong choice of end fails in the comparison below
    // and not as a missing edge.
    const auto found = std::find_if(pending.begin(), pending.end(), [](const CollapseCandidate& c) {
        return (c.removed == 6 && c.kept == 7) || (c.removed == 7 && c.kept == 6);
    });
    ASSERT_NE(found, pending.end());
    EXPECT_EQ(*found, (CollapseCandidate{0.0, 0, 0, 7, 6}));
}

TEST(Simplifier, ErrorGrowsWithEveryStepAndIndexCountsShrink)
{
    const TriangleMesh mesh = fixtures::closed_sphere(12, 24);
    Simplifier s = build_simplifier(mesh, {});
    double error = 0.0;
    std::size_t count = s.live_count * 3;
    // The first target is the starting count, so that pass collapses nothing and must leave the
    // error at 0. Later passes continue with the same simplifier.
    for (std::size_t target = s.live_count; target > 4; target /= 2) {
        simplify_to(s, target);
        const std::vector<std::uint32_t> indices = extract_indices(s);
        EXPECT_LE(indices.size(), count);
        EXPECT_LE(indices.size() / 3, target);
        EXPECT_GE(simplifier_error(s), error);
        count = indices.size();
        error = simplifier_error(s);
    }
    EXPECT_GT(error, 0.0);
    EXPECT_LT(error, 1.0);  // a sphere of radius 1 stays a blob around the centre
}

}  // namespace
}  // namespace morvalden
