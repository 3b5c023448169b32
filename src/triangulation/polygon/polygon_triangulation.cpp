// Ear clipping with hole bridges:
//   G. H. Meisters, "Polygons have ears", 1975.
//   D. Eberly, "Triangulation by Ear Clipping", 2002 (bridging holes to the outer ring).

#include "triangulation/polygon/polygon_triangulation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "core/error.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

using Ring = std::vector<std::uint64_t>;

constexpr double kInfinity = std::numeric_limits<double>::infinity();

double twice_signed_area(const std::vector<Vec2>& points, const Ring& ring)
{
    double sum = 0.0;
    const std::size_t n = ring.size();
    for (std::size_t k = 0; k < n; ++k) {
        const Vec2 p = points[ring[k]];
        const Vec2 q = points[ring[(k + 1) % n]];
        sum += p.x * q.y - q.x * p.y;
    }
    return sum;
}

// Closed triangle: a point on an edge or a corner counts as inside, whatever the
// triangle's orientation.
bool in_closed_triangle(Vec2 a, Vec2 b, Vec2 c, Vec2 q)
{
    const double d1 = cross(b - a, q - a);
    const double d2 = cross(c - b, q - b);
    const double d3 = cross(a - c, q - c);
    return (d1 >= 0.0 && d2 >= 0.0 && d3 >= 0.0) || (d1 <= 0.0 && d2 <= 0.0 && d3 <= 0.0);
}

// Largest x of a hole; NaN coordinates do not raise it.
double hole_key(const std::vector<Vec2>& points, const Ring& ring)
{
    double key = -kInfinity;
    for (std::uint64_t index : ring) key = max_ignore_nan(key, points[index].x);
    return key;
}

// Position in the hole ring of its rightmost point (largest x, then largest y,
// then the later position among identical points).
std::size_t rightmost_position(const std::vector<Vec2>& points, const Ring& hole)
{
    std::size_t best = 0;
    for (std::size_t k = 1; k < hole.size(); ++k) {
        const Vec2 p = points[hole[k]];
        const Vec2 b = points[hole[best]];
        if (p.x > b.x || (p.x == b.x && p.y >= b.y)) best = k;
    }
    return best;
}

// Joins the hole into the outer ring through a bridge from its rightmost point to a
// visible outer vertex. False when the ray to the right meets no outer edge; the
// hole is then left out.
bool merge_hole(const std::vector<Vec2>& points, Ring& outer, const Ring& hole)
{
    const std::size_t m = rightmost_position(points, hole);
    const Vec2 mp = points[hole[m]];
    const std::size_t n = outer.size();

    // Nearest crossing of the ray to the right; the first edge in ring order wins ties.
    double nearest = kInfinity;
    std::size_t edge = n;
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 a = points[outer[i]];
        const Vec2 b = points[outer[(i + 1) % n]];
        const bool crosses = (a.y > mp.y && b.y <= mp.y) || (b.y > mp.y && a.y <= mp.y);
        if (!crosses) continue;
        const double x = a.x + (b.x - a.x) * (mp.y - a.y) / (b.y - a.y);
        if (mp.x <= x && x < nearest) {
            nearest = x;
            edge = i;
        }
    }
    if (edge == n) return false;

    const Vec2 ip{nearest, mp.y};
    const std::size_t next = (edge + 1) % n;
    std::size_t chosen = points[outer[edge]].x > points[outer[next]].x ? edge : next;
    const Vec2 pp = points[outer[chosen]];

    // A vertex inside the triangle M, I, P may hide P from M: take the one seen at
    // the smallest angle from the ray instead.
    double best_ratio = kInfinity;
    for (std::size_t j = 0; j < n; ++j) {
        if (j == chosen) continue;
        const Vec2 q = points[outer[j]];
        if (!(q.x >= mp.x) || !in_closed_triangle(mp, ip, pp, q)) continue;
        const double ratio = std::abs(q.y - mp.y) / std::max(q.x - mp.x, 1e-30);
        if (ratio < best_ratio) {
            best_ratio = ratio;
            chosen = j;
        }
    }

    Ring merged;
    merged.reserve(n + hole.size() + 2);
    merged.insert(merged.end(), outer.begin(), outer.begin() + static_cast<std::ptrdiff_t>(chosen) + 1);
    for (std::size_t k = 0; k < hole.size(); ++k) merged.push_back(hole[(m + k) % hole.size()]);
    merged.push_back(hole[m]);
    merged.insert(merged.end(), outer.begin() + static_cast<std::ptrdiff_t>(chosen), outer.end());
    outer = std::move(merged);
    return true;
}

bool is_ear(const std::vector<Vec2>& points, const Ring& ring, std::size_t i)
{
    const std::size_t n = ring.size();
    const std::uint64_t ia = ring[(i + n - 1) % n];
    const std::uint64_t ib = ring[i];
    const std::uint64_t ic = ring[(i + 1) % n];
    const Vec2 a = points[ia];
    const Vec2 b = points[ib];
    const Vec2 c = points[ic];
    if (!(cross(b - a, c - a) > 0.0)) return false;
    for (std::uint64_t q : ring) {
        if (q == ia || q == ib || q == ic) continue;
        if (in_closed_triangle(a, b, c, points[q])) return false;
    }
    return true;
}

// Removes one position per call, so the ring shrinks to three entries after a
// bounded number of calls whatever the coordinates.
void cut_one_corner(const std::vector<Vec2>& points, Ring& ring, std::vector<IndexTriple>& out)
{
    const std::size_t n = ring.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (!is_ear(points, ring, i)) continue;
        out.push_back({ring[(i + n - 1) % n], ring[i], ring[(i + 1) % n]});
        ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
    // No ear (collinear, self-touching or NaN ring): force the most convex corner.
    // NaN turns never win; when every turn is NaN the first position goes.
    std::size_t forced = 0;
    double best = -kInfinity;
    for (std::size_t i = 0; i < n; ++i) {
        const double turn = corner_turn(points, ring, i);
        if (turn >= best) {
            best = turn;
            forced = i;
        }
    }
    const IndexTriple t{ring[(forced + n - 1) % n], ring[forced], ring[(forced + 1) % n]};
    if (t[0] != t[1] && t[1] != t[2] && t[0] != t[2]) out.push_back(t);
    ring.erase(ring.begin() + static_cast<std::ptrdiff_t>(forced));
}

}  // namespace

double corner_turn(std::span<const Vec2> points, std::span<const std::uint64_t> ring, std::size_t i)
{
    const std::size_t n = ring.size();
    check_index(i, n, "corner_turn ring position");
    const Vec2 a = checked_at(points, ring[(n + i - 1) % n], "corner_turn point");
    const Vec2 b = checked_at(points, ring[i], "corner_turn point");
    const Vec2 c = checked_at(points, ring[(i + 1) % n], "corner_turn point");
    return cross(b - a, c - a);
}

std::vector<IndexTriple> triangulate_polygon_with_holes(std::span<const Vec2> outer,
                                                        std::span<const std::vector<Vec2>> holes)
{
    std::vector<IndexTriple> triangles;
    if (outer.size() < 3) return triangles;

    std::vector<Vec2> points(outer.begin(), outer.end());
    Ring ring(outer.size());
    for (std::size_t k = 0; k < ring.size(); ++k) ring[k] = k;
    std::vector<Ring> hole_rings;
    for (const std::vector<Vec2>& hole : holes) {
        if (hole.size() <= 2) continue;
        Ring h(hole.size());
        for (std::size_t k = 0; k < hole.size(); ++k) h[k] = points.size() + k;
        points.insert(points.end(), hole.begin(), hole.end());
        hole_rings.push_back(std::move(h));
    }

    if (twice_signed_area(points, ring) < 0.0) std::reverse(ring.begin(), ring.end());
    for (Ring& h : hole_rings)
        if (twice_signed_area(points, h) > 0.0) std::reverse(h.begin(), h.end());

    std::vector<double> keys(hole_rings.size());
    for (std::size_t k = 0; k < hole_rings.size(); ++k) keys[k] = hole_key(points, hole_rings[k]);
    std::vector<std::size_t> order(hole_rings.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return keys[a] > keys[b]; });
    for (std::size_t k : order) merge_hole(points, ring, hole_rings[k]);

    triangles.reserve(ring.size() - 2);
    while (ring.size() > 3) cut_one_corner(points, ring, triangles);
    triangles.push_back({ring[0], ring[1], ring[2]});
    return triangles;
}

}  // namespace morvalden
