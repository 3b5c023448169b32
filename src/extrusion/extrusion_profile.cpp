/*
 * Holds the point rule of an extrusion and the operations on its profile loops, which are chains
 * of cubic segments. Tangents at segment ends decide where a loop has corners; that drives both
 * the splitting into smooth runs and the flags on flattened points, though with different angle
 * limits. Most tolerances scale with the loop's own extent, so results do not depend on the unit
 * of length. extrusion_profiles_usable belongs before the rest, because the geometry here does not
 * report bad numbers itself.
 */
#include "extrusion/extrusion_profile.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>

#include "core/numeric.h"

namespace morvalden {
namespace {

// Radians per degree; the record's twist is in degrees.
constexpr double kDegree = 0.017453292519943295;

// Smallest chord tolerance of a loop, relative to its own axis extent: ten
// times finer than the 1e-3 of the outer loop's spread that the meshers use.
constexpr double kLoopToleranceFloor = 1e-4;

// The first of the differences that is longer than 1e-30, as a unit vector.
Vec3 first_direction(std::initializer_list<Vec3> candidates) noexcept
{
    // Control points may coincide, so a later candidate steps in when an earlier difference has no
    // length. If all fail, the result is the zero vector, which callers must expect.
    for (const Vec3 d : candidates) {
        const double l = length(d);
        if (l > 1e-30) return d / l;
    }
    return {};
}

}  // namespace

// Scales about the profile origin, then rotates, then places and sweeps; another order would shear
// a twisted, unevenly scaled profile. With scale_x 0.5 and twist 90, the point (2, 0) at t = 1
// becomes (1, 0) and then (0, 1) in the placement's axes. add_planar_cap repeats the order of the
// final sum, so change both together.
Vec3 extrusion_point(const ExtrusionSolid& record, double x, double y, double t) noexcept
{
    const double sx = 1.0 + (record.scale_x - 1.0) * t;
    const double sy = 1.0 + (record.scale_y - 1.0) * t;
    const double u = sx * x, v = sy * y;
    const double a = record.twist * t * kDegree;
    const double c = std::cos(a), s = std::sin(a);
    const double xt = c * u - s * v, yt = s * u + c * v;
    const Transform& p = record.placement;
    return p.translation + p.x * xt + p.y * yt + record.vector * t;
}

CubicProfile polyline_to_cubic_profile(std::span<const Vec2> points)
{
    CubicProfile out;
    out.reserve(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        // The modulo joins the last point back to the first, so the input should not repeat its
        // first point, or a zero-length segment results.
        const Vec2 a = points[i], b = points[(i + 1) % points.size()];
        out.push_back(straight_cubic_segment({a.x, a.y, 0.0}, {b.x, b.y, 0.0}));
    }
    return out;
}

Vec3 segment_end_tangent(const CubicSegment& s) noexcept { return first_direction({s.p3 - s.p2, s.p3 - s.p1, s.p3 - s.p0}); }

Vec3 segment_start_tangent(const CubicSegment& s) noexcept { return first_direction({s.p1 - s.p0, s.p2 - s.p0, s.p3 - s.p0}); }

// Measures the control points, not the curve, so the true extent may be smaller. An empty profile
// gives minus infinity.
double profile_axis_extent(std::span<const CubicSegment> profile) noexcept
{
    double min_x = std::numeric_limits<double>::infinity(), max_x = -min_x, min_y = min_x, max_y = -min_x;
    for (const CubicSegment& s : profile) {
        for (const Vec3& p : {s.p0, s.p1, s.p2, s.p3}) {
            min_x = min_ignore_nan(min_x, p.x);
            max_x = max_ignore_nan(max_x, p.x);
            min_y = min_ignore_nan(min_y, p.y);
            max_y = max_ignore_nan(max_y, p.y);
        }
    }
    return max_ignore_nan(max_x - min_x, max_y - min_y);
}

bool profile_is_open(std::span<const CubicSegment> profile) noexcept
{
    if (profile.empty()) return false;
    // The gap is judged against the loop's size: a profile 100 wide counts as closed up to a gap
    // of 1e-4.
    const double tolerance = max_ignore_nan(profile_axis_extent(profile), 1e-9) * 1e-6;
    return distance(profile.back().p3, profile.front().p0) > tolerance;
}

bool is_corner_after(std::span<const CubicSegment> profile, bool open, std::size_t i) noexcept
{
    const std::size_t n = profile.size();
    if (open && i + 1 == n) return true;
    // The limit 0.999 is a turn of about 2.6 degrees. A segment without a direction has a zero
    // tangent, so the dot product is 0 and the joint counts as a corner.
    const double d = dot(segment_end_tangent(profile[i]), segment_start_tangent(profile[(i + 1) % n]));
    return d < 0.999;
}

std::vector<ProfileRun> split_profile_at_corners(std::span<const CubicSegment> profile)
{
    const std::size_t n = profile.size();
    if (n == 0) return {};
    const bool open = profile_is_open(profile);
    std::vector<bool> corner(n);
    std::size_t first = n;
    for (std::size_t i = 0; i < n; ++i) {
        corner[i] = is_corner_after(profile, open, i);
        if (corner[i] && first == n) first = i;
    }
    // Only a closed loop gets here, because the last segment of an open one always counts as a
    // corner.
    if (first == n) return {ProfileRun{{profile.begin(), profile.end()}, true}};
    std::vector<ProfileRun> runs;
    ProfileRun run;
    // Starts just after the first corner so that a smooth run crossing the end of the list stays
    // whole. With 5 segments and corners after 1 and 3, the runs are {2, 3} and {4, 0, 1}.
    for (std::size_t k = 1; k <= n; ++k) {
        const std::size_t i = (first + k) % n;
        run.segments.push_back(profile[i]);
        if (corner[i]) {
            runs.push_back(std::move(run));
            run = {};
        }
    }
    if (!run.segments.empty()) runs.push_back(std::move(run));
    return runs;
}

FlatProfile flatten_profile(std::span<const CubicSegment> profile, double tolerance)
{
    FlatProfile out;
    const std::size_t n = profile.size();
    if (n == 0) return out;
    const bool open = profile_is_open(profile);
    // Callers size the tolerance from the outer loop; a hole (or a stray
    // control point) far larger than that would otherwise halve every segment
    // to the depth limit, a million points each. A loop inside the outer
    // loop's box never reaches this floor, so its points stay as they were.
    const double tol = max_ignore_nan(tolerance, kLoopToleranceFloor * profile_axis_extent(profile));
    for (std::size_t j = 0; j < n; ++j) {
        const std::vector<Vec3> samples = flatten_cubic_bezier(profile[j], tol);
        if (samples.empty()) continue;
        bool flag = false;
        if (open && j == 0) {
            flag = true;
        } else {
            const Vec3 a = segment_end_tangent(profile[(j + n - 1) % n]);
            const Vec3 b = segment_start_tangent(profile[j]);
            // The limit of 0.44 radians, about 25 degrees, is far coarser than that of
            // is_corner_after: a regular polygon of 24 sides turns 15 degrees per joint and gets
            // no flags here, yet splits into 24 runs there. A missing tangent also means no corner
            // here, the opposite of that function.
            if (length(a) > 0.0 && length(b) > 0.0) flag = std::acos(clamp_value(dot(a, b), -1.0, 1.0)) > 0.44;
        }
        out.points.push_back({samples[0].x, samples[0].y});
        out.corners.push_back(flag);
        const bool last_open = open && j + 1 == n;
        // The last sample of a segment is the first of the next, so it is dropped except at the
        // end of an open profile. Two segments of 5 samples give 8 points when closed and 9 when
        // open.
        const std::size_t end = last_open ? samples.size() : samples.size() - 1;
        for (std::size_t k = 1; k < end; ++k) {
            out.points.push_back({samples[k].x, samples[k].y});
            out.corners.push_back(last_open && k + 1 == samples.size());
        }
    }
    return out;
}

bool is_straight_segment(const CubicSegment& s, double tolerance) noexcept
{
    const double l = distance(s.p3, s.p0);
    // The comparisons here are negated so that NaN fails them too.
    if (!(l > tolerance)) return false;
    const Vec3 d = (s.p3 - s.p0) / l;
    for (const Vec3& p : {s.p1, s.p2}) {
        const double along = dot(p - s.p0, d);
        // Lying on the line is not enough: for a chord from 0 to 10, a control point at 12 is
        // refused, since the curve could run past its end and come back.
        if (!(along >= -tolerance && along <= l + tolerance)) return false;
        if (!(length(p - s.p0 - d * along) <= tolerance)) return false;
    }
    return true;
}

bool can_merge_straight(const CubicSegment& s, const CubicSegment& t, double tolerance) noexcept
{
    if (!is_straight_segment(s, tolerance) || !is_straight_segment(t, tolerance)) return false;
    if (!(distance(t.p0, s.p3) <= tolerance)) return false;
    const double l = distance(s.p3, s.p0);
    if (!(l > tolerance)) return false;
    const Vec3 d = (s.p3 - s.p0) / l;
    const double along = dot(t.p3 - s.p0, d);
    if (!(length(t.p3 - s.p0 - d * along) <= tolerance)) return false;
    // The second segment must carry on forwards: after 0 to 5, a segment from 5 back to 3 gives
    // along = 3 and stays separate.
    return along > l;
}

CubicProfile merge_straight_segments(std::span<const CubicSegment> profile, double tolerance)
{
    if (profile.size() <= 1) return {profile.begin(), profile.end()};
    CubicProfile out;
    for (const CubicSegment& t : profile) {
        if (!out.empty() && can_merge_straight(out.back(), t, tolerance)) {
            out.back() = straight_cubic_segment(out.back().p0, t.p3);
        } else {
            out.push_back(t);
        }
    }
    // Joins the seam, where a loop may start in the middle of a side; the profile then starts at
    // the former last segment's p0. Requiring 4 segments leaves at least 3, so this step cannot
    // collapse a triangle.
    while (out.size() >= 4 && can_merge_straight(out.back(), out.front(), tolerance)) {
        out.front() = straight_cubic_segment(out.back().p0, out.front().p3);
        out.pop_back();
    }
    return out;
}

CubicProfile reversed_profile(std::span<const CubicSegment> profile)
{
    CubicProfile out;
    out.reserve(profile.size());
    // Both the order and each segment are turned round, so neighbouring ends still meet.
    for (auto it = profile.rbegin(); it != profile.rend(); ++it) out.push_back(reversed_cubic_segment(*it));
    return out;
}

bool extrusion_profiles_usable(const ExtrusionSolid& record) noexcept
{
    // Products of two coordinates within this limit reach 1e200 and stay finite in a double.
    constexpr double kFar = 1e100;
    const auto usable = [](const CubicProfile& loop) {
        for (const CubicSegment& s : loop) {
            for (const Vec3& p : {s.p0, s.p1, s.p2, s.p3}) {
                if (!(std::fabs(p.x) <= kFar && std::fabs(p.y) <= kFar && std::fabs(p.z) <= kFar)) return false;
            }
            for (const double w : {s.w0, s.w1, s.w2, s.w3}) {
                // Positive weights keep the denominator of a rational curve away from zero.
                if (!(w > 0.0 && w <= kFar)) return false;
            }
        }
        return true;
    };
    // An empty outer loop passes, so callers that need one must test for it; placement, vector,
    // scale and twist are not looked at.
    if (!usable(record.outer)) return false;
    for (const CubicProfile& hole : record.holes) {
        if (!usable(hole)) return false;
    }
    return true;
}

// Takes x and y as one range, so the position counts as well as the size: a unit square at x 100
// to 101, y 0 to 1 gives 101, where profile_axis_extent gives 1. An empty profile gives 0.
double profile_coordinate_spread(std::span<const CubicSegment> profile) noexcept
{
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const CubicSegment& s : profile) {
        for (const Vec3& p : {s.p0, s.p1, s.p2, s.p3}) {
            lo = min_ignore_nan(min_ignore_nan(lo, p.x), p.y);
            hi = max_ignore_nan(max_ignore_nan(hi, p.x), p.y);
        }
    }
    return max_ignore_nan(hi - lo, 0.0);
}

}  // namespace morvalden
