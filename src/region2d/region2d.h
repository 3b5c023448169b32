#pragma once
// Planar regions (an outer ring with hole rings) and their offsets, for the
// 2-D shapes of OpenSCAD before they are extruded.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/vec.h"

namespace morvalden {

// Rings close implicitly (the last point joins the first). No orientation is
// enforced; the shapes made here run counter-clockwise for positive sizes.
struct Region2d {
    std::vector<Vec2> outer;
    std::vector<std::vector<Vec2>> holes;

    friend bool operator==(const Region2d&, const Region2d&) = default;
};

// How an offset fills the gap at a corner that opens.
struct OffsetJoin {
    enum class Kind : std::uint8_t { round, miter, bevel };
    Kind kind = Kind::bevel;
    std::uint64_t segments = 0;  // round: per full turn, clamped as circles are (core/segment_count.h)
    double miter_limit = 0.0;    // miter: a multiple of the distance

    static OffsetJoin round(std::uint64_t segments) noexcept { return {Kind::round, segments, 0.0}; }
    static OffsetJoin miter(double limit) noexcept { return {Kind::miter, 0, limit}; }
    static OffsetJoin bevel() noexcept { return {}; }
    // The two-word form: kind 0 round (payload a count), 1 miter (payload the
    // bits of the limit), anything else bevel.
    static OffsetJoin from_words(std::uint64_t kind, std::uint64_t payload) noexcept;

    friend bool operator==(const OffsetJoin&, const OffsetJoin&) = default;
};

// 0.5 * sum of (x_i y_(i+1) - x_(i+1) y_i), the last point pairing with the first.
double ring_signed_area(std::span<const Vec2> ring) noexcept;

// max(count, 3) points (r cos t_i, r sin t_i), t_i = 2 pi i / count, the first
// on the positive x axis; the count is clamped as for every circle.
Region2d circle_polygon(std::uint64_t segments, double radius);

// (0, 0), (w, 0), (w, h), (0, h).
Region2d square_region(double width, double height);

// The largest distance of any point from the origin (NaN ignored; 0 when empty).
double region_max_radius(const Region2d& region) noexcept;

// The ring moved by d along the right-hand normal of its edges (outward for a
// counter-clockwise ring and d > 0), each corner where the offset edges part
// filled by the join. Repeated points are removed first; a ring of fewer than
// three distinct points, or one whose offset comes closer than |d| to the
// input anywhere (it collapsed or turned over), gives none.
std::optional<std::vector<Vec2>> offset_ring(double d, const OffsetJoin& join, std::span<const Vec2> ring);

// The region grown by delta (shrunk for a negative delta) whatever the
// orientation of its outer ring; holes move the other way. An outer ring that
// vanishes empties the region; holes that vanish are dropped. delta = 0 copies.
Region2d offset_region(const Region2d& region, const OffsetJoin& join, double delta);

}  // namespace morvalden
