#pragma once
// Homogeneous points (w x, w y, w z, w) and the small work buffers of NURBS
// evaluation: up to 16 points live on the stack, more take one heap block.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "core/double_pair.h"
#include "core/vec.h"

namespace morvalden {

struct Vec4 {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double w = 0.0;
};

constexpr Vec4 operator+(Vec4 a, Vec4 b) noexcept { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
constexpr Vec4 operator-(Vec4 a, Vec4 b) noexcept { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
constexpr Vec4 operator*(Vec4 a, double s) noexcept { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
constexpr Vec4 operator*(double s, Vec4 a) noexcept { return {s * a.x, s * a.y, s * a.z, s * a.w}; }

// One step of de Boor's recurrence, alpha a + (1 - alpha) b, with alpha and
// 1 - alpha each in both lanes of a pair: worked out once, the pairs serve
// every point that a level blends with the same alpha, and every blend takes
// two components through each instruction. Each component gets the same two
// products and one sum, in the same order, as the scalar form, so the bits
// are the same.
struct BlendFactor {
    DoublePair alpha;
    DoublePair beta;
};

inline BlendFactor blend_factor(double alpha) noexcept
{
    const double beta = 1.0 - alpha;
    return {DoublePair{alpha, alpha}, DoublePair{beta, beta}};
}

// The blend of two pairs: a and b each hold two components of a point.
inline DoublePair blend_pair(DoublePair a, DoublePair b, const BlendFactor& f) noexcept
{
    return f.alpha * a + f.beta * b;
}

// The blend of two points with the pairs of one factor.
inline Vec4 blend(Vec4 a, Vec4 b, const BlendFactor& f) noexcept
{
    DoublePair a_lo, a_hi, b_lo, b_hi;
    __builtin_memcpy(&a_lo, &a.x, sizeof a_lo);
    __builtin_memcpy(&a_hi, &a.z, sizeof a_hi);
    __builtin_memcpy(&b_lo, &b.x, sizeof b_lo);
    __builtin_memcpy(&b_hi, &b.z, sizeof b_hi);
    const DoublePair lo = blend_pair(a_lo, b_lo, f), hi = blend_pair(a_hi, b_hi, f);
    Vec4 out;
    __builtin_memcpy(&out.x, &lo, sizeof lo);
    __builtin_memcpy(&out.z, &hi, sizeof hi);
    return out;
}

// alpha a + (1 - alpha) b: one step of de Boor's recurrence. Two components
// go through each instruction; every component gets the same two products and
// one sum, in the same order, as the scalar form, so the bits are the same.
inline Vec4 blend(Vec4 a, Vec4 b, double alpha) noexcept
{
    using Pair = DoublePair;
    Pair a_lo, a_hi, b_lo, b_hi;
    static_assert(sizeof(Vec4) == 2 * sizeof(Pair));
    __builtin_memcpy(&a_lo, &a.x, sizeof a_lo);
    __builtin_memcpy(&a_hi, &a.z, sizeof a_hi);
    __builtin_memcpy(&b_lo, &b.x, sizeof b_lo);
    __builtin_memcpy(&b_hi, &b.z, sizeof b_hi);
    const double beta = 1.0 - alpha;
    const Pair wa = {alpha, alpha}, wb = {beta, beta};
    const Pair lo = wa * a_lo + wb * b_lo;
    const Pair hi = wa * a_hi + wb * b_hi;
    Vec4 out;
    __builtin_memcpy(&out.x, &lo, sizeof lo);
    __builtin_memcpy(&out.z, &hi, sizeof hi);
    return out;
}

// Weights and knot gaps at or below this count as zero.
inline constexpr double kNurbsZero = 2.220446049250313e-16;

constexpr Vec4 homogeneous(Vec3 p, double w) noexcept { return {p.x * w, p.y * w, p.z * w, w}; }

// (X, Y, Z) / W, or the origin when |W| <= 2^-52.
inline Vec3 dehomogenize(Vec4 h) noexcept
{
    const double f = std::fabs(h.w) > kNurbsZero ? 1.0 / h.w : 0.0;
    return {h.x * f, h.y * f, h.z * f};
}

// dehomogenize for every point of a list.
std::vector<Vec3> dehomogenize_points(std::span<const Vec4> points);
// The w of every point of a list, in order.
std::vector<double> extract_weights(std::span<const Vec4> points);

// Scratch storage of `count` homogeneous points: inline for count <= 16, else
// one heap block. Degrees come from files unbounded, so the heap path stays;
// every evaluator that can reach it lets std::bad_alloc through (none of them
// is noexcept) for the host's boundary to report. The points start
// unassigned: every evaluator writes a point before it reads it, and clearing
// the inline block on every evaluation cost more than the small degrees'
// recurrences.
class HomogeneousBuffer {
public:
    explicit HomogeneousBuffer(std::size_t count)
        : count_(count), heap_(count > kInline ? std::make_unique<Vec4[]>(count) : nullptr)
    {
    }
    HomogeneousBuffer(HomogeneousBuffer&& other) noexcept : count_(other.count_), heap_(std::move(other.heap_))
    {
        if (!heap_) std::copy_n(other.inline_.points, count_, inline_.points);
    }
    HomogeneousBuffer(const HomogeneousBuffer&) = delete;
    HomogeneousBuffer& operator=(const HomogeneousBuffer&) = delete;
    HomogeneousBuffer& operator=(HomogeneousBuffer&&) = delete;

    Vec4* data() noexcept { return heap_ ? heap_.get() : inline_.points; }
    std::size_t size() const noexcept { return count_; }
    Vec4& operator[](std::size_t i) noexcept { return data()[i]; }
    std::span<Vec4> span() noexcept { return {data(), count_}; }

private:
    static constexpr std::size_t kInline = 16;
    union Inline {
        Inline() noexcept {}
        Vec4 points[kInline];
    };
    std::size_t count_;
    Inline inline_;
    std::unique_ptr<Vec4[]> heap_;
};

}  // namespace morvalden
