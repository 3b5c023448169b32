#pragma once
// The palette-indexed picture that the rasteriser produces and the encoders
// consume. One byte per pixel keeps a frame small until an encoder needs true
// colour; every pixel value indexes `palette` (the rasteriser guarantees it,
// and frame_to_rgb checks it).

#include <cstdint>
#include <string_view>
#include <vector>

namespace morvalden::terminal {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend constexpr bool operator==(Rgb, Rgb) = default;
};

// Three bytes packed as 0xRRGGBB, for hashing and compact keys.
constexpr std::uint32_t packed(Rgb c) noexcept
{
    return (std::uint32_t{c.r} << 16) | (std::uint32_t{c.g} << 8) | c.b;
}

struct IndexedFrame {
    std::vector<std::uint8_t> pixels;  // width x height, rows top to bottom
    std::vector<Rgb> palette;          // at most 256 entries
    double render_ms = 0.0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const IndexedFrame&, const IndexedFrame&) = default;
};

// Throws InternalError unless pixels holds exactly width x height values;
// `who` names the caller in the message.
void check_frame_size(const IndexedFrame& frame, std::string_view who);

// Packed 8-bit RGB, three bytes per pixel, rows top to bottom, no padding.
// Throws InternalError for a pixel index outside the palette.
std::vector<std::uint8_t> frame_to_rgb(const IndexedFrame& frame);

}  // namespace morvalden::terminal
