#pragma once
// Tables of curve samples that a shader interpolates: points with their
// parameters, placed so that straight segments between neighbours stay within
// a tolerance of the curve.

#include <cmath>
#include <cstddef>
#include <vector>

#include "core/nurbs/curve.h"
#include "core/numeric.h"
#include "core/vec.h"

namespace morvalden {

// Appends x, y, z, t as 32-bit floats for each sample from the lower to the
// upper end of [t_start, t_end] within the curve's domain (the whole domain when
// that interval misses it). 49 evenly spaced samples, refined by halving spans
// that are not flat while the tolerance is positive and finite, at most 1024.
void sample_curve_for_gpu(std::vector<float>& out, const Curve& curve, double t_start, double t_end, double tolerance);

namespace gpu_samples_detail {

inline constexpr std::size_t kInitialSamples = 49;
inline constexpr std::size_t kMostSamples = 1024;
inline constexpr double kCos15Degrees = 0.9659258262890683;

struct Sample {
    double t;
    Vec3 p;
};

inline double distance_to_chord(Vec3 x, Vec3 a, Vec3 b) noexcept
{
    const Vec3 ab = b - a;
    const double s = clamp_value(dot(x - a, ab) / max_first_on_nan(dot(ab, ab), 1e-300), 0.0, 1.0);
    return length(x - (a + ab * s));
}

}  // namespace gpu_samples_detail

// The same table for any point function of one parameter over lo .. hi as
// given (the caller has chosen the range): what sample_curve_for_gpu does once
// it has its range, for curves whose table parameter is not their own (a
// profile swept by a surface of revolution is tabled by the surface's
// parameter).
template <class PointAt>
void sample_parameter_range_for_gpu(std::vector<float>& out, const PointAt& point_at, double lo, double hi,
                                    double tolerance)
{
    using namespace gpu_samples_detail;
    std::vector<Sample> samples;
    samples.reserve(kInitialSamples);
    for (std::size_t i = 0; i + 1 < kInitialSamples; ++i) {
        const double t = (static_cast<double>(i) / 48.0) * (hi - lo) + lo;
        samples.push_back({t, point_at(t)});
    }
    samples.push_back({lo + (hi - lo), point_at(lo + (hi - lo))});

    const auto span_is_flat = [&](const Sample& a, const Sample& b, const Sample& m) {
        const Vec3 am = m.p - a.p;
        const Vec3 mb = b.p - m.p;
        if (!(distance_to_chord(m.p, a.p, b.p) <= tolerance)) return false;
        const bool short_or_straight = length(am) <= tolerance || length(mb) <= tolerance ||
                                       dot(am, mb) >= kCos15Degrees * length(am) * length(mb);
        if (!short_or_straight) return false;
        const Vec3 q1 = point_at(a.t + 0.25 * (b.t - a.t));
        const Vec3 q3 = point_at(a.t + 0.75 * (b.t - a.t));
        return distance_to_chord(q1, a.p, b.p) <= tolerance && distance_to_chord(q3, a.p, b.p) <= tolerance;
    };

    if (std::isfinite(tolerance) && tolerance > 0.0) {
        std::vector<Sample> next;
        for (;;) {
            next.clear();
            std::size_t inserted = 0;
            bool deciding = true;
            for (std::size_t i = 0; i + 1 < samples.size(); ++i) {
                const Sample& a = samples[i];
                const Sample& b = samples[i + 1];
                next.push_back(a);
                if (!deciding) continue;
                const double tm = (a.t + b.t) / 2;
                const Sample m{tm, point_at(tm)};
                if (span_is_flat(a, b, m)) continue;
                next.push_back(m);
                ++inserted;
                if (samples.size() + inserted > kMostSamples - 1) deciding = false;
            }
            next.push_back(samples.back());
            samples.swap(next);
            if (inserted == 0 || samples.size() >= kMostSamples) break;
        }
    }

    out.reserve(out.size() + 4 * samples.size());
    for (const Sample& s : samples) {
        out.push_back(static_cast<float>(s.p.x));
        out.push_back(static_cast<float>(s.p.y));
        out.push_back(static_cast<float>(s.p.z));
        out.push_back(static_cast<float>(s.t));
    }
}

}  // namespace morvalden
