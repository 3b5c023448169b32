/*
 * Fits an oriented box to a triangle mesh by principal component analysis of its surface.
 * Area-weighted moments of the triangles give a covariance matrix, Jacobi rotations turn that into
 * eigenvectors, and these, sorted by variance, become the box axes. The mesh positions are then
 * projected on the axes to find the centre and half extents. Weighting by area rather than by
 * vertex keeps densely tessellated regions from pulling the axes towards themselves.
 */
#include "core/collision/oriented_box.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "core/numeric.h"

namespace morvalden {
namespace {

using Matrix3 = std::array<std::array<double, 3>, 3>;

// Sums taken about the origin, not the mean; principal_axes shifts them. Only entries of `second`
// with j >= i are filled.
struct SurfaceMoments {
    double area = 0.0;
    Vec3 first;       // sum of area x centroid
    Matrix3 second{};  // sum of the triangles' second moments
};

SurfaceMoments surface_moments(const TriangleMesh& mesh)
{
    SurfaceMoments m;
    const std::size_t n = mesh.positions.size();
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        const std::uint32_t* idx = &mesh.indices[t * 3];
        if (idx[0] >= n || idx[1] >= n || idx[2] >= n) continue;
        const Vec3 a = mesh.positions[idx[0]], b = mesh.positions[idx[1]], c = mesh.positions[idx[2]];
        const double area = length(cross(b - a, c - a)) / 2.0;
        // Written as a negated range so that a NaN area is skipped too, along with zero and
        // infinite ones.
        if (!(area > 0.0 && area < std::numeric_limits<double>::infinity())) continue;
        const Vec3 s = (a + b) + c;
        m.area += area;
        m.first += s * area / 3.0;
        // The integral of x_i * x_j over a triangle is area / 12 times the sum of that product
        // over the three corners and over their sum s. With x values 0, 0, 1 and area 0.5 this
        // gives 0.5 / 12 * (0 + 0 + 1 + 1) = 1/12.
        const double w = area / 12.0;
        const double p[4][3] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {c.x, c.y, c.z}, {s.x, s.y, s.z}};
        for (int i = 0; i < 3; ++i) {
            for (int j = i; j < 3; ++j) {
                m.second[i][j] += w * (((p[0][i] * p[0][j] + p[1][i] * p[1][j]) + p[2][i] * p[2][j]) + p[3][i] * p[3][j]);
            }
        }
    }
    return m;
}

Matrix3 multiply(const Matrix3& a, const Matrix3& b)
{
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = (a[i][0] * b[0][j] + a[i][1] * b[1][j]) + a[i][2] * b[2][j];
    return r;
}

Matrix3 transposed(const Matrix3& a)
{
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = a[j][i];
    return r;
}

// At most 16 rotations, each zeroing the largest off-diagonal entry, until
// none reaches 1e-14. Returns the eigenvector columns; `c` ends diagonal.
Matrix3 jacobi_eigenvectors(Matrix3& c)
{
    Matrix3 e{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
    constexpr int kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
    for (int rotation = 0; rotation < 16; ++rotation) {
        int p = 0, q = 1;
        for (const auto& pair : kPairs) {
            if (std::fabs(c[pair[0]][pair[1]]) > std::fabs(c[p][q])) p = pair[0], q = pair[1];
        }
        if (!(std::fabs(c[p][q]) >= 1e-14)) break;
        const double theta = (c[q][q] - c[p][p]) / (2.0 * c[p][q]);
        const double sign = std::signbit(theta) ? -1.0 : 1.0;
        // The smaller root for the tangent keeps the turn within 45 degrees. Equal diagonal
        // entries 2, 2 with 1 between them give theta 0 and t 1, and the diagonal becomes 1, 3.
        const double t = sign / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double cs = 1.0 / std::sqrt(t * t + 1.0);
        const double sn = t * cs;
        Matrix3 j{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
        j[p][p] = j[q][q] = cs;
        j[p][q] = sn;
        j[q][p] = -sn;
        c = multiply(multiply(transposed(j), c), j);
        // Accumulated in the same order as the rotations of c, so column k of e belongs to
        // c[k][k].
        e = multiply(e, j);
    }
    return e;
}

// The axes of the surface's principal directions, largest variance first, or
// none when the surface has no weight.
std::optional<std::array<Vec3, 3>> principal_axes(const TriangleMesh& mesh)
{
    const SurfaceMoments m = surface_moments(mesh);
    std::array<Vec3, 3> axes{Vec3{1.0, 0.0, 0.0}, Vec3{0.0, 1.0, 0.0}, Vec3{0.0, 0.0, 1.0}};
    if (!(m.area > 0.0 && m.area < std::numeric_limits<double>::infinity())) return std::nullopt;
    const Vec3 mean = m.first / m.area;
    const double mv[3] = {mean.x, mean.y, mean.z};
    Matrix3 c{};
    bool usable = true;
    for (int i = 0; i < 3; ++i) {
        for (int j = i; j < 3; ++j) {
            // Covariance is the mean product less the product of means; both halves are written
            // because the rotations read the full matrix.
            c[i][j] = c[j][i] = m.second[i][j] / m.area - mv[i] * mv[j];
            usable = usable && std::isfinite(c[i][j]);
        }
    }
    // Coordinates near the double range overflow the covariance: the axes of
    // the coordinate system still give a box that holds the mesh.
    if (!usable) return axes;
    const Matrix3 e = jacobi_eigenvectors(c);
    std::array<int, 3> order{0, 1, 2};
    // Swapped arguments sort descending: variances 1, 3, 2 give the order 1, 2, 0. Being stable,
    // ties keep coordinate order.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return total_order_less(c[b][b], c[a][a]); });
    for (int k = 0; k < 3; ++k) {
        const int col = order[static_cast<std::size_t>(k)];
        axes[static_cast<std::size_t>(k)] = normalized_or_z({e[0][col], e[1][col], e[2][col]});
    }
    // An eigenvector's sign is arbitrary, so flipping the third makes the axes right-handed
    // without changing the directions.
    if (dot(axes[0], cross(axes[1], axes[2])) < 0.0) axes[2] = -axes[2];
    return axes;
}

}  // namespace

OrientedBox principal_oriented_box(const TriangleMesh& mesh)
{
    OrientedBox box;
    const auto axes = principal_axes(mesh);
    if (!axes) return box;
    box.axes = *axes;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    double lo[3] = {kInf, kInf, kInf};
    double hi[3] = {-kInf, -kInf, -kInf};
    bool any = false;
    for (const Vec3 p : mesh.positions) {
        if (!is_finite(p)) continue;
        any = true;
        for (std::size_t k = 0; k < 3; ++k) {
            const double q = dot(p, box.axes[k]);
            lo[k] = std::min(lo[k], q);
            hi[k] = std::max(hi[k], q);
        }
    }
    // The bounds would still be opposite infinities here, and their sum NaN.
    if (!any) return box;
    // Bounds are coordinates along the axes, so the midpoints are turned back into a world
    // position: 2 and 6 give midpoint 4 and half extent 2.
    box.centre = box.axes[0] * ((lo[0] + hi[0]) / 2.0) + box.axes[1] * ((lo[1] + hi[1]) / 2.0) +
                 box.axes[2] * ((lo[2] + hi[2]) / 2.0);
    box.half_extents = {(hi[0] - lo[0]) / 2.0, (hi[1] - lo[1]) / 2.0, (hi[2] - lo[2]) / 2.0};
    return box;
}

}  // namespace morvalden
