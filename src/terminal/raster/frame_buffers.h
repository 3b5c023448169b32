#pragma once
// The four per-pixel buffers of one frame, row-major like the picture.
//
// A frame's buffers are 20 bytes a pixel; clearing them on the calling thread
// would be the one serial pass of a frame, so the raster workers clear their
// own bands instead (construct with Clear::by_bands, then clear_rows).

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "terminal/scene/viewer_scene.h"

namespace morvalden::terminal {

inline constexpr std::uint32_t kNoObject = 0xFFFFFFFFu;

struct FrameBuffers {
    enum class Clear { now, by_bands };

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::unique_ptr<float[]> depth;            // +infinity: nothing drawn; smaller is nearer
    std::vector<std::uint8_t> index;           // palette index, 0 = background
    std::unique_ptr<std::uint32_t[]> object;   // mesh number of the visible triangle
    std::unique_ptr<Vec3f[]> normal;           // view-space face normal of the visible triangle

    FrameBuffers(std::uint32_t w, std::uint32_t h, Clear clear = Clear::now)
        : width(w),
          height(h),
          depth(std::make_unique_for_overwrite<float[]>(pixels())),
          index(pixels(), 0),
          object(std::make_unique_for_overwrite<std::uint32_t[]>(pixels())),
          normal(std::make_unique_for_overwrite<Vec3f[]>(pixels()))
    {
        if (clear == Clear::now) clear_rows(0, h);
    }

    std::size_t pixels() const noexcept { return std::size_t{width} * height; }

    // Resets rows [first, first + count) of the depth, object and normal
    // buffers (the index buffer starts cleared).
    void clear_rows(std::uint32_t first, std::uint32_t count) noexcept
    {
        const std::size_t begin = std::size_t{first} * width;
        const std::size_t end = begin + std::size_t{count} * width;
        for (std::size_t p = begin; p < end; ++p) {
            depth[p] = std::numeric_limits<float>::infinity();
            object[p] = kNoObject;
            normal[p] = Vec3f{0.0f, 0.0f, 0.0f};
        }
    }
};

}  // namespace morvalden::terminal
