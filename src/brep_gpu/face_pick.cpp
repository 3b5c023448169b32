/*
 * Picks by clipping the segment to each face's grown box, walking the clipped part in equal steps,
 * and bisecting wherever the signed distance to the exact surface changes sign. One walk object
 * serves one face, and the parameters found by a probe become the hint of the next, so probes run
 * in order along the segment. The best t so far caps the clipping of later faces, which shortens
 * or skips their walks. The boxes can be computed once and handed in, or are built on each call.
 */
#include "brep_gpu/face_pick.h"

#include <cmath>
#include <cstddef>

#include "core/gpu_surface/face_bounds.h"
#include "core/gpu_surface/face_trimming.h"
#include "core/error.h"
#include "core/numeric.h"
#include "core/nurbs/surface_inversion.h"
#include "core/nurbs/surface_normal.h"

namespace morvalden {
namespace {

// Forty halvings shrink a step by about 1e12. A step is at most 1/32 of the range of t, so the
// final interval is below 3e-14.
constexpr int kBisections = 40;

double axis(Vec3 p, int i) noexcept { return i == 0 ? p.x : (i == 1 ? p.y : p.z); }

// The part [t0, t1] of [0, t_limit] where a + t d lies in the box grown by
// margin; none when the segment misses it.
std::optional<std::pair<double, double>> clip_to_box(Vec3 a, Vec3 d, const Box3& box, double margin, double t_limit)
{
    double t0 = 0.0, t1 = 1.0;
    for (int i = 0; i < 3; ++i) {
        const double lo = axis(box.min, i) - margin, hi = axis(box.max, i) + margin;
        const double ai = axis(a, i), di = axis(d, i);
        // Nearly parallel to this pair of planes: dividing would blow up, so the start point alone
        // decides. The negated test also turns a NaN coordinate into a miss.
        if (std::fabs(di) < 1e-12) {
            if (!(ai >= lo && ai <= hi)) return std::nullopt;
            continue;
        }
        // With a negative direction the upper plane is met first, hence the min and max below. For
        // a slab 0..1, ai = 2 and di = -4 give s0 = 0.5 and s1 = 0.25: the segment enters at 0.25
        // and leaves at 0.5.
        const double s0 = (lo - ai) / di, s1 = (hi - ai) / di;
        // A slab parameter that is not a number leaves the bound alone.
        t0 = max_ignore_nan(t0, min_ignore_nan(s0, s1));
        t1 = min_ignore_nan(t1, max_ignore_nan(s0, s1));
        if (t0 > t1) return std::nullopt;
    }
    t1 = min_ignore_nan(t1, t_limit);
    // A stretch of no length is a miss too, so a face entered only at or beyond t_limit is
    // skipped.
    if (!(t0 < t1)) return std::nullopt;
    return std::pair{t0, t1};
}

bool finite(Vec2 p) noexcept { return std::isfinite(p.x) && std::isfinite(p.y); }

// One face's search along the segment: the first accepted root in [t0, t1].
class FaceWalk {
public:
    FaceWalk(const GpuFace& face, Vec3 a, Vec3 d, double tol) : face_(face), a_(a), d_(d), tol_(tol) {}

    struct Probe {
        double s = 0.0;   // signed distance along the surface normal
        Vec2 uv;
        Vec3 surface_point;
    };

    // Inverts the segment point at t with the latest parameters as hint.
    std::optional<Probe> probe(double t)
    {
        const Vec3 p = a_ + t * d_;
        const Vec2 uv = surface_parameters_of_point(face_.surface, p, hint_);
        // Tested before the hint is stored, so that a failed inversion leaves the last finite
        // parameters in place.
        if (!finite(uv)) return std::nullopt;
        hint_ = uv;
        const Vec3 s = evaluate_surface_point(face_.surface, uv.x, uv.y);
        const Vec3 n = evaluate_surface_normal(face_.surface, uv.x, uv.y);
        return Probe{dot(p - s, n), uv, s};
    }

    // Bisects [t_lo, t_hi] whose ends' signed distances differ in sign bit;
    // the accepted hit, or none (also when the first midpoint cannot be inverted).
    std::optional<std::pair<double, Vec3>> bisect(double t_lo, double s_lo, double t_hi)
    {
        std::optional<Probe> last;
        double t_last = 0.0;
        for (int i = 0; i < kBisections; ++i) {
            const double tm = (t_lo + t_hi) / 2;
            const std::optional<Probe> m = probe(tm);
            // A failed inversion ends the halving early; the last midpoint that worked is still
            // judged below.
            if (!m) break;
            last = m;
            t_last = tm;
            if (std::signbit(m->s) != std::signbit(s_lo)) {
                t_hi = tm;
            } else {
                t_lo = tm;
                s_lo = m->s;
            }
        }
        if (!last) return std::nullopt;
        // The sign can also flip where the nearest point jumps from one part of the surface to
        // another, without a crossing. Such a root lies off the surface and is dropped here, as is
        // a NaN distance.
        if (!(distance(a_ + t_last * d_, last->surface_point) <= tol_)) return std::nullopt;
        if (!uv_inside_face(face_, last->uv.x, last->uv.y)) return std::nullopt;
        return std::pair{t_last, last->surface_point};
    }

    std::optional<std::pair<double, Vec3>> run(double t0, double t1, std::uint64_t steps)
    {
        std::optional<double> previous_s;
        double previous_t = t0;
        for (std::uint64_t k = 0; k <= steps; ++k) {
            const double t = t0 + (static_cast<double>(k) / static_cast<double>(steps)) * (t1 - t0);
            const std::optional<Probe> here = probe(t);
            if (!here) {
                // Forgetting the earlier sign keeps a bisection from spanning a stretch where the
                // inversion failed.
                previous_s.reset();
                continue;
            }
            if (previous_s && std::signbit(here->s) != std::signbit(*previous_s)) {
                // A rejected root does not end the walk: behind a trimmed-away spot the segment
                // may still meet the face further on.
                if (auto hit = bisect(previous_t, *previous_s, t)) return hit;
            }
            previous_s = here->s;
            previous_t = t;
        }
        return std::nullopt;
    }

private:
    const GpuFace& face_;
    Vec3 a_;
    Vec3 d_;
    double tol_;
    // Shared by the walk and its bisections; empty until a first probe succeeds.
    std::optional<Vec2> hint_;
};

}  // namespace

std::vector<Box3> gpu_face_pick_boxes(std::span<const GpuFace> faces)
{
    std::vector<Box3> boxes;
    boxes.reserve(faces.size());
    for (const GpuFace& face : faces) boxes.push_back(bound_shape_box(gpu_face_bound_shape(face), Transform{}));
    return boxes;
}

std::optional<GpuFacePick> pick_gpu_faces(std::span<const GpuFace> faces, std::span<const Box3> boxes, Vec3 a, Vec3 b)
{
    if (boxes.size() != faces.size()) fail("pick: one box per face");
    const Vec3 d = b - a;
    const double length_ab = length(d);
    if (!(length_ab > 0.0) || !std::isfinite(length_ab) || faces.empty()) return std::nullopt;

    std::optional<GpuFacePick> best;
    for (std::size_t f = 0; f < faces.size(); ++f) {
        const Box3& box = boxes[f];
        if (box.empty()) continue;
        const double diag = max_ignore_nan(box.diagonal(), 1e-9);
        const std::optional<std::pair<double, double>> span =
            clip_to_box(a, d, box, 0.01 * diag, best ? best->t : 1.0);
        if (!span) continue;
        const auto [t0, t1] = *span;
        // Steps of about 2% of the box diagonal: a clipped length of 12 in a box of diagonal 10
        // gives 12 / 0.2 = 60 steps. The floor of 1e-9 on the diagonal keeps the divisor above
        // zero.
        std::uint64_t steps = saturating_cast<std::uint64_t>(std::ceil(length_ab * (t1 - t0) / (0.02 * diag)));
        steps = std::min<std::uint64_t>(std::max<std::uint64_t>(steps, 32), 4096);
        FaceWalk walk(faces[f], a, d, 1e-4 * diag);
        const std::optional<std::pair<double, Vec3>> hit = walk.run(t0, t1, steps);
        if (hit && (!best || hit->first < best->t)) best = GpuFacePick{hit->second, hit->first, f};
    }
    return best;
}

std::optional<GpuFacePick> pick_gpu_faces(std::span<const GpuFace> faces, Vec3 a, Vec3 b)
{
    const Vec3 d = b - a;
    const double length_ab = length(d);
    // Checked here as well, so that a degenerate segment does not cost the building of all boxes.
    if (!(length_ab > 0.0) || !std::isfinite(length_ab) || faces.empty()) return std::nullopt;
    return pick_gpu_faces(faces, gpu_face_pick_boxes(faces), a, b);
}

}  // namespace morvalden
