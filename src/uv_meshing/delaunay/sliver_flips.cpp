#include "uv_meshing/delaunay/sliver_flips.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr std::uint64_t kNoTriangle = std::numeric_limits<std::uint64_t>::max();

// Triangle positions per edge, in list order, as one flat table, for the
// edges asked about only: the longest edges of this sweep's slivers. Real
// faces have few slivers, so the table stays small however many triangles
// there are, and the scan over all edges only looks keys up.
class EdgeTriangles {
public:
    EdgeTriangles(const std::vector<IndexTriangle>& triangles, std::span<const std::uint64_t> wanted)
        : map_(wanted.size())
    {
        std::uint64_t top = 0;
        for (std::uint64_t key : wanted) {
            if (map_.insert(key, static_cast<std::uint32_t>(start_.size())) == start_.size()) start_.push_back(0);
            top = std::max(top, key & kLow);
        }
        // The ends of the wanted edges: an edge with an end not among them is
        // not looked up.
        ends_.assign(static_cast<std::size_t>(top) + 1, 0);
        for (std::uint64_t key : wanted) {
            ends_[static_cast<std::size_t>(key >> 32)] = 1;
            ends_[static_cast<std::size_t>(key & kLow)] = 1;
        }
        for (const IndexTriangle& t : triangles) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t slot = slot_of(t[k], t[(k + 1) % 3]);
                if (slot != kAbsent) ++start_[slot];
            }
        }
        std::uint64_t sum = 0;
        for (std::uint64_t& s : start_) {
            const std::uint64_t count = s;
            s = sum;
            sum += count;
        }
        start_.push_back(sum);
        entries_.resize(sum);
        std::vector<std::uint64_t> fill(start_.begin(), start_.end() - 1);
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            for (int k = 0; k < 3; ++k) {
                const std::uint32_t slot = slot_of(triangles[t][k], triangles[t][(k + 1) % 3]);
                if (slot != kAbsent) entries_[fill[slot]++] = t;
            }
        }
    }

    std::span<const std::uint64_t> of(std::uint64_t a, std::uint64_t b) const noexcept
    {
        const std::uint32_t slot = map_.find(index_edge_key(a, b));
        if (slot == kAbsent) return {};
        return std::span<const std::uint64_t>(entries_).subspan(start_[slot], start_[slot + 1] - start_[slot]);
    }

private:
    static constexpr std::uint32_t kAbsent = FlatIndexMap<std::uint64_t, WordHash>::kAbsent;
    static constexpr std::uint64_t kLow = 0xffffffffu;

    bool is_end(std::uint64_t v) const noexcept { return v < ends_.size() && ends_[static_cast<std::size_t>(v)] != 0; }
    std::uint32_t slot_of(std::uint64_t a, std::uint64_t b) const noexcept
    {
        return is_end(a) && is_end(b) ? map_.find(index_edge_key(a, b)) : kAbsent;
    }

    std::vector<std::uint8_t> ends_;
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
        if (!(in.is_boundary[a] && in.is_boundary[b] && in.is_boundary[c])) return false;
        const double longest = std::fmax(std::fmax(std::fmax(plane_length(in, a, b), plane_length(in, b, c)),
                                                   plane_length(in, c, a)),
                                         0.0);
        if (longest <= 0.0) return true;
        return std::fabs(cross(in.plane[b] - in.plane[a], in.plane[c] - in.plane[a])) / longest < 1e-5;
    }
    const double ab = space_length(in, a, b);
    const double bc = space_length(in, b, c);
    const double ca = space_length(in, c, a);
    const double longest = std::fmax(std::fmax(std::fmax(ab, bc), ca), 0.0);
    const double shortest = std::fmin(std::fmin(std::fmin(ab, bc), ca), std::numeric_limits<double>::infinity());
    const double doubled_area = length(cross(in.xyz[b] - in.xyz[a], in.xyz[c] - in.xyz[a]));
    return longest > 0.0 && shortest > 1e-9 * longest && doubled_area < 1e-9 * longest * longest;
}

double orient(Vec2 p, Vec2 q, Vec2 r) noexcept { return (q.x - p.x) * (r.y - p.y) - (q.y - p.y) * (r.x - p.x); }

// The quadrilateral e0, d, e1, opp is strictly convex: each diagonal
// separates the other's ends.
bool strictly_convex(const SliverInput& in, std::uint64_t e0, std::uint64_t e1, std::uint64_t opp, std::uint64_t d)
{
    const Vec2 p0 = in.plane[e0], p1 = in.plane[e1], po = in.plane[opp], pd = in.plane[d];
    return orient(p0, p1, po) * orient(p0, p1, pd) < 0.0 && orient(pd, po, p0) * orient(pd, po, p1) < 0.0;
}

// The edge of t a flip would remove: its longest, a later edge winning only
// when strictly longer. Returns the corner it starts at.
int longest_edge(SliverTest test, const SliverInput& input, const IndexTriangle& tri)
{
    int c = 0;
    double longest = edge_length(test, input, tri[0], tri[1]);
    for (int k = 1; k < 3; ++k) {
        const double l = edge_length(test, input, tri[k], tri[(k + 1) % 3]);
        if (l > longest) {
            longest = l;
            c = k;
        }
    }
    return c;
}

}  // namespace

IndexEdgeSet IndexEdgeSet::of_loops(std::span<const IndexLoop> loops)
{
    IndexEdgeSet set;
    for (const IndexLoop& loop : loops) {
        for (std::size_t k = 0; k < loop.size(); ++k) set.map_.insert(index_edge_key(loop[k], loop[(k + 1) % loop.size()]), 0);
    }
    return set;
}

int flip_sliver_triangles(std::vector<IndexTriangle>& triangles, SliverTest test, const SliverInput& input)
{
    std::vector<std::uint8_t> sliver(triangles.size());
    std::vector<std::uint8_t> flipped(triangles.size());
    // Per triangle, the corner starting the edge a flip would remove; -1 for
    // no candidate (not a sliver, or that edge is on the boundary).
    std::vector<std::int8_t> flip_edge(triangles.size());
    // Whether a triangle's test must run (again): a triangle's results hold
    // until it is flipped, as they depend on its corners alone.
    std::vector<std::uint8_t> stale(triangles.size(), 1);
    std::vector<std::uint64_t> wanted;
    for (int sweep = 1; sweep <= kMaxSliverSweeps; ++sweep) {
        wanted.clear();
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            const IndexTriangle& tri = triangles[t];
            if (stale[t]) {
                stale[t] = 0;
                sliver[t] = is_sliver(test, input, tri) ? 1 : 0;
                flip_edge[t] = -1;
                if (!sliver[t]) continue;
                const int c = longest_edge(test, input, tri);
                if (input.boundary_edges->contains(tri[c], tri[(c + 1) % 3])) continue;
                flip_edge[t] = static_cast<std::int8_t>(c);
            }
            if (flip_edge[t] < 0) continue;
            const int c = flip_edge[t];
            wanted.push_back(index_edge_key(tri[c], tri[(c + 1) % 3]));
        }
        if (wanted.empty()) return sweep;
        // A triangle's vertices change only when it is flipped, which takes it
        // out of this sweep, so its edge choice above still holds when it is
        // visited; and the table is right for every triangle not yet flipped.
        const EdgeTriangles edges(triangles, wanted);
        std::fill(flipped.begin(), flipped.end(), 0);
        bool any = false;
        for (std::size_t t = 0; t < triangles.size(); ++t) {
            if (flip_edge[t] < 0 || flipped[t]) continue;
            const IndexTriangle tri = triangles[t];
            const int c = flip_edge[t];
            const std::uint64_t e0 = tri[c];
            const std::uint64_t e1 = tri[(c + 1) % 3];
            const std::uint64_t opp = tri[(c + 2) % 3];
            // Only the first eligible neighbour is ever tried.
            std::uint64_t s = kNoTriangle;
            for (std::uint64_t candidate : edges.of(e0, e1)) {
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
            if (d == kNoTriangle) continue;
            if (test == SliverTest::flat_in_space && !strictly_convex(input, e0, e1, opp, d)) continue;
            triangles[t] = {e0, d, opp};
            triangles[s] = {d, e1, opp};
            flipped[t] = 1;
            flipped[s] = 1;
            stale[t] = 1;
            stale[s] = 1;
            any = true;
        }
        if (!any) return sweep;
    }
    return kMaxSliverSweeps;
}

}  // namespace morvalden
