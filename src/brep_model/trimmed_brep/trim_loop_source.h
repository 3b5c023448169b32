#pragma once
// The interface through which the face mesher reads a face's boundary: one
// source per coedge of a loop, asked in loop order for its samples in the
// face's (u, v) with their 3-D points. One previous-end value is threaded
// through a loop: each source reads it to start next to the preceding
// coedge's end and leaves its own last (u, v) in it.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

// One boundary sample: parameters on the face's surface and the 3-D point.
struct TrimSample {
    Vec2 uv;
    Vec3 point;

    friend constexpr bool operator==(const TrimSample& a, const TrimSample& b) noexcept
    {
        return a.uv == b.uv && a.point == b.point;
    }
};

// A unit normal of the face's surface with the (u, v) it was evaluated at,
// as surface_point_and_unit_normal gives it: the meshers' loop normals, where
// a loop point keeps that (u, v) bit for bit.
struct KnownNormal {
    Vec2 uv;
    Vec3 normal;

    friend constexpr bool operator==(const KnownNormal& a, const KnownNormal& b) noexcept
    {
        return a.uv == b.uv && a.normal == b.normal;
    }
};

class TrimLoopSource {
public:
    virtual ~TrimLoopSource() = default;

    // Samples along the coedge in loop direction, possibly none.
    virtual std::vector<TrimSample> sample_trim(std::optional<Vec2>& previous_end, double tolerance) const = 0;
    // The key shared by the coedges of one edge; none for an edge of its own.
    virtual std::optional<std::uint64_t> edge_id() const = 0;
    // The edge's tolerance, 0 when the B-rep gives none.
    virtual double edge_tolerance() const = 0;
    virtual bool trim_flag() const = 0;
    // A second request, made with a finer tolerance by the seam sampler.
    virtual std::vector<TrimSample> sample_trim_fine(std::optional<Vec2>& previous_end, double tolerance) const = 0;
    // The 3-D points another face sampled along this coedge's edge (in either
    // direction), each kept exactly, placed on this face's surface in this
    // coedge's direction, when the source can place them without sampling the
    // coedge and every one lies within `reach` of the surface. None otherwise:
    // the caller then places them on a fine sampling. previous_end as for
    // sample_trim, left unchanged when none.
    virtual std::optional<std::vector<TrimSample>> place_edge_points(std::span<const Vec3> points,
                                                                     std::optional<Vec2>& previous_end,
                                                                     double tolerance, double reach) const
    {
        (void)points, (void)previous_end, (void)tolerance, (void)reach;
        return std::nullopt;
    }
    // Whether the straight chord a -> b may not stand for the coedge's samples
    // between a and b, because a curved surface at the edge bends away from it.
    virtual bool chord_leaves_surfaces(Vec3 a, Vec3 b, double tolerance) const = 0;
    // Ends a run of chord tests: gives back what they held from one to the
    // next (inverters lent by a pool), which others may then borrow.
    virtual void end_chord_tests() const noexcept {}
    virtual bool is_straight() const = 0;
    // Appends the normals its sampling has evaluated on the face's surface
    // at (u, v) that the surface's adaptors take unwrapped; none by default.
    virtual void append_known_normals(std::vector<KnownNormal>& out) const { (void)out; }

protected:
    TrimLoopSource() = default;
    TrimLoopSource(const TrimLoopSource&) = default;
    TrimLoopSource& operator=(const TrimLoopSource&) = default;
};

}  // namespace morvalden
