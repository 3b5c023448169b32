/*
 * Removes sliver triangles by swapping the longest edge of each one for the other diagonal of the
 * quadrilateral it forms with a neighbour, so vertices and triangle count stay as they were. A
 * sweep indexes triangles by edge, classifies all of them, then flips where a sound neighbour
 * exists; sweeps repeat until one changes nothing or the cap is reached. The chosen test decides
 * both what counts as a sliver and whether lengths are measured in the plane or in space. Boundary
 * edges are not flipped, and the caller must supply that edge set, as it is dereferenced
 * unchecked.
 */
#include "brep/delaunay/sliver_flips.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kNoTriangle = std::numeric_limits<std::uint64_t>::max();

// Triangle positions per edge, in list order, as one flat table.
class EdgeTriangles {
public:
    explicit EdgeTriangles(const std::vector<IndexTriangle>& triangles)
        // Inner edges are shared by two triangles: about 1.5 edges per triangle.
        : map_(3 * triangles.size() / 2 + 16)
    {
        // Remembers the edge slot of each triangle side, so the second pass can fill the table
        // without hashing again.
        std::vector<std::uint32_t> slot_of(3 * triangles.size());
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            for (int k = 0; k < 3; ++k) {
                const std::uint64_t e = index_edge_key(triangles[t][k], triangles[t][(k + 1) % 3]);
                const std::uint32_t slot = map_.insert(e, static_cast<std::uint32_t>(start_.size()));
                // An insert that hands back the next free number means the edge is new, so its
                // counter is created here.
                if (slot == start_.size()) start_.push_back(0);
                ++start_[slot];
                slot_of[3 * t + k] = slot;
            }
        }
        // Turns counts into start offsets: counts 1, 2, 1 become starts 0, 1, 3, and the sum 4 is
        // appended so that the last edge also has an end.
        std::uint64_t sum = 0;
        for (std::uint64_t& s : start_) {
            const std::uint64_t count = s;
            s = sum;
            sum += count;
        }
        start_.push_back(sum);
        entries_.resize(sum);
        std::vector<std::uint64_t> fill(start_.begin(), start_.end() - 1);
        // Side i belongs to triangle i / 3, so side 7 files triangle 2. Going through the sides in
        // order keeps each edge's triangles ascending, which fixes which neighbour is tried first.
        for (std::size_t i = 0; i < slot_of.size(); ++i) entries_[fill[slot_of[i]]++] = i / 3;
    }

    // The span points into this table and must not outlive it; an unknown edge gives an empty one.
    std::span<const std::uint64_t> of(std::uint64_t a, std::uint64_t b) const noexcept
    {
        const std::uint32_t slot = map_.find(index_edge_key(a, b));
        if (slot == FlatIndexMap<std::uint64_t, WordHash>::kAbsent) return {};
        return std::span<const std::uint64_t>(entries_).subspan(start_[slot], start_[slot + 1] - start_[slot]);
    }

private:
    FlatIndexMap<std::uint64_t, WordHash> map_;
    std::vector<std::uint64_t> start_;
    std::vector<std::uint64_t> entries_;
};

double plane_length(const SliverInput& in, std::uint64_t a, std::uint64_t b)
{
    const Vec2 d = in.plane[a] - in.plane[b];
    return std::sqrt(dot(d, d));
}

double space_length(const SliverInput& in, std::uint64_t a, std::uint64_t b) { return distance(in.xyz[a], in.xyz[b]); }

double edge_length(SliverTest test, const SliverInput& in, std::uint64_t a, std::uint64_t b)
{
    return test == SliverTest::boundary_flat_in_plane ? plane_length(in, a, b) : space_length(in, a, b);
}

bool is_sliver(SliverTest test, const SliverInput& in, const IndexTriangle& t)
{
    const std::uint64_t a = t[0], b = t[1], c = t[2];
    if (test == SliverTest::boundary_flat_in_plane) {
        // One corner off the boundary is enough to keep a triangle out of this test.
        if (!(in.is_boundary[a] && in.is_boundary[b] && in.is_boundary[c])) return false;
        const double longest = std::fmax(std::fmax(std::fmax(plane_length(in, a, b), plane_length(in, b, c)),
                                                   plane_length(in, c, a)),
                                         0.0);
        // All three corners coincide in the plane; returning here also avoids dividing by zero
        // below.
        if (longest <= 0.0) return true;
        // Doubled area over the longest side is the height above that side: 4e-6 / 0.5 = 8e-6 is
        // below 1e-5 and counts as a sliver.
        return std::fabs(cross(in.plane[b] - in.plane[a], in.plane[c] - in.plane[a])) / longest < 1e-5;
    }
    const double ab = space_length(in, a, b);
    const double bc = space_length(in, b, c);
    const double ca = space_length(in, c, a);
    const double longest = std::fmax(std::fmax(std::fmax(ab, bc), ca), 0.0);
    const double shortest = std::fmin(std::fmin(std::fmin(ab, bc), ca), std::numeric_limits<double>::infinity());
    const double doubled_area = length(cross(in.xyz[b] - in.xyz[a], in.xyz[c] - in.xyz[a]));
    // A triangle with a collapsed side is not a sliver here, only one whose corners are distinct
    // but nearly in line. With a longest side of 10, the shortest must exceed 1e-8 and the doubled
    // area stay below 1e-7.
    return longest > 0.0 && shortest > 1e-9 * longest && doubled_area < 1e-9 * longest * longest;
}

double orient(Vec2 p, Vec2 q, Vec2 r) noexcept { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); }

// The quadrilateral e0, d, e1, opp is strictly convex: each diagonal
// separates the other's ends.
bool strictly_convex(const SliverInput& in, std::uint64_t e0, std::uint64_t e1, std::uint64_t opp, std::uint64_t d)
{
    const Vec2 p0 = in.plane[e0], p1 = in.plane[e1], po = in.plane[opp], pd = in.plane[d];
    // Three points in line make a product zero, so a quadrilateral that is flat at a corner is
    // refused as well.
    return orient(p0, p1, po) * orient(p0, p1, pd) < 0.0 && orient(pd, po, p0) * orient(pd, po, p1) < 0.0;
}

}  // namespace

IndexEdgeSet IndexEdgeSet::of_loops(std::span<const IndexLoop> loops)
{
    IndexEdgeSet set;
    for (const IndexLoop& loop : loops) {
        // The modulo adds the closing edge from the last index back to the first. The map serves
        // as a set, so the stored 0 has no meaning.
        for (std::size_t k = 0; k < loop.size(); ++k) set.map_.insert(index_edge_key(loop[k], loop[(k + 1) % loop.size()]), 0);
    }
    return set;
}

// Returns the number of sweeps run, counting the last one that found nothing to flip, so a mesh
// without slivers gives 1.
int flip_sliver_triangles(std::vector<IndexTriangle>& triangles, SliverTest test, const SliverInput& input)
{
    std::vector<std::uint8_t> sliver(triangles.size());
    std::vector<std::uint8_t> flipped(triangles.size());
    for (int sweep = 1; sweep <= kMaxSliverSweeps; ++sweep) {
        const EdgeTriangles edges(triangles);
        for (std::size_t t = 0; t < triangles.size(); ++t) sliver[t] = is_sliver(test, input, triangles[t]) ? 1 : 0;
        std::fill(flipped.begin(), flipped.end(), 0);
        bool any = false;
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            // A sliver already rewritten as another's neighbour waits for the next sweep, because
            // its flag and its table entries describe the old corners.
            if (!sliver[t] || flipped[t]) continue;
            const IndexTriangle tri = triangles[t];
            int c = 0;
            double longest = edge_length(test, input, tri[0], tri[1]);
            for (int k = 1; k < 3; ++k) {
                const double l = edge_length(test, input, tri[k], tri[(k + 1) % 3]);
                // The strict comparison lets the earliest side win a tie, which keeps the result
                // repeatable.
                if (l > longest) {
                    longest = l;
                    c = k;
                }
            }
            const std::uint64_t e0 = tri[c];
            const std::uint64_t e1 = tri[(c + 1) % 3];
            const std::uint64_t opp = tri[(c + 2) % 3];
            if (input.boundary_edges->contains(e0, e1)) continue;
            // Only the first eligible neighbour is ever tried. The table was
            // built at the start of the sweep; it is still right for every
            // triangle not flipped since.
            std::uint64_t s = kNoTriangle;
            for (std::uint64_t candidate : edges.of(e0, e1)) {
                // The edge's list includes t itself. A neighbour that is also a sliver is passed
                // over, but may become usable in a later sweep once it has been flipped.
                if (candidate != t && !sliver[candidate] && !flipped[candidate]) {
                    s = candidate;
                    break;
                }
            }
            if (s == kNoTriangle) continue;
            std::uint64_t d = kNoTriangle;
            for (std::uint64_t v : triangles[s]) {
                if (v != e0 && v != e1) {
                    d = v;
                    break;
                }
            }
            // A neighbour with repeated corners can lack a third vertex, and then there is no
            // other diagonal to flip to.
            if (d == kNoTriangle) continue;
            // The longest side in space need not be the longest in the plane, so the flip could
            // fold the plane triangulation without this check.
            if (test == SliverTest::flat_in_space && !strictly_convex(input, e0, e1, opp, d)) continue;
            // The edge e0-e1 gives way to d-opp. Both new triangles keep the winding of t, and
            // they reuse the two list positions, so no other triangle moves.
            triangles[t] = {e0, d, opp};
            triangles[s] = {d, e1, opp};
            flipped[t] = 1;
            flipped[s] = 1;
            any = true;
        }
        if (!any) return sweep;
    }
    return kMaxSliverSweeps;
}

}  // namespace morvalden
