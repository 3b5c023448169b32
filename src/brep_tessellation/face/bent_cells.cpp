#include "brep_tessellation/face/bent_cells.h"

#include <cmath>
#include <memory>

#include "core/numeric.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvalden {
namespace {

// The deviation a cell is tested with is a quarter of the length of
// w = (a + d) - (b + c) along a unit normal, so never more than a quarter of
// |w|, but for rounding of a few parts in 1e16. A cell whose quarter |w|,
// taken a part in 1e12 longer, is within t is flat without its normal. Below
// this tolerance the lengths might underflow, and every cell gets the full test.
constexpr double kLeastScreenedTolerance = 1e-100;
constexpr double kScreenMargin = 1.0 + 1e-12;

bool screens_out(Vec3 w, double t) noexcept
{
    return 0.25 * std::sqrt(dot(w, w)) * kScreenMargin <= t;
}

// Whether the cell with corners a, b (next v), c (next u) and d (both) is bent.
bool cell_is_bent(Vec3 a, Vec3 b, Vec3 c, Vec3 d, double t) noexcept
{
    if (t >= kLeastScreenedTolerance && screens_out((a + d) - (b + c), t)) return false;
    const Vec3 n = cross(b - c, d - a);
    const double len = length(n);
    if (!(len > 1e-30)) return false;
    return 0.25 * std::fabs(dot(n / len, (a + d) - (b + c))) > t;
}

// Marks the longer side of a bent cell.
void mark_cell(Vec3 a, Vec3 b, Vec3 c, Vec3 d, std::size_t i, std::size_t j, std::vector<std::uint8_t>& u_flags,
               std::vector<std::uint8_t>& v_flags)
{
    const double along_u = max_ignore_nan(distance(c, a), distance(d, b));
    const double along_v = max_ignore_nan(distance(b, a), distance(d, c));
    if (along_u < along_v) {
        v_flags[j] = 1;
    } else {
        u_flags[i] = 1;
    }
}

#if defined(__SSE2__)
// Two neighbouring values of one coordinate, at j and j + 1.
struct Lanes {
    __m128d x, y, z;
};

Lanes load_pair(const double* xs, const double* ys, const double* zs, std::size_t k) noexcept
{
    return {_mm_loadu_pd(xs + k), _mm_loadu_pd(ys + k), _mm_loadu_pd(zs + k)};
}

Lanes sub(Lanes a, Lanes b) noexcept { return {_mm_sub_pd(a.x, b.x), _mm_sub_pd(a.y, b.y), _mm_sub_pd(a.z, b.z)}; }
Lanes add(Lanes a, Lanes b) noexcept { return {_mm_add_pd(a.x, b.x), _mm_add_pd(a.y, b.y), _mm_add_pd(a.z, b.z)}; }

// dot and cross of vec.h, lane by lane: the same products and sums in the same order.
__m128d dot_lanes(Lanes a, Lanes b) noexcept
{
    return _mm_add_pd(_mm_add_pd(_mm_mul_pd(a.x, b.x), _mm_mul_pd(a.y, b.y)), _mm_mul_pd(a.z, b.z));
}

Lanes cross_lanes(Lanes a, Lanes b) noexcept
{
    return {_mm_sub_pd(_mm_mul_pd(a.y, b.z), _mm_mul_pd(a.z, b.y)),
            _mm_sub_pd(_mm_mul_pd(a.z, b.x), _mm_mul_pd(a.x, b.z)),
            _mm_sub_pd(_mm_mul_pd(a.x, b.y), _mm_mul_pd(a.y, b.x))};
}
#endif

}  // namespace

// The test's length of w is within a few epsilons of |w| (or, underflowing,
// within far less than 1e-150 of 0); a part in 1e9 and the 1e-150 cover it.
bool twist_flattens_every_cell(double twist, double t) noexcept
{
    return t >= kLeastScreenedTolerance && (0.25 * (twist + 1e-150) * kScreenMargin) * (1.0 + 1e-9) <= t;
}

bool mark_bent_grid_cells(std::span<const Vec3> points, std::size_t nu, std::size_t nv, double t,
                          std::vector<std::uint8_t>& u_flags, std::vector<std::uint8_t>& v_flags)
{
    u_flags.assign(nu - 1, 0);
    v_flags.assign(nv - 1, 0);
    bool marked = false;
    std::size_t first_scalar = 0;  // the first j the paired loop leaves to the plain one
#if defined(__SSE2__)
    // Cells j and j + 1 of a row of cells go through one pass of two lanes,
    // each lane through the operations of cell_is_bent; only a cell found
    // bent is looked at again, on its own. The coordinates are laid out
    // apart first, so that a pair loads at once.
    if (nv >= 3 && nu >= 2) {
        const std::size_t n = nu * nv;
        const std::unique_ptr<double[]> coordinates = std::make_unique_for_overwrite<double[]>(3 * n);
        double* xs = coordinates.get();
        double* ys = xs + n;
        double* zs = ys + n;
        for (std::size_t k = 0; k < n; ++k) {
            xs[k] = points[k].x;
            ys[k] = points[k].y;
            zs[k] = points[k].z;
        }
        const __m128d tiny = _mm_set1_pd(1e-30), quarter = _mm_set1_pd(0.25), limit = _mm_set1_pd(t);
        const __m128d magnitude = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffff));
        const __m128d margin = _mm_set1_pd(kScreenMargin);
        const bool screen = t >= kLeastScreenedTolerance;
        first_scalar = (nv - 1) & ~std::size_t{1};
        for (std::size_t i = 0; i + 1 < nu; ++i) {
            const std::size_t row = i * nv, next = row + nv;
            for (std::size_t j = 0; j < first_scalar; j += 2) {
                const Lanes a = load_pair(xs, ys, zs, row + j), b = load_pair(xs, ys, zs, row + j + 1);
                const Lanes c = load_pair(xs, ys, zs, next + j), d = load_pair(xs, ys, zs, next + j + 1);
                const Lanes w = sub(add(a, d), add(b, c));
                // Both cells flat by their |w| alone (a NaN never is).
                if (screen) {
                    const __m128d bound = _mm_mul_pd(_mm_mul_pd(quarter, _mm_sqrt_pd(dot_lanes(w, w))), margin);
                    if (_mm_movemask_pd(_mm_cmple_pd(bound, limit)) == 3) continue;
                }
                const Lanes normal = cross_lanes(sub(b, c), sub(d, a));
                const __m128d len = _mm_sqrt_pd(dot_lanes(normal, normal));
                const Lanes unit = {_mm_div_pd(normal.x, len), _mm_div_pd(normal.y, len), _mm_div_pd(normal.z, len)};
                const __m128d off = dot_lanes(unit, w);
                const __m128d deviation = _mm_mul_pd(quarter, _mm_and_pd(off, magnitude));
                const int bent =
                    _mm_movemask_pd(_mm_and_pd(_mm_cmpgt_pd(len, tiny), _mm_cmpgt_pd(deviation, limit)));
                if (bent == 0) continue;
                for (std::size_t l = 0; l < 2; ++l) {
                    if ((bent & (1 << l)) == 0) continue;
                    const std::size_t jj = j + l;
                    mark_cell(points[row + jj], points[row + jj + 1], points[next + jj], points[next + jj + 1], i, jj,
                              u_flags, v_flags);
                    marked = true;
                }
            }
        }
    }
#endif
    for (std::size_t i = 0; i + 1 < nu; ++i) {
        for (std::size_t j = first_scalar; j + 1 < nv; ++j) {
            const Vec3 a = points[i * nv + j], b = points[i * nv + j + 1];
            const Vec3 c = points[(i + 1) * nv + j], d = points[(i + 1) * nv + j + 1];
            if (!cell_is_bent(a, b, c, d, t)) continue;
            mark_cell(a, b, c, d, i, j, u_flags, v_flags);
            marked = true;
        }
    }
    return marked;
}

}  // namespace morvalden
