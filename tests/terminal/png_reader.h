/*
 * Decodes a PNG held in memory into packed RGB bytes, so that tests can check images pixel by
 * pixel. read_png walks the chunks, joins the IDAT data into one string, has inflate_zlib unpack
 * it and then undoes the row filters, with paeth supplying one of the predictors. A failed check
 * ends in an empty optional, and nothing is kept between calls.
 */
#pragma once
// A small PNG reader for the tests: 8-bit RGB and RGBA images with any of the
// five row filters, CRCs checked. Enough to read back our own files and those
// that sixel2png writes.

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvalden::terminal::testing {

struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // three bytes per pixel, rows top to bottom
};

inline std::uint32_t read_be32(const unsigned char* p)
{
    // The shifted bytes are widened first: as a plain int, a first byte of 0x80 or more would be
    // shifted into the sign bit.
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Inflates a zlib stream; none when it is not one.
inline std::optional<std::vector<std::uint8_t>> inflate_zlib(std::string_view data)
{
    z_stream s{};
    if (inflateInit(&s) != Z_OK) return std::nullopt;
    std::vector<std::uint8_t> out;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    while (status == Z_OK) {
        out.resize(out.size() + 65536);
        // The resize may move the buffer, so the output pointer is rebuilt each round from
        // total_out, the number of bytes written so far.
        s.next_out = out.data() + s.total_out;
        s.avail_out = static_cast<uInt>(out.size() - s.total_out);
        status = inflate(&s, Z_NO_FLUSH);
    }
    // Input that stops early makes inflate return Z_BUF_ERROR, which ends the loop without
    // Z_STREAM_END. Bytes left over after the stream are refused too.
    const bool ok = status == Z_STREAM_END && s.avail_in == 0;
    out.resize(s.total_out);
    inflateEnd(&s);
    if (!ok) return std::nullopt;
    return out;
}

inline std::uint8_t paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // Ties go to a, then b, then c, as the PNG format demands. With a = 50, b = 60 and c = 50, p
    // is 60, the distances are 10, 0 and 10, and b is returned.
    if (pa <= pb && pa <= pc) return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

// None when the file is not a PNG this reader understands or is damaged.
inline std::optional<RgbImage> read_png(std::string_view file)
{
    if (file.size() < 8 || file.substr(0, 8) != std::string_view("\x89PNG\r\n\x1a\n", 8)) return std::nullopt;
    RgbImage image;
    int channels = 0;
    std::string idat;
    std::size_t at = 8;
    bool ended = false;
    while (at + 12 <= file.size() && !ended) {
        const auto* p = reinterpret_cast<const unsigned char*>(file.data() + at);
        const std::uint32_t length = read_be32(p);
        if (at + 12 + length > file.size()) return std::nullopt;
        const std::string_view type = file.substr(at + 4, 4);
        const std::string_view data = file.substr(at + 8, length);
        // The checksum covers the chunk's type and data but not its length field, hence the start
        // 4 bytes in and the size of length + 4.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(file.data() + at + 4), static_cast<uInt>(length + 4)));
        if (crc != read_be32(p + 8 + length)) return std::nullopt;
        if (type == "IHDR") {
            const auto* h = reinterpret_cast<const unsigned char*>(data.data());
            image.width = read_be32(h);
            image.height = read_be32(h + 4);
            if (h[8] != 8 || h[12] != 0) return std::nullopt;
            channels = h[9] == 2 ? 3 : (h[9] == 6 ? 4 : 0);
            if (channels == 0) return std::nullopt;
        } else if (type == "IDAT") {
            idat.append(data);
        } else if (type == "IEND") {
            ended = true;
        }
        at += 12 + length;
    }
    if (!ended || channels == 0) return std::nullopt;
    const auto raw = inflate_zlib(idat);
    const std::size_t stride = std::size_t{image.width} * channels;
    // Each row carries one filter byte before its pixels: 800 x 450 in RGB must give (2400 + 1) x
    // 450 = 1080450 bytes. The row loop relies on this for its bounds.
    if (!raw || raw->size() != (stride + 1) * image.height) return std::nullopt;
    std::vector<std::uint8_t> previous(stride, 0), row(stride);
    image.rgb.reserve(std::size_t{image.width} * image.height * 3);
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* line = raw->data() + y * (stride + 1);
        const int filter = line[0];
        for (std::size_t i = 0; i < stride; ++i) {
            const int a = i >= static_cast<std::size_t>(channels) ? row[i - channels] : 0;
            const int b = previous[i];
            const int c = i >= static_cast<std::size_t>(channels) ? previous[i - channels] : 0;
            int predictor = 0;
            switch (filter) {
            case 0: predictor = 0; break;
            case 1: predictor = a; break;
            case 2: predictor = b; break;
            case 3: predictor = (a + b) / 2; break;
            case 4: predictor = paeth(a, b, c); break;
            default: return std::nullopt;
            }
            // Filters work modulo 256, so the cast wraps on purpose: a stored 200 with a predictor
            // of 100 gives 44.
            row[i] = static_cast<std::uint8_t>(line[1 + i] + predictor);
        }
        for (std::uint32_t x = 0; x < image.width; ++x) {
            for (int k = 0; k < 3; ++k) image.rgb.push_back(row[x * channels + k]);
        }
        previous = row;
    }
    return image;
}

}  // namespace morvalden::terminal::testing
