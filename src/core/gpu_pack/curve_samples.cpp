#include "core/gpu_pack/curve_samples.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/numeric.h"

namespace morvalden {
namespace {

constexpr std::size_t kInitialSamples = 49;
constexpr std::size_t kMostSamples = 1024;
constexpr double kCos15Degrees = 0.9659258262890683;

struct Sample {
    double t;
    Vec3 p;
};

double distance_to_chord(Vec3 x, Vec3 a, Vec3 b) noexcept
{
    const Vec3 ab = b - a;
    const double s = clamp_value(dot(x - a, ab) / std::max(dot(ab, ab), 1e-300), 0.0, 1.0);
    return length(x - (a + ab * s));
}

bool span_is_flat(const Curve& curve, const Sample& a, const Sample& b, const Sample& m, double tol)
{
    const Vec3 am = m.p - a.p;
    const Vec3 mb = b.p - m.p;
    if (!(distance_to_chord(m.p, a.p, b.p) <= tol)) return false;
    const bool short_or_straight = length(am) <= tol || length(mb) <= tol ||
                                   dot(am, mb) >= kCos15Degrees * length(am) * length(mb);
    if (!short_or_straight) return false;
    const Vec3 q1 = evaluate_curve_point(curve, a.t + 0.25 * (b.t - a.t));
    const Vec3 q3 = evaluate_curve_point(curve, a.t + 0.75 * (b.t - a.t));
    return distance_to_chord(q1, a.p, b.p) <= tol && distance_to_chord(q3, a.p, b.p) <= tol;
}

}  // namespace

void sample_curve_for_gpu(std::vector<float>& out, const Curve& curve, double t_start, double t_end, double tolerance)
{
    const auto [d0, d1] = curve_domain(curve);
    double lo = max_first_on_nan(min_first_on_nan(t_start, t_end), min_first_on_nan(d0, d1));
    double hi = min_first_on_nan(max_first_on_nan(t_start, t_end), max_first_on_nan(d0, d1));
    if (!(lo < hi)) {
        lo = min_first_on_nan(d0, d1);
        hi = max_first_on_nan(d0, d1);
    }

    std::vector<Sample> samples;
    samples.reserve(kInitialSamples);
    for (std::size_t i = 0; i + 1 < kInitialSamples; ++i) {
        const double t = (static_cast<double>(i) / 48.0) * (hi - lo) + lo;
        samples.push_back({t, evaluate_curve_point(curve, t)});
    }
    samples.push_back({lo + (hi - lo), evaluate_curve_point(curve, lo + (hi - lo))});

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
                const Sample m{tm, evaluate_curve_point(curve, tm)};
                if (span_is_flat(curve, a, b, m, tolerance)) continue;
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
