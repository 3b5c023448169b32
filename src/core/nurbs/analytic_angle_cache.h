#pragma once
// Points and normals of one cylinder, cone, sphere or torus evaluated again and
// again at a few values of u or of v: the rows and columns of a parameter
// grid, the probe lines of a parameter refinement. Their cost is the sines and
// cosines of the two angles, which depend on one parameter each, so each
// angle's terms are kept per value and reused.
//
// What callers may rely on: point(u, v) and normal(u, v) are bit for bit
// evaluate_surface_point and evaluate_surface_normal, the same operations on
// the same values, whatever was evaluated before. The cache borrows the
// surface, which must outlive it and not change; it is not thread-safe (one
// per thread or per face job).

#include <cstdint>
#include <memory>
#include <span>

#include "core/nurbs/surface.h"
#include "core/vec.h"

namespace morvalden {

// evaluate_surface_point and evaluate_surface_normal at (u, v) of a surface
// the cache serves, bit for bit, with the sine and cosine of each angle
// computed once for both.
struct AnalyticPointNormal {
    Vec3 point;
    Vec3 normal;
};
AnalyticPointNormal analytic_point_and_normal(const Surface& surface, double u, double v);
// The same for a cone whose std::tan(semi_angle) the caller has already
// taken for a test of its own, bit for bit when tan_angle is that value.
AnalyticPointNormal cone_point_and_normal(const Surface::Cone& cone, double tan_angle, double u, double v);

class AnalyticAngleCache {
public:
    // Whether the cache serves the surface's kind.
    static bool serves(const Surface& surface) noexcept;

    // The surface must be of a kind it serves.
    explicit AnalyticAngleCache(const Surface& surface);

    Vec3 point(double u, double v);
    Vec3 normal(double u, double v);
    // point(u, v) and normal(u, v), bit for bit, the angles' terms looked up once for both.
    AnalyticPointNormal point_and_normal(double u, double v);
    // point(us[i], vs[j]) into out[i * vs.size() + j] for every i and j, bit
    // for bit, each angle's terms looked up once per run of up to 64 values
    // of v rather than once per point.
    void grid_points(std::span<const double> us, std::span<const double> vs, Vec3* out);
    // point_and_normal(us[i], vs[j]) into points[k - 1] and normals[k - 1]
    // for every node whose at[i * vs.size() + j] is k > 0, bit for bit; nodes
    // at 0 are skipped. Each u's radial direction is looked up once for its
    // nodes and each v's turn once for the grid, at their first node. Throws
    // InternalError when `at` holds fewer than us.size() * vs.size() entries.
    void grid_points_and_normals(std::span<const double> us, std::span<const double> vs,
                                 std::span<const std::uint32_t> at, Vec3* points, Vec3* normals);

private:
    // A grid row or a refinement's probe line asks for a hundred angles or
    // more, over and over: fewer places would have them push each other out.
    static constexpr std::size_t kSlots = 512;

    // cos u x + sin u y of the surface's frame, kept per bit pattern of u.
    struct Radial {
        std::uint64_t bits = 0;
        bool used = false;
        Vec3 direction;
    };
    // cos v and sin v, kept per bit pattern of v.
    struct Turn {
        std::uint64_t bits = 0;
        bool used = false;
        double cos = 0.0;
        double sin = 0.0;
    };

    const Vec3& radial_at(double u);
    const Turn& turn_at(double v);
    template <class PointAt>
    void fill_grid(std::span<const double> us, std::span<const double> vs, Vec3* out, const PointAt& point_at);
    template <class NodeAt>
    void fill_nodes(std::span<const double> us, std::span<const double> vs, std::span<const std::uint32_t> at,
                    Vec3* points, Vec3* normals, const NodeAt& node_at);

    // The turns of the last short run of v a grid looked up: a refinement
    // asks for the same few probes row after row.
    static constexpr std::size_t kRecentTurns = 8;
    struct RecentTurns {
        std::size_t count = 0;  // 0: none kept
        std::uint64_t bits[kRecentTurns] = {};
        double cos[kRecentTurns] = {};
        double sin[kRecentTurns] = {};
    };
    // cos and sin of every value of the run vs, from the recent run when it is the same.
    void turns_of_run(std::span<const double> vs, double* cos_v, double* sin_v);

    const Surface* surface_;
    const Frame* frame_ = nullptr;
    // The cone's tan, cos and sin of its semi-angle, the same for every point.
    double cone_tan_ = 0.0;
    double cone_cos_ = 0.0;
    double cone_sin_ = 0.0;
    std::unique_ptr<Radial[]> radials_;
    std::unique_ptr<Turn[]> turns_;  // made for a sphere or a torus alone
    RecentTurns recent_;
};

}  // namespace morvalden
