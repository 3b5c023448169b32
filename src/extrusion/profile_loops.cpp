/*
 * Turns a record's loops into the forms that walls and edges are built from. Loops are first
 * oriented by the sign of their flattened area and then merged, and the outlines are sampled from
 * those prepared loops, run by run between corners. Lengths that serve as tolerances derive from
 * the outer loop or the whole solid, while sampling density follows the size of each run. The wall
 * step is measured separately, on loops the caller passes in.
 */
#include "extrusion/profile_loops.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "brep_tessellation/face/extrusion_face_mesher.h"
#include "core/bounds.h"
#include "core/mesh_quality.h"
#include "extrusion/extrusion_surface.h"
#include "region2d/region2d.h"

namespace morvalden {
namespace {

// A thousandth of the loop's coordinate spread, never below 1e-9, so a loop shrunk to a point
// still gets a positive tolerance.
double flattening_tolerance(const CubicProfile& outer)
{
    return outer.empty() ? 1e-9 : std::max(0.001 * profile_coordinate_spread(outer), 1e-9);
}

}  // namespace

PreparedLoops prepare_profile_loops(const ExtrusionSolid& record)
{
    const double tol = flattening_tolerance(record.outer);
    // The flattened points serve only to find the sign of the area; the curves themselves are kept
    // or reversed, so no precision is lost here.
    const double area = ring_signed_area(flatten_profile(record.outer, tol).points);
    PreparedLoops out;
    out.outer = area < 0.0 ? reversed_profile(record.outer) : record.outer;
    for (const CubicProfile& hole : record.holes) {
        const double a = ring_signed_area(flatten_profile(hole, tol).points);
        out.holes.push_back(a > 0.0 ? reversed_profile(hole) : hole);
    }
    // A spread of 100 gives a flattening tolerance of 0.1 and a merge tolerance of 1e-4. It is
    // taken before the outer loop is replaced, and the holes share it, whatever their own size.
    const double merge_tol = flattening_tolerance(out.outer) * 0.001;
    out.outer = merge_straight_segments(out.outer, merge_tol);
    for (CubicProfile& hole : out.holes) hole = merge_straight_segments(hole, merge_tol);
    return out;
}

double extrusion_size(const ExtrusionSolid& record)
{
    if (record.outer.empty()) return std::numeric_limits<double>::infinity();
    Box3 box;
    for (const double t : {0.0, 1.0}) {
        for (const CubicSegment& s : record.outer) {
            for (const Vec3& p : {s.p0, s.p1, s.p2, s.p3}) box.add(extrusion_point(record, p.x, p.y, t));
        }
    }
    // The floor keeps tolerances derived from this size above zero when all the points coincide.
    return max_ignore_nan(box.diagonal(), 1e-9);
}

std::vector<ProfileOutline> profile_outlines(const ExtrusionSolid& record, float quality)
{
    const PreparedLoops loops = prepare_profile_loops(record);
    const double merge = 1e-7 * extrusion_size(record);
    std::vector<ProfileOutline> out;
    const auto outline_of = [&](const CubicProfile& loop) {
        ProfileOutline o;
        if (loop.empty()) return o;
        const bool open = profile_is_open(loop);
        const std::vector<ProfileRun> runs = split_profile_at_corners(loop);
        for (std::size_t j = 0; j < runs.size(); ++j) {
            const double size = max_ignore_nan(profile_axis_extent(runs[j].segments), 1e-9);
            const ExtrusionSurface surface(runs[j].segments, record, runs[j].closed);
            const std::vector<double> us = sample_extrusion_profile_parameters(surface, size, quality);
            for (std::size_t i = 0; i < us.size(); ++i) {
                const Vec2 p = surface.profile_point(us[i]);
                // Run 0 is left out here because its start is also the loop's start, which is
                // flagged after the closing point has been dealt with.
                const bool run_start = i == 0 && j > 0;
                if (o.points.empty() || std::hypot(p.x - o.points.back().x, p.y - o.points.back().y) > merge) {
                    o.points.push_back(p);
                    o.corners.push_back(run_start);
                } else if (run_start) {
                    // A run starts where the previous one ended, so its first sample is normally
                    // merged away; the corner flag then moves to the point already stored.
                    o.corners.back() = true;
                }
            }
        }
        // A closed loop's last sample falls on its first point and is dropped together with its
        // flag, keeping both lists the same length. Written as a negated comparison, so a NaN
        // distance also drops the point.
        if (!open && o.points.size() > 1 &&
            !(std::hypot(o.points.back().x - o.points.front().x, o.points.back().y - o.points.front().y) > merge)) {
            o.points.pop_back();
            o.corners.pop_back();
        }
        if (runs.size() > 1 && !o.points.empty()) o.corners.front() = true;
        o.closed = !open;
        return o;
    };
    out.push_back(outline_of(loops.outer));
    for (const CubicProfile& hole : loops.holes) out.push_back(outline_of(hole));
    return out;
}

double wall_height_step(const ExtrusionSolid& record, const CubicProfile& outer, const std::vector<CubicProfile>& holes,
                        float quality)
{
    double best = std::numeric_limits<double>::infinity();
    std::vector<Vec3> polyline;
    std::vector<double> pieces;
    const auto visit = [&](const CubicProfile& loop) {
        for (const ProfileRun& run : split_profile_at_corners(loop)) {
            const double size = max_ignore_nan(profile_axis_extent(run.segments), 1e-9);
            const double tol = chord_tolerance_from_quality(quality, size);
            polyline.clear();
            for (const CubicSegment& s : run.segments) {
                const std::vector<Vec3> samples = flatten_cubic_bezier(s, tol);
                polyline.insert(polyline.end(), samples.begin(), samples.end());
            }
            // A run with fewer than three points has no bend to measure, so a straight wall does
            // not shorten the step.
            if (polyline.size() < 3) continue;
            pieces.clear();
            for (std::size_t k = 0; k + 1 < polyline.size(); ++k) {
                const double l = distance(polyline[k], polyline[k + 1]);
                // NaN is not equal to itself and is left out here; it would break the ordering
                // that nth_element relies on.
                if (l == l) pieces.push_back(l);
            }
            if (pieces.empty()) continue;
            // The element at floor(m / 2) of the m lengths sorted ascending.
            const std::size_t mid = pieces.size() / 2;
            std::nth_element(pieces.begin(), pieces.begin() + static_cast<std::ptrdiff_t>(mid), pieces.end());
            best = std::min(best, std::max(pieces[mid], 1e-9));
        }
    };
    visit(outer);
    for (const CubicProfile& hole : holes) visit(hole);
    if (!(best < std::numeric_limits<double>::infinity())) return std::numeric_limits<double>::max();
    // At least an eighth of the sweep, so the sweep holds at most eight such steps: a median piece
    // of 2 on a vector of length 80 gives 10.
    return max_first_on_nan(best, length(record.vector) * 0.125);
}

}  // namespace morvalden
