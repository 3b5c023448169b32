#pragma once
// M. Garland, P. S. Heckbert, "Surface simplification using quadric error metrics", 1997.
//
// The error quadric of a set of weighted planes: the ten distinct entries of a
// symmetric 4 x 4 matrix and the summed weight. Its value at a point is the
// weighted sum of squared distances from the point to the planes.

#include <cstring>

#include "core/double_pair.h"
#include "core/vec.h"

namespace morvalden {

struct Quadric {
    double aa = 0.0, ab = 0.0, ac = 0.0, ad = 0.0;
    double bb = 0.0, bc = 0.0, bd = 0.0;
    double cc = 0.0, cd = 0.0;
    double dd = 0.0;
    double weight = 0.0;

    friend bool operator==(const Quadric&, const Quadric&) = default;
};

// The plane n . p + d = 0 (n of unit length) taken `weight` times.
constexpr Quadric plane_quadric(Vec3 n, double d, double weight) noexcept
{
    return {weight * (n.x * n.x), weight * (n.x * n.y), weight * (n.x * n.z), weight * (n.x * d),
            weight * (n.y * n.y), weight * (n.y * n.z), weight * (n.y * d),
            weight * (n.z * n.z), weight * (n.z * d),
            weight * (d * d),     weight};
}

constexpr Quadric& operator+=(Quadric& q, const Quadric& o) noexcept
{
    q.aa += o.aa;
    q.ab += o.ab;
    q.ac += o.ac;
    q.ad += o.ad;
    q.bb += o.bb;
    q.bc += o.bc;
    q.bd += o.bd;
    q.cc += o.cc;
    q.cd += o.cd;
    q.dd += o.dd;
    q.weight += o.weight;
    return q;
}

constexpr Quadric operator+(Quadric q, const Quadric& o) noexcept { return q += o; }

constexpr double quadric_value(const Quadric& q, Vec3 p) noexcept
{
    return q.aa * p.x * p.x + 2.0 * q.ab * p.x * p.y + 2.0 * q.ac * p.x * p.z + 2.0 * q.ad * p.x + q.bb * p.y * p.y +
           2.0 * q.bc * p.y * p.z + 2.0 * q.bd * p.y + q.cc * p.z * p.z + 2.0 * q.cd * p.z + q.dd;
}

// The plane n . p + d = 0 taken `weight` times as plane_quadric gives it, its
// entries in pairs, to be added to several quadrics.
struct PlanePairs {
    DoublePair entries[5];
    double weight;
};

inline PlanePairs plane_pairs(Vec3 n, double d, double weight) noexcept
{
    const DoublePair w = {weight, weight};
    return {{w * (DoublePair{n.x, n.x} * DoublePair{n.x, n.y}), w * (DoublePair{n.x, n.x} * DoublePair{n.z, d}),
             w * (DoublePair{n.y, n.y} * DoublePair{n.y, n.z}), w * (DoublePair{n.y, n.z} * DoublePair{d, n.z}),
             w * (DoublePair{n.z, d} * DoublePair{d, d})},
            weight};
}

// to += the plane, two entries at a time: the same sums as += plane_quadric.
inline void add_plane(Quadric& to, const PlanePairs& plane) noexcept
{
    static_assert(sizeof(Quadric) == 11 * sizeof(double));
    char* bytes = reinterpret_cast<char*>(&to);
    const auto add_pair = [&](int i) {
        DoublePair v;
        std::memcpy(&v, bytes + i * sizeof(DoublePair), sizeof v);
        v += plane.entries[i];
        std::memcpy(bytes + i * sizeof(DoublePair), &v, sizeof v);
    };
    add_pair(0);
    add_pair(1);
    add_pair(2);
    add_pair(3);
    add_pair(4);
    to.weight += plane.weight;
}

// quadric_value of a + b at the points p (first lane) and r (second lane),
// the sum's entries taken two at a time. The weight plays no part.
inline DoublePair summed_quadric_values(const Quadric& a, const Quadric& b, Vec3 p, Vec3 r) noexcept
{
    static_assert(sizeof(Quadric) == 11 * sizeof(double));
    const auto pair_at = [](const Quadric& q, int i) {
        DoublePair v;
        std::memcpy(&v, reinterpret_cast<const char*>(&q) + i * sizeof(DoublePair), sizeof v);
        return v;
    };
    const DoublePair s0 = pair_at(a, 0) + pair_at(b, 0);  // aa, ab
    const DoublePair s1 = pair_at(a, 1) + pair_at(b, 1);  // ac, ad
    const DoublePair s2 = pair_at(a, 2) + pair_at(b, 2);  // bb, bc
    const DoublePair s3 = pair_at(a, 3) + pair_at(b, 3);  // bd, cc
    const DoublePair s4 = pair_at(a, 4) + pair_at(b, 4);  // cd, dd
    const DoublePair x = {p.x, r.x}, y = {p.y, r.y}, z = {p.z, r.z};
    return s0[0] * x * x + 2.0 * s0[1] * x * y + 2.0 * s1[0] * x * z + 2.0 * s1[1] * x + s2[0] * y * y +
           2.0 * s2[1] * y * z + 2.0 * s3[0] * y + s3[1] * z * z + 2.0 * s4[0] * z + s4[1];
}

}  // namespace morvalden
