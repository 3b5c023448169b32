/*
 * Decides the order of two polylines in three stages: by their v extents alone, then by looking
 * for a contact between A and three copies of B, and finally by comparing A's highest point with
 * the copies above or below it. The last stage relies on the second: once no contact exists, the
 * side on which one point lies speaks for the whole line.
 */
#include "uv_meshing/period/polyline_not_below.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/numeric.h"

namespace morvalden {
namespace {

struct Segment {
    Vec2 p;
    Vec2 q;
};

// Segments whose v span meets [lo, hi].
std::vector<Segment> segments_meeting(std::span<const Vec2> line, double lo, double hi)
{
    std::vector<Segment> out;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const Vec2 p = line[i], q = line[i + 1];
        if (std::fmin(p.y, q.y) <= hi && std::fmax(p.y, q.y) >= lo) out.push_back({p, q});
    }
    return out;
}

// Crossing or touching, closed on every comparison.
bool segments_meet(Segment a, Segment b) noexcept
{
    // The box test is needed for collinear segments that lie apart: their cross products are all
    // zero and would pass as a contact below.
    if (std::fmax(a.p.x, a.q.x) < std::fmin(b.p.x, b.q.x) || std::fmax(b.p.x, b.q.x) < std::fmin(a.p.x, a.q.x) ||
        std::fmax(a.p.y, a.q.y) < std::fmin(b.p.y, b.q.y) || std::fmax(b.p.y, b.q.y) < std::fmin(a.p.y, a.q.y))
        return false;
    const Vec2 da = a.q - a.p, db = b.q - b.p;
    return cross(da, b.p - a.p) * cross(da, b.q - a.p) <= 0.0 && cross(db, a.p - b.p) * cross(db, a.q - b.p) <= 0.0;
}

}  // namespace

bool polyline_not_below(std::span<const Vec2> a, std::span<const Vec2> b, double period)
{
    double hi_a = -DBL_MAX, lo_b = DBL_MAX;
    for (const Vec2& p : a) hi_a = std::fmax(hi_a, p.y);
    for (const Vec2& p : b) lo_b = std::fmin(lo_b, p.y);
    if (lo_b >= hi_a) return false;

    const double shifts[3] = {-period, 0.0, period};
    // A contact needs a v that both lines reach, so segments outside [lo_b, hi_a] can be left out.
    const std::vector<Segment> sa = segments_meeting(a, lo_b, hi_a), sb = segments_meeting(b, lo_b, hi_a);
    if (!sa.empty() && !sb.empty()) {
        for (const double shift : shifts) {
            for (const Segment& x : sa) {
                for (Segment y : sb) {
                    y.p.x += shift;
                    y.q.x += shift;
                    if (segments_meet(x, y)) return true;
                }
            }
        }
    }
    if (a.empty() || b.size() < 2) return true;
    Vec2 top = a[0];
    for (const Vec2& p : a) {
        if (!total_order_less(p.y, top.y)) top = p;
    }
    bool spanned = false;
    for (const double shift : shifts) {
        for (std::size_t i = 0; i + 1 < b.size(); ++i) {
            const double u0 = b[i].x + shift, u1 = b[i + 1].x + shift;
            // A segment without extent in u has no single height at top.x and would divide by zero
            // below.
            if (u0 == u1) continue;
            if ((u0 - top.x) * (u1 - top.x) <= 0.0) {
                spanned = true;
                // A segment from (0, 2) to (10, 4) has height 3 at u = 5, so a top point at v = 3
                // or more there is not below it.
                const double v_at = b[i].y + (top.x - u0) * (b[i + 1].y - b[i].y) / (u1 - u0);
                if (top.y >= v_at) return true;
            }
        }
    }
    // When no copy of B covers the top point, the order is unproven and the answer is true.
    return !spanned;
}

}  // namespace morvalden
