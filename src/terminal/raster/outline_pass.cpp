/*
 * Finds object borders, creases and depth jumps in a drawn frame and paints them with palette
 * index 1. outline_pass splits the rows into bands, detect_edges fills each band's share of a
 * mask, and the mask is applied after run_scoped returns. Neighbour tests reach across band
 * borders, so the depth, object and normal buffers must be complete beforehand and stay unchanged
 * meanwhile.
 */
#include "terminal/raster/outline_pass.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "terminal/raster/scoped_workers.h"

namespace morvalden::terminal {
namespace {

// A steep surface changes depth by |n.a / n.z| per unit across the screen;
// the floor on |n.z| keeps silhouettes finite.
float slope(const Vec3f& n, int axis) noexcept { return std::fabs(n[axis] / std::max(std::fabs(n[2]), 0.05f)); }

// The object test comes first, so a drawn pixel next to the background returns before the
// background's zero normal and infinite depth are used.
bool discontinuous(const FrameBuffers& b, std::size_t p, std::size_t q, int axis, float inv, float crease_cos) noexcept
{
    if (b.object[p] != b.object[q]) return true;
    const Vec3f& np = b.normal[p];
    const Vec3f& nq = b.normal[q];
    // For unit normals the dot product is the cosine of the angle between faces: with a 30 degree
    // limit (0.866), faces 45 degrees apart (0.707) form a crease.
    if (np[0] * nq[0] + np[1] * nq[1] + np[2] * nq[2] < crease_cos) return true;
    const float sp = slope(np, axis);
    // The steeper side sets the tolerance. A normal of (0.8, 0, 0.6) has a horizontal slope of
    // 1.33, so inv = 0.1 allows 0.2 + 0.2 = 0.4. fmax ignores a single NaN.
    float g = std::fmax(sp, slope(nq, axis));
    if (std::isnan(g)) g = sp;
    // One pixel's own depth change of a steep surface plus two pixels' worth.
    return std::fabs(b.depth[p] - b.depth[q]) > 2.0f * inv + 1.5f * g * inv;
}

}  // namespace

void detect_edges(std::span<std::uint8_t> mask, std::uint32_t first_row, const FrameBuffers& b, float inv,
                  float crease_cos)
{
    const std::uint32_t w = b.width;
    const std::uint32_t h = b.height;
    // Guards the division below.
    if (w == 0) return;
    const std::size_t rows = mask.size() / w;
    for (std::size_t r = 0; r < rows; ++r) {
        // mask starts at first_row, while the buffers are indexed by absolute row.
        const std::uint32_t y = first_row + static_cast<std::uint32_t>(r);
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t p = std::size_t{y} * w + x;
            std::uint8_t marked = 0;
            if (b.object[p] != kNoObject) {
                struct Neighbour {
                    bool inside;
                    std::size_t q;
                    int axis;
                };
                // q is computed even beyond the picture, where it may wrap, so inside must be
                // tested before q is used.
                const Neighbour neighbours[4] = {{x > 0, p - 1, 0},
                                                 {x + 1 < w, p + 1, 0},
                                                 {y > 0, p - w, 1},
                                                 {y + 1 < h, p + w, 1}};
                for (const Neighbour& n : neighbours) {
                    if (!n.inside || !discontinuous(b, p, n.q, n.axis, inv, crease_cos)) continue;
                    // Drawn on the nearer side; on a tie, on the pixel that comes
                    // first in row-major order.
                    const float dp = b.depth[p];
                    const float dq = b.depth[n.q];
                    // Background depth is infinite, so a silhouette falls on the object. Choosing
                    // one side keeps a border from being marked twice.
                    if (dq > dp || (dq == dp && p < n.q)) {
                        marked = 1;
                        break;
                    }
                }
            }
            mask[r * w + x] = marked;
        }
    }
}

void outline_pass(FrameBuffers& buffers, float inv, double crease_angle_degrees, unsigned workers)
{
    const auto crease_cos = static_cast<float>(std::cos(crease_angle_degrees * 0.017453292519943295));
    const std::uint32_t w = buffers.width;
    const std::uint32_t h = buffers.height;
    const std::size_t n = workers == 0 ? available_workers() : std::min(workers, 32u);
    // Rounds up: 100 rows over 8 workers give bands of 13, and the eighth has 9. The minimum of 1
    // avoids dividing by zero for an empty frame.
    const std::uint32_t band = std::max<std::uint32_t>(1, static_cast<std::uint32_t>((h + n - 1) / n));
    const std::uint32_t pieces = (h + band - 1) / band;
    std::vector<std::uint8_t> mask(std::size_t{w} * h, 0);
    // Each worker writes only its own rows of the mask and just reads the buffers, so no locking
    // is needed.
    run_scoped(
        pieces,
        [&](std::size_t i) {
            const std::uint32_t first = static_cast<std::uint32_t>(i) * band;
            const std::uint32_t rows = std::min(band, h - first);
            detect_edges(std::span(mask).subspan(std::size_t{first} * w, std::size_t{rows} * w), first, buffers, inv,
                         crease_cos);
        },
        "a scoped thread panicked");
    for (std::size_t p = 0; p < mask.size(); ++p) {
        if (mask[p] != 0) buffers.index[p] = 1;
    }
}

}  // namespace morvalden::terminal
