#pragma once
// The four per-pixel buffers of one frame, row-major like the picture.

#include <cstdint>
#include <limits>
#include <vector>

#include "terminal/scene/viewer_scene.h"

namespace morvalden::terminal {

inline constexpr std::uint32_t kNoObject = 0xFFFFFFFFu;

struct FrameBuffers {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> depth;           // +infinity: nothing drawn; smaller is nearer
    std::vector<std::uint8_t> index;    // palette index, 0 = background
    std::vector<std::uint32_t> object;  // mesh number of the visible triangle
    std::vector<Vec3f> normal;          // view-space face normal of the visible triangle

    FrameBuffers(std::uint32_t w, std::uint32_t h)
        : width(w),
          height(h),
          depth(std::size_t{w} * h, std::numeric_limits<float>::infinity()),
          index(std::size_t{w} * h, 0),
          object(std::size_t{w} * h, kNoObject),
          normal(std::size_t{w} * h, Vec3f{0.0f, 0.0f, 0.0f})
    {
    }
};

}  // namespace morvalden::terminal
