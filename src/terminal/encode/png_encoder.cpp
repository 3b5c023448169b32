/*
 * Builds a PNG in memory: the frame is expanded to RGB, each row gets a filter byte, and the
 * deflated result is wrapped in chunks. append_chunk supplies the length and checksum around the
 * data, so encode_png only has to keep the chunks in order.
 */
#include "terminal/encode/png_encoder.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "terminal/encode/zlib_stream.h"

namespace morvalden::terminal {
namespace {

// PNG integers are big-endian: 258 is written as 00 00 01 02.
void append_u32_be(std::string& out, std::uint32_t v)
{
    out.push_back(static_cast<char>(v >> 24));
    out.push_back(static_cast<char>(v >> 16));
    out.push_back(static_cast<char>(v >> 8));
    out.push_back(static_cast<char>(v));
}

std::span<const std::uint8_t> bytes_of(std::string_view text)
{
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Length, type, data, and the CRC over type and data.
void append_chunk(std::string& out, std::string_view type, std::span<const std::uint8_t> data)
{
    append_u32_be(out, static_cast<std::uint32_t>(data.size()));
    out.append(type);
    out.append(reinterpret_cast<const char*>(data.data()), data.size());
    // The second call continues from the first, giving one CRC over both parts without joining
    // them. The length is not covered.
    const std::uint32_t crc = crc32_update(crc32_update(0, bytes_of(type)), data);
    append_u32_be(out, crc);
}

}  // namespace

std::string encode_png(const IndexedFrame& frame)
{
    check_frame_size(frame, "png");
    const std::vector<std::uint8_t> rgb = frame_to_rgb(frame);
    const std::size_t stride = std::size_t{frame.width} * 3;
    std::vector<std::uint8_t> raw;
    // One extra byte per row for the filter type: 100 x 50 pixels need 301 * 50 = 15050 bytes.
    raw.reserve((stride + 1) * frame.height);
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        raw.push_back(0);  // filter type None
        const auto row = rgb.begin() + static_cast<std::ptrdiff_t>(stride * y);
        raw.insert(raw.end(), row, row + static_cast<std::ptrdiff_t>(stride));
    }

    std::string header;
    append_u32_be(header, frame.width);
    append_u32_be(header, frame.height);
    // The explicit length keeps the NUL bytes; without it the text would end after two.
    header += std::string_view("\x08\x02\x00\x00\x00", 5);  // depth 8, RGB, deflate, no filter, no interlace

    std::string out("\x89PNG\r\n\x1a\n", 8);
    append_chunk(out, "IHDR", bytes_of(header));
    append_chunk(out, "IDAT", zlib_compress(raw, 6));
    append_chunk(out, "IEND", {});
    return out;
}

}  // namespace morvalden::terminal
