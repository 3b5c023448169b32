#pragma once
// Deflate with zlib framing (RFC 1950/1951) and the CRC-32 of PNG chunks,
// both from zlib.

#include <cstdint>
#include <span>
#include <vector>

namespace morvalden::terminal {

// Compresses at the given level (0..9). Throws InternalError when zlib fails
// (it only does so for lack of memory).
std::vector<std::uint8_t> zlib_compress(std::span<const std::uint8_t> data, int level);

// CRC-32 of ISO 3309 (initial value all ones, result inverted), continued from
// `crc` (0 to start).
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data) noexcept;

}  // namespace morvalden::terminal
