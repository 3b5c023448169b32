/*
 * Thins the samples along one coedge by dropping those that lie on the straight line between their
 * neighbours. A greedy pass marks the removable samples, then a second pass compacts the list and
 * records in the segment set each chord that replaced dropped samples. The first and last samples
 * are always kept.
 */
#include "uv_meshing/boundary/coedge_simplification.h"

#include <cmath>
#include <cstddef>

#include "core/bounds.h"
#include "core/numeric.h"

namespace morvalden {
namespace {

// The length itself, not its square.
double length2(Vec2 a) noexcept { return std::sqrt(dot(a, a)); }

// Whether sample m may go between anchor j and next k.
bool removable(const std::vector<TrimSample>& s, std::size_t j, std::size_t m, std::size_t k, double tol,
               double tolerance, const TrimLoopSource& source)
{
    const Vec3 xj = s[j].point, xm = s[m].point, xk = s[k].point;
    const Vec3 a = xm - xj;
    // Steps longer than tol are judged in 3-D, shorter ones in uv. Either way the sample must lie
    // near the chord without the path turning back, and the surface query comes last, only once
    // these tests pass.
    if (length(a) > tol && length(xk - xm) > tol) {
        const Vec3 c = xk - xj;
        const double lc = length(c);
        const double dev = lc > 1e-30 ? length(cross(a, c)) / lc : length(a);
        return dev <= 1e-7 * max_first_on_nan(lc, length(a)) && dot(a, xk - xm) >= 0.0 &&
               !source.chord_leaves_surfaces(xj, xk, tolerance);
    }
    const Vec2 a2 = s[m].uv - s[j].uv, c2 = s[k].uv - s[j].uv;
    const double lc = length2(c2);
    const double dev = lc > 1e-30 ? std::fabs(cross(a2, c2)) / lc : length2(a2);
    return dev <= 1e-7 * max_first_on_nan(lc, length2(a2)) && dot(a2, s[k].uv - s[m].uv) >= 0.0;
}

}  // namespace

std::vector<TrimSample> simplify_coedge_samples(std::vector<TrimSample> samples, double tolerance,
                                                SegmentSet& segments, const TrimLoopSource& source)
{
    const std::size_t n = samples.size();
    if (n <= 3) return samples;
    Box3 box;
    for (const TrimSample& s : samples) box.add(s.point);
    const double tol = 1e-6 * box.largest_extent();

    // The chord tests hold what they borrow until the last one.
    struct EndChordTests {
        // The destructor ends the tests on every way out, exceptions included.
        const TrimLoopSource& source;
        ~EndChordTests() { source.end_chord_tests(); }
    } const end_tests{source};
    std::vector<bool> removed(n, false);
    std::size_t j = 0, m = 1, k = 2;
    while (k < n) {
        if (removable(samples, j, m, k, tol, tolerance, source)) {
            // The anchor j stays while samples after it are dropped, so each test spans the whole
            // chord so far.
            removed[m] = true;
            m = k;
            ++k;
        } else {
            j = m;
            m = j + 1;
            k = j + 2;
        }
    }
    std::size_t kept = 0, last_kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (removed[i]) continue;
        // A gap in the indices means samples were dropped: keeping 0, 3 and 4 records only 0 to 3.
        // This reads samples[last_kept] before the write below can overwrite it.
        if (i > 0 && i > last_kept + 1) segments.insert(samples[last_kept].point, samples[i].point);
        last_kept = i;
        samples[kept++] = samples[i];
    }
    samples.resize(kept);
    return samples;
}

}  // namespace morvalden
